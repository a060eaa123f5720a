/*
 * Compares two names character by character in one pass, without building folded copies. Bytes
 * below 0x80 take a short path, others are decoded and folded by Qt. Each name has its own
 * position, since characters that fold alike may differ in length.
 */
#include "platform/files/NameOrder.h"

#include <QChar>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

unsigned char Byte(std::string_view text, size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

// The character starting at at (which must not be ASCII), advancing at past it; a byte that
// does not start a well-formed sequence is one U+FFFD.
char32_t NextCharacter(std::string_view text, size_t& at)
{
    const unsigned char lead = Byte(text, at);
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
    // U+10FFFF, so neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    if (at + size_t(length) > text.size()) {
        ++at;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = Byte(text, at + size_t(i));
        if ((next & 0xC0) != 0x80) {
            // Only the lead is passed over: in C3 41 the C3 becomes U+FFFD and the 41 is read next
            // as "A".
            ++at;
            return kReplacement;
        }
        // For C3 A9 the lead gives 3, and 3 * 64 + 41 is 233, "é".
        value = (value << 6) | (next & 0x3F);
    }
    // Catches what the lead alone cannot: E0 80 80 gives 0, below the least value 0x800 for three
    // bytes.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += size_t(length);
    return value;
}

char32_t FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? char32_t(c + ('a' - 'A')) : char32_t(c);
}

} // namespace

int CompareWithoutCase(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = Byte(a, i);
        const unsigned char cb = Byte(b, j);
        char32_t fa;
        char32_t fb;
        if ((ca | cb) < 0x80) {
            if (ca == cb) {
                ++i, ++j;
                continue;
            }
            fa = FoldAscii(ca), fb = FoldAscii(cb);
            ++i, ++j;
        } else {
            fa = ca < 0x80 ? (++i, FoldAscii(ca)) : QChar::toCaseFolded(NextCharacter(a, i));
            fb = cb < 0x80 ? (++j, FoldAscii(cb)) : QChar::toCaseFolded(NextCharacter(b, j));
        }
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    // One name ran out while all before was equal: the shorter sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // "A" and "a" fold alike and are told apart here, 0x41 before 0x61; 0 is left for identical
    // names.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1
                                      : 0;
}

} // namespace platform
