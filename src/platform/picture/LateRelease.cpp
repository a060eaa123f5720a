#include "platform/picture/LateRelease.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> releaserGone {false}; // past the program's end releases run where they are asked

class Releaser {
public:
    ~Releaser()
    {
        releaserGone.store(true);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void Queue(std::function<void()> release)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(release));
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
        }
        changed_.notify_all();
    }

    void Wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !running_; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            std::function<void()> release = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            release();
            release = nullptr; // what it holds goes here too, off the caller's thread
            lock.lock();
            running_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Releaser& TheReleaser()
{
    static Releaser releaser;
    return releaser;
}

} // namespace

void ReleaseLater(std::function<void()> release)
{
    if (releaserGone.load())
        release();
    else
        TheReleaser().Queue(std::move(release));
}

void ReleaseLater(QByteArray bytes)
{
    constexpr qsizetype kLateBytes = qsizetype(1) << 20;
    if (bytes.size() >= kLateBytes)
        ReleaseLater([bytes = std::move(bytes)] {});
}

void WaitForReleases()
{
    if (!releaserGone.load())
        TheReleaser().Wait();
}

} // namespace platform
