#pragma once

#include <exception>
#include <thread>

namespace platform {

// Work on fewer bytes than this is not worth a second thread.
constexpr long long kTwoHalvesBytes = 4LL << 20;

// Calls part(from, to) over [first, last): when split is set, in two halves at once, the second
// on a thread of its own (reading a big file takes a core's whole time, and both cores are free
// at the moment of a selection). True when every call returned true; an exception from either
// half is thrown here once both have ended.
template <class Index, class Part>
bool InTwoHalves(Index first, Index last, bool split, const Part& part)
{
    if (!split)
        return part(first, last);
    const Index middle = first + (last - first) / 2;
    bool secondDone = false;
    std::exception_ptr secondFailure;
    std::thread second([&] {
        try {
            secondDone = part(middle, last);
        } catch (...) {
            secondFailure = std::current_exception();
        }
    });
    bool firstDone = false;
    try {
        firstDone = part(first, middle);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (secondFailure)
        std::rethrow_exception(secondFailure);
    return firstDone && secondDone;
}

} // namespace platform
