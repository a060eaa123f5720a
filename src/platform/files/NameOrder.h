#pragma once

#include <string_view>

namespace platform {

// The order of file and folder names "without regard to case", one for every list: names as
// the file system has them (bytes, normally UTF-8) compare by their characters folded to one
// case (a byte that is not UTF-8 counts as U+FFFD, the character shown for it); names equal
// that way compare by their bytes, so the order is total. "éa" sorts before "Éb".
int CompareWithoutCase(std::string_view a, std::string_view b);

inline bool SortsBeforeWithoutCase(std::string_view a, std::string_view b)
{
    return CompareWithoutCase(a, b) < 0;
}

} // namespace platform
