#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

// The end of the process once the main window has closed. The program writes no files, so
// nothing is lost when background work that cannot be interrupted (a read from a hung network
// mount) is not waited for: armed, this ends the process with exit code 0 unless it is
// disarmed within the bound, which the orderly shutdown does once every worker has ended.
class TQuickExit {
public:
    TQuickExit() = default;
    ~TQuickExit() { Disarm(); }
    TQuickExit(const TQuickExit&) = delete;
    TQuickExit& operator=(const TQuickExit&) = delete;

    void Arm(std::chrono::milliseconds bound); // once; later calls change nothing
    void Disarm();

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool armed_ = false;
    bool done_ = false;
    std::thread watch_;
};

} // namespace app
