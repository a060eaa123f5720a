/*
 * Validates and writes the protocol's text fields. CharacterAt decides what counts as a character,
 * and both PutText and IsText step through text with it, so what one writes the other accepts.
 */
#include "protocol/Text.h"

#include <cstring>

namespace protocol {

std::size_t CharacterAt(const unsigned char* text, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes, which exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and is refused, while E2 82 AC gives 0x20AC, above 0x800, and passes.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    // The last range holds the control characters U+0080 to U+009F, which are well-formed UTF-8.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || (value >= 0x80 && value < 0xA0))
        return 0;
    return length;
}

void PutText(char* field, std::size_t size, std::string_view text)
{
    std::memset(field, 0, size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = CharacterAt(bytes + at, text.size() - at);
        const bool valid = length > 0;
        if (!valid)
            length = 1;
        // Using >= keeps one byte for the NUL: in a field of 4, "ab" followed by a two-byte
        // character stops at "ab".
        if (written + (valid ? length : 1) >= size)
            break;
        if (valid)
            std::memcpy(field + written, bytes + at, length);
        else
            field[written] = '?';
        written += valid ? length : 1;
        at += length;
    }
}

bool IsText(const char* field, std::size_t size)
{
    const std::size_t length = ::strnlen(field, size);
    // No NUL was found inside the field.
    if (length == size)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    for (std::size_t at = 0; at < length;) {
        const std::size_t step = CharacterAt(bytes + at, length - at);
        if (step == 0)
            return false;
        at += step;
    }
    return true;
}

} // namespace protocol
