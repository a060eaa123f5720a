#pragma once

// A load function for viewer::TPictureView::SetLoadFunction that holds every load of one file
// (by its bare name) until the test opens the gate, as a read from a hung file system would, and
// loads every other file at once. The gate opens by itself when it goes, so a view that waits
// for its loads at its end is let go.

#include "platform/picture/Picture.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/Scheduler.h"
#include "viewer/PictureView.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Until every job of the scheduler has ended; then the results they delivered to this thread are
// handled (a stale one is dropped there). False when the jobs did not end in time.
inline bool SettleLoads()
{
    if (!platform::Scheduler::Shared().WaitIdle(std::chrono::seconds(30)))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

class LoadGate {
public:
    explicit LoadGate(const QString& heldName) : state_(std::make_shared<State>()) { state_->held = heldName; }
    ~LoadGate() { Open(); }
    LoadGate(const LoadGate&) = delete;
    LoadGate& operator=(const LoadGate&) = delete;

    viewer::TPictureView::LoadFunction Function() const
    {
        return [state = state_](const QByteArray& path, platform::TDecodeAhead* ahead, const platform::ScreenNeed& need) {
            if (platform::ShownFileName(path) == state->held) {
                const platform::Scheduler::Blocking stalled; // as a read that hangs: it holds no core
                std::unique_lock lock(state->mutex);
                ++state->waiting;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->open; });
                --state->waiting;
                lock.unlock();
                platform::LoadResult result = platform::LoadPicture(path, ahead, need);
                lock.lock();
                ++state->passed;
                state->changed.notify_all();
                return result;
            }
            return platform::LoadPicture(path, ahead, need);
        };
    }

    void Open()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

    // Until a load waits at the gate; false after the timeout.
    bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [this] { return state_->waiting > 0; });
    }

    // Until count held loads have gone through the opened gate and read their file.
    bool WaitPassed(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [&] { return state_->passed >= count; });
    }

private:
    struct State {
        QString held;
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        int passed = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};
