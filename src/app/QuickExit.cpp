#include "app/QuickExit.h"

#include <unistd.h>

namespace app {

void TQuickExit::Arm(std::chrono::milliseconds bound)
{
    std::lock_guard lock(mutex_);
    if (armed_ || done_)
        return;
    armed_ = true;
    watch_ = std::thread([this, bound] {
        std::unique_lock wait(mutex_);
        if (!disarmed_.wait_for(wait, bound, [this] { return done_; }))
            _exit(0); // no destructors: they would wait for the very work that is stuck
    });
}

void TQuickExit::Disarm()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_all();
    if (watch_.joinable())
        watch_.join();
}

} // namespace app
