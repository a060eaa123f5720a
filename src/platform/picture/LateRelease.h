#pragma once

#include <QByteArray>

#include <functional>

namespace platform {

// Runs release (the freeing of a large buffer: unmapping it, giving its pages back) as background
// work of the last class, so that a picture shown next does not wait for the kernel to take back
// the last one's tens of megabytes. Releases run in order, one at a time.
void ReleaseLater(std::function<void()> release);

// Drops this reference to a file's bytes; when it may be the last one to bytes of a megabyte or
// more, the freeing happens as a release.
void ReleaseLater(QByteArray bytes);

// Waits until every release queued so far has run: before fresh pages are mapped while a
// released buffer may be on its way to becoming the spare, and for tests. Those not started yet
// run on the caller, so a picture's own decode may wait for them.
void WaitForReleases();

} // namespace platform
