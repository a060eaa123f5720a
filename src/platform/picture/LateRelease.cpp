#include "platform/picture/LateRelease.h"

#include "platform/picture/Scheduler.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace platform {

namespace {

// The releases not yet run, in the order they were asked for. Never destroyed: a release job may
// still run while the program's statics go.
struct Releases {
    std::mutex mutex; // guards queue and pending
    std::deque<std::function<void()>> queue;
    JobHandle pending; // a job posted to run the queue, not started yet
    std::mutex running; // held by whoever runs the queue: one at a time, in order

    // Runs every release queued so far, and those queued meanwhile.
    void Drain()
    {
        std::lock_guard order(running);
        for (;;) {
            std::function<void()> release;
            {
                std::lock_guard lock(mutex);
                if (queue.empty())
                    return;
                release = std::move(queue.front());
                queue.pop_front();
            }
            release();
            release = nullptr; // what it holds goes here too, off the caller's thread
        }
    }
};

Releases& TheReleases()
{
    static Releases* const releases = new Releases;
    return *releases;
}

// Past the program's end (the scheduler is gone) releases run where they are asked.
std::atomic<bool> releasesGone{false};

struct EndOfReleases {
    EndOfReleases() { Scheduler::Shared(); } // made first, so gone last
    ~EndOfReleases() { releasesGone.store(true); }
};

} // namespace

void ReleaseLater(std::function<void()> release)
{
    static EndOfReleases end;
    if (releasesGone.load()) {
        release();
        return;
    }
    Releases& releases = TheReleases();
    std::lock_guard lock(releases.mutex);
    releases.queue.push_back(std::move(release));
    if (releases.pending && !releases.pending->Finished())
        return; // that job runs this one too
    releases.pending = Scheduler::Shared().Post(Priority::Release, [&releases](Job&) {
        {
            std::lock_guard lock(releases.mutex);
            releases.pending.reset();
        }
        releases.Drain();
    });
}

void ReleaseLater(QByteArray bytes)
{
    constexpr qsizetype kLateBytes = qsizetype(1) << 20;
    if (bytes.size() >= kLateBytes)
        ReleaseLater([bytes = std::move(bytes)] {});
}

void WaitForReleases()
{
    Releases& releases = TheReleases();
    JobHandle pending;
    {
        std::lock_guard lock(releases.mutex);
        pending = releases.pending;
    }
    // A release job waits while the shown picture's work runs, and this may be that work: a
    // queued one runs here, and whatever is left (one dropped at the program's end) too.
    if (pending && !releasesGone.load())
        Scheduler::Shared().RunOrWait(pending);
    releases.Drain();
}

} // namespace platform
