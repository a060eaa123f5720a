/*
 * True() and Equal() add to one tally shared by the whole program and return their result, so a
 * test can stop or carry on after a failure. Finish() reports what has been counted so far, so it
 * belongs after the last check.
 */
#pragma once

// A few checks for the tests of the Qt-free libraries: each failure prints where and what, and
// Finish() prints the tally and gives main's exit status.

#include <iostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>

namespace check {

struct Tally {
    int passed = 0;
    int failed = 0;
};

inline Tally& Counts()
{
    static Tally tally;
    return tally;
}

template <class T>
std::string Show(const T& value)
{
    // A type without operator<< still compiles in Equal(); only its text is lost.
    if constexpr (requires(std::ostream & out) { out << value; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return "(no text form)";
    }
}

// The default for at is evaluated at the call, so a failure names the test's own line.
inline bool True(bool condition, std::string_view what, std::source_location at = std::source_location::current())
{
    if (condition) {
        ++Counts().passed;
        return true;
    }
    ++Counts().failed;
    std::cerr << at.file_name() << ':' << at.line() << ": FAIL " << what << '\n';
    return false;
}

template <class A, class B>
bool Equal(const A& actual, const B& expected, std::string_view what,
    std::source_location at = std::source_location::current())
{
    if (actual == expected) {
        ++Counts().passed;
        return true;
    }
    ++Counts().failed;
    std::cerr << at.file_name() << ':' << at.line() << ": FAIL " << what << ": got " << Show(actual) << ", expected "
              << Show(expected) << '\n';
    return false;
}

inline int Finish()
{
    std::cout << Counts().passed << " passed, " << Counts().failed << " failed\n";
    // A run with no checks at all also gives 0.
    return Counts().failed == 0 ? 0 : 1;
}

} // namespace check
