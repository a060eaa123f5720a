/*
 * Matches file names against a pattern by one of three ways. The constructor finds out once
 * whether the pattern is ASCII and whether it is just a star and a plain ending; Matches then
 * compares the ending, runs Glob over the raw bytes, or, for a pattern beyond ASCII, folds both
 * texts to code points and runs Glob over those.
 */
#include "platform/files/Wildcard.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace platform {

namespace {

unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Steps over one UTF-8 character.
const char* NextChar(const char* s, const char* end)
{
    ++s;
    while (s < end && (static_cast<unsigned char>(*s) & 0xC0) == 0x80)
        ++s;
    return s;
}

const char32_t* NextChar(const char32_t* s, const char32_t*)
{
    return s + 1;
}

bool Same(char a, char b)
{
    return Lower(static_cast<unsigned char>(a)) == Lower(static_cast<unsigned char>(b));
}

bool Same(char32_t a, char32_t b)
{
    return a == b;
}

// Matches with backtracking to the last '*' only, which is enough for '*' and '?'.
template <class Ch>
bool Glob(const Ch* p, const Ch* pEnd, const Ch* s, const Ch* sEnd)
{
    // The pattern place after the last star and the name place where that star's run ends now.
    // With "a*b" and "abab" the star first takes nothing and "b" matches too early; the run then
    // grows to "b" and "ba", and the last "b" ends both texts.
    const Ch* starP = nullptr;
    const Ch* starS = nullptr;
    while (s < sEnd) {
        if (p < pEnd && *p == Ch('*')) {
            starP = ++p;
            starS = s;
        } else if (p < pEnd && *p == Ch('?')) {
            ++p;
            // Takes all bytes of a character, so "?.txt" matches "é.txt" in the byte form too.
            s = NextChar(s, sEnd);
        } else if (p < pEnd && Same(*p, *s)) {
            ++p;
            ++s;
        } else if (starP) {
            p = starP;
            starS = NextChar(starS, sEnd);
            s = starS;
        } else {
            return false;
        }
    }
    // Stars left over stand for empty runs.
    while (p < pEnd && *p == Ch('*'))
        ++p;
    return p == pEnd;
}

std::u32string Folded(std::string_view text)
{
    const QList<uint> units = QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toUcs4();
    return std::u32string(units.begin(), units.end());
}

} // namespace

Wildcard::Wildcard(std::string_view pattern) : pattern_(pattern), ascii_(IsAscii(pattern))
{
    if (pattern_.size() > 1 && pattern_[0] == '*' && pattern_.find_first_of("*?", 1) == std::string::npos) {
        suffixOnly_ = true;
        suffix_ = pattern_.substr(1);
    }
}

bool Wildcard::Matches(std::string_view name) const
{
    if (!ascii_) {
        const std::u32string p = Folded(pattern_);
        const std::u32string s = Folded(name);
        return Glob(p.data(), p.data() + p.size(), s.data(), s.data() + s.size());
    }
    if (suffixOnly_) {
        if (name.size() < suffix_.size())
            return false;
        // Comparing bytes is enough here: the ending is ASCII, and ASCII bytes never occur inside
        // a longer UTF-8 character.
        const char* tail = name.data() + name.size() - suffix_.size();
        for (size_t i = 0; i < suffix_.size(); ++i)
            if (!Same(tail[i], suffix_[i]))
                return false;
        return true;
    }
    return Glob(pattern_.data(), pattern_.data() + pattern_.size(), name.data(), name.data() + name.size());
}

} // namespace platform
