#pragma once

#include <functional>

namespace platform {

// Runs release (the freeing of a large buffer: unmapping it, giving its pages back) on a thread
// of its own, so that a picture shown next does not wait for the kernel to take back the last
// one's tens of megabytes. Releases run in order; the program's end waits for those queued.
void ReleaseLater(std::function<void()> release);

// Waits until every release queued so far has run: before fresh pages are mapped while a
// released buffer may be on its way to becoming the spare, and for tests.
void WaitForReleases();

} // namespace platform
