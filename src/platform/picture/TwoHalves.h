#pragma once

#include "platform/picture/Scheduler.h"

#include <exception>

namespace platform {

// Work on fewer bytes than this is not worth a second core.
constexpr long long kTwoHalvesBytes = 4LL << 20;

// Calls part(from, to) over [first, last): when split is set and the scheduler has more than one
// thread, in two halves at once, the second as a job of the caller's class (reading a big file
// takes a core's whole time). A second half no worker has started by the time the first has ended
// runs here: the caller never waits for a free worker. True when every call returned true; an
// exception from either half is thrown here once both have ended.
template <class Index, class Part>
bool InTwoHalves(Index first, Index last, bool split, const Part& part, Scheduler& scheduler = Scheduler::Shared())
{
    if (!split || scheduler.Threads() < 2)
        return part(first, last);
    const Index middle = first + (last - first) / 2;
    bool secondDone = false;
    std::exception_ptr secondFailure;
    const JobHandle second = scheduler.Post(Scheduler::CurrentClass(Priority::Shown), [&](Job&) {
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
        second->Cancel(); // not started yet: it need not
        scheduler.RunOrWait(second);
        throw;
    }
    scheduler.RunOrWait(second);
    if (second->Cancelled() && !secondDone && !secondFailure) // dropped: the scheduler has stopped
        return firstDone && part(middle, last);
    if (secondFailure)
        std::rethrow_exception(secondFailure);
    return firstDone && secondDone;
}

} // namespace platform
