#pragma once

#include <QImage>

#include <cstddef>

namespace platform {

// What the system can still hand out without swapping (MemAvailable), 0 when unknown.
std::size_t AvailableMemory();

// The largest pixel buffer we ask for: half the available memory, so a picture never takes
// the machine's last pages.
std::size_t PixelBufferLimit();

// A Format_RGB32 image over fresh, untouched memory (mapped privately, huge pages where the
// system allows). Throws std::bad_alloc when the size cannot be had or exceeds PixelBufferLimit().
QImage AllocateRgb32Image(int width, int height);

} // namespace platform
