#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// What a piece of background work on pictures is for, most urgent first. A queued job of a
// class starts before any of a later class. Work ahead and releases also wait while the shown
// picture's or a print's work runs, so that they never take a core the user is waiting on.
enum class Priority { Shown = 0,
    Print = 1,
    Ahead = 2,
    Release = 3 };

// A job handed to the scheduler. Cancel asks it to stop: a job not yet started never starts, a
// running one sees Cancelled() at its next check. Whoever delivers its result drops it when the
// job was cancelled meanwhile.
class Job {
public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    bool Finished() const; // ran to its end (or was dropped cancelled before it started)
    Priority Class() const { return priority_; }

private:
    friend class Scheduler;
    Job(Priority priority, std::function<void(Job&)> work) : priority_(priority), work_(std::move(work)) {}

    const Priority priority_;
    std::function<void(Job&)> work_; // emptied once run
    std::atomic<bool> cancelled_{false};
    bool started_ = false; // under the scheduler's mutex
    bool finished_ = false; // under the scheduler's mutex
    class Scheduler* owner_ = nullptr;
};

using JobHandle = std::shared_ptr<Job>;

// The one place background work on pictures runs: reading files, decoding, decoding ahead,
// releasing big buffers. Its threads are the only ones the picture code starts. As many jobs
// run at once as the machine has cores, not counting jobs inside a Blocking section (a read that
// may stall on a slow or hung file system), so that a stalled read never holds up a decode.
class Scheduler {
public:
    // threads: how many jobs run at once; 0 takes QThread::idealThreadCount().
    explicit Scheduler(int threads = 0);
    // Cancels what is queued and waits for the running jobs to end.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The program's scheduler, made at first use.
    static Scheduler& Shared();

    JobHandle Post(Priority priority, std::function<void(Job&)> work);

    // Runs job on this thread if no worker has started it yet, else waits for it to end: a part
    // of a split piece of work is never left waiting for a free worker while its caller waits.
    void RunOrWait(const JobHandle& job);

    // Waits until job has ended (or was dropped), or until the deadline; true when it has.
    bool Wait(const JobHandle& job, std::chrono::milliseconds timeout);

    // The class of the job running on this thread (through a worker or RunOrWait); otherwise
    // when this thread runs none.
    static Priority CurrentClass(Priority otherwise);

    // Waits until no job runs or is queued, or until the deadline; true when idle.
    bool WaitIdle(std::chrono::milliseconds timeout);

    // Cancels every queued and running job; new posts are dropped from now on. Returns whether
    // every running job ended within timeout (a job blocked in a read may never end).
    bool Stop(std::chrono::milliseconds timeout);

    int Threads() const { return threads_; }
    // Jobs running now, and queued, of a class (for tests and benchmarks).
    int Running(Priority priority) const;
    int Queued(Priority priority) const;

    // While one lives on a worker, that worker's job does not count against the cores: another
    // job may start beside it. For reads of files that may block.
    class Blocking {
    public:
        Blocking();
        ~Blocking();
        Blocking(const Blocking&) = delete;
        Blocking& operator=(const Blocking&) = delete;

    private:
        Scheduler* scheduler_;
    };

    // Calls f on context's thread (the user-interface thread for a widget) through its event
    // queue, unless context is gone by then.
    template <class F>
    static void Deliver(QObject* context, F&& f)
    {
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
    }

private:
    static constexpr int kClasses = 4;
    bool CanStart(Priority priority) const; // under mutex_
    JobHandle TakeNext(); // under mutex_; null when nothing may start
    void Work();
    void Run(Job& job);
    void Finish(Job& job); // under mutex_
    void StartWorkers(); // under mutex_
    void DropQueued(); // under mutex_: cancels the queue, takes no more

    const int threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_; // workers: a job may start
    std::condition_variable changed_; // waiters: a job ended
    std::deque<JobHandle> queued_[kClasses];
    int running_[kClasses] = {};
    int blocked_ = 0; // running jobs inside a Blocking section
    int idleWorkers_ = 0;
    bool stopping_ = false;
    std::vector<JobHandle> active_; // the running jobs, for Stop to cancel
    std::vector<std::thread> workers_;
    friend class Job;
};

} // namespace platform
