#pragma once

#include <functional>

namespace platform {

// Runs work as the shown picture's background work (a Scheduler job of Priority::Shown) while the
// user-interface thread waits in a local event loop: the windows keep repainting, timers and
// sockets are served, user input waits until the end (so a synchronous handler keeps its order),
// and a busy cursor shows after about 200 ms. Rethrows
// what work threw. Without an application, or off the user-interface thread, work runs here.
void WaitLive(const std::function<void()>& work);

} // namespace platform
