#pragma once

#include <chrono>

namespace app {

// The end of background work once the main window has closed: every job is cancelled, and those
// running get bound to end. The program writes no files, so nothing is lost when work that cannot
// be interrupted (a read from a hung network mount) is not waited for: then the process ends here
// at once, with exit code 0. Calls after the first return at once.
void EndBackgroundWork(std::chrono::milliseconds bound);

} // namespace app
