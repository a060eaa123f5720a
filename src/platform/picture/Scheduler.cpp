/*
 * Runs posted jobs on worker threads that are started only as jobs need them. Post queues a job
 * under its class, and StartWorkers adds threads when the idle ones are too few; each worker then
 * loops in Work, which picks a job with TakeNext, runs it unlocked and marks it ended through
 * Finish. One mutex guards the queues, the counts and the started and finished flags of jobs.
 * Sleeping workers wait on wake_, callers waiting for a result on changed_.
 */
#include "platform/picture/Scheduler.h"

#include <QThread>

#include <algorithm>

namespace platform {

namespace {

// The scheduler whose job runs on this thread, for Blocking.
thread_local Scheduler* currentScheduler = nullptr;
// The job that runs on this thread now, for CurrentClass.
thread_local const Job* currentJob = nullptr;

// The enum's values are the subscripts of queued_ and running_, so they must stay within 0 to
// kClasses - 1.
int Index(Priority priority) { return static_cast<int>(priority); }

} // namespace

bool Job::Finished() const
{
    // Only Post sets an owner; its mutex guards finished_, so the scheduler must still exist when
    // this is asked.
    if (!owner_)
        return false;
    std::lock_guard lock(owner_->mutex_);
    return finished_;
}

Scheduler::Scheduler(int threads) : threads_(threads > 0 ? threads : std::max(1, QThread::idealThreadCount())) {}

Scheduler::~Scheduler()
{
    {
        std::lock_guard lock(mutex_);
        DropQueued();
    }
    // Idle workers wake, find nothing to take and return. Running jobs are not cancelled here, so
    // the joins last as long as those jobs do.
    wake_.notify_all();
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

Scheduler& Scheduler::Shared()
{
    static Scheduler scheduler;
    return scheduler;
}

JobHandle Scheduler::Post(Priority priority, std::function<void(Job&)> work)
{
    JobHandle job(new Job(priority, std::move(work)));
    job->owner_ = this;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            // The handle comes back already finished, so Wait and RunOrWait on it return at once.
            job->Cancel();
            job->finished_ = true;
            return job;
        }
        queued_[Index(priority)].push_back(job);
        StartWorkers();
    }
    wake_.notify_all();
    return job;
}

bool Scheduler::CanStart(Priority priority) const
{
    int running = 0;
    for (int count : running_)
        running += count;
    // Blocked jobs give up their slot: with 4 threads, 4 running and 1 blocked, 3 count and one
    // more may start.
    if (running - blocked_ >= threads_)
        return false;
    // Work for later waits while the user waits on the shown picture or a print.
    if (priority >= Priority::Ahead)
        for (Priority urgent : {Priority::Shown, Priority::Print})
            if (running_[Index(urgent)] > 0 || !queued_[Index(urgent)].empty())
                return false;
    return true;
}

JobHandle Scheduler::TakeNext()
{
    for (int i = 0; i < kClasses; ++i) {
        auto& queue = queued_[i];
        if (queue.empty())
            continue;
        if (!CanStart(static_cast<Priority>(i)))
            return nullptr; // a later class never overtakes an earlier one
        JobHandle job = queue.front();
        queue.pop_front();
        return job;
    }
    return nullptr;
}

void Scheduler::StartWorkers()
{
    // A worker for each job that may start now and finds no idle worker to take it.
    int startable = 0;
    for (int i = 0; i < kClasses; ++i)
        if (!queued_[i].empty() && CanStart(static_cast<Priority>(i)))
            startable += static_cast<int>(queued_[i].size());
    int running = 0;
    for (int count : running_)
        running += count;
    // Can fall below zero when a Blocking section ends after another job took its slot. Example: 4
    // threads, 1 job running, 3 startable and 1 idle worker give 3 free slots and 2 new threads.
    const int free = std::max(0, threads_ - (running - blocked_));
    int wanted = std::min(startable, free) - idleWorkers_;
    for (; wanted > 0; --wanted)
        workers_.emplace_back([this] { Work(); });
}

void Scheduler::Work()
{
    currentScheduler = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        JobHandle job = TakeNext();
        if (!job) {
            if (stopping_)
                return;
            ++idleWorkers_;
            // No predicate is needed: the loop asks TakeNext again after every wake, and the lock
            // is held from that check until the wait begins, so no notification is lost.
            wake_.wait(lock);
            --idleWorkers_;
            continue;
        }
        job->started_ = true;
        ++running_[Index(job->priority_)];
        active_.push_back(job);
        // The job runs unlocked, since it may itself call Post or enter a Blocking section, which
        // take this mutex.
        lock.unlock();
        Run(*job);
        lock.lock();
        active_.erase(std::find(active_.begin(), active_.end(), job));
        // Lowered before Finish notifies, so that WaitIdle and Stop see the new count when they
        // wake.
        --running_[Index(job->priority_)];
        Finish(*job);
        // What waited for this job's core (or its class) may start now.
        StartWorkers();
        wake_.notify_all();
    }
}

void Scheduler::Run(Job& job)
{
    // Moved to a local so that whatever the work captured is freed on return, before the job is
    // marked finished, even when it was cancelled.
    std::function<void(Job&)> work = std::move(job.work_);
    // Jobs nest when one calls RunOrWait on another; the outer one is put back afterwards.
    const Job* const outer = currentJob;
    currentJob = &job;
    if (!job.Cancelled() && work)
        work(job);
    currentJob = outer;
}

Priority Scheduler::CurrentClass(Priority otherwise) { return currentJob ? currentJob->priority_ : otherwise; }

bool Scheduler::Wait(const JobHandle& job, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return job->finished_; });
}

void Scheduler::Finish(Job& job)
{
    job.finished_ = true;
    changed_.notify_all();
}

void Scheduler::DropQueued()
{
    // Callers notify changed_ afterwards, as the jobs dropped here do not pass through Finish.
    stopping_ = true;
    for (auto& queue : queued_) {
        for (const JobHandle& job : queue) {
            job->Cancel();
            job->finished_ = true;
        }
        queue.clear();
    }
}

void Scheduler::RunOrWait(const JobHandle& job)
{
    std::unique_lock lock(mutex_);
    auto& queue = queued_[Index(job->priority_)];
    // Taking the job out of the queue under the lock decides who runs it: this thread or a worker,
    // never both.
    if (const auto found = std::find(queue.begin(), queue.end(), job); found != queue.end()) {
        queue.erase(found);
        job->started_ = true;
        lock.unlock();
        Run(*job);
        lock.lock();
        Finish(*job);
        return;
    }
    changed_.wait(lock, [&] { return job->finished_; });
}

bool Scheduler::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] {
        for (int i = 0; i < kClasses; ++i)
            if (running_[i] > 0 || !queued_[i].empty())
                return false;
        return true;
    });
}

bool Scheduler::Stop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    DropQueued();
    for (const JobHandle& job : active_)
        job->Cancel();
    wake_.notify_all();
    changed_.notify_all();
    // On a timeout the workers carry on, and the destructor still joins them.
    return changed_.wait_for(lock, timeout, [this] {
        for (int count : running_)
            if (count > 0)
                return false;
        return true;
    });
}

int Scheduler::Running(Priority priority) const
{
    std::lock_guard lock(mutex_);
    return running_[Index(priority)];
}

int Scheduler::Queued(Priority priority) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(queued_[Index(priority)].size());
}

Scheduler::Blocking::Blocking() : scheduler_(currentScheduler)
{
    // Null on a thread that is not a worker; the section then changes nothing.
    if (!scheduler_)
        return;
    {
        std::lock_guard lock(scheduler_->mutex_);
        ++scheduler_->blocked_;
        scheduler_->StartWorkers();
    }
    scheduler_->wake_.notify_all();
}

Scheduler::Blocking::~Blocking()
{
    if (!scheduler_)
        return;
    std::lock_guard lock(scheduler_->mutex_);
    // May leave more unblocked jobs than threads_ for a while; CanStart then holds back new ones
    // until enough have ended.
    --scheduler_->blocked_;
}

} // namespace platform
