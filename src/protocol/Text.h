#pragma once

// The texts of the protocol's fixed fields: UTF-8 without control characters, ending at a NUL
// inside the field. The decoder writes them from whatever a file holds; the viewer refuses any
// field that is not one.

#include <cstddef>
#include <string_view>

namespace protocol {

// The length of the character at text (1 to 4 bytes) when it is valid UTF-8 (shortest form, no
// surrogate, at most U+10FFFF) and no control character; 0 when it is not.
std::size_t CharacterAt(const unsigned char* text, std::size_t size);

// Writes text into the field of size bytes (at least 1), NUL-terminated: each byte that starts
// no valid character becomes '?', and the text is cut at a whole character where it is too long.
void PutText(char* field, std::size_t size, std::string_view text);

template <std::size_t Size>
void PutText(char (&field)[Size], std::string_view text)
{
    PutText(field, Size, text);
}

// Whether the field holds a text as PutText writes it.
bool IsText(const char* field, std::size_t size);

template <std::size_t Size>
bool IsText(const char (&field)[Size])
{
    return IsText(field, Size);
}

} // namespace protocol
