#pragma once

#include <string>
#include <string_view>

namespace platform {

// A file name pattern as the file list uses it: '*' stands for any run of characters,
// '?' for one character; everything else matches without regard to case. Names and
// patterns are the file system's bytes (UTF-8).
class Wildcard {
public:
    explicit Wildcard(std::string_view pattern);
    bool Matches(std::string_view name) const;

private:
    std::string pattern_;
    std::string suffix_; // "*.jpg" is tested as a plain suffix
    bool suffixOnly_ = false;
    bool ascii_ = true;
};

} // namespace platform
