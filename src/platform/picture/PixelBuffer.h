#pragma once

#include <QImage>

#include <cstddef>

namespace platform {

// What the system can still hand out without swapping (MemAvailable), 0 when unknown.
std::size_t AvailableMemory();

// The largest pixel buffer (and picture file) we hold: half the available memory, so a picture
// never takes the machine's last pages. GLIMORA_MEMORY_LIMIT (bytes) sets it lower, for tests.
std::size_t PixelBufferLimit();

// A Format_RGB32 image over memory of its own (mapped privately, huge pages where the system
// allows): the buffer of the last released image when that is of a like size, else fresh pages.
// Its pixels are undefined until written. Throws std::bad_alloc when the size cannot be had or
// exceeds PixelBufferLimit().
QImage AllocateRgb32Image(int width, int height);

// The same for any 32-bit format (Format_ARGB32 for pictures with alpha).
QImage AllocateImage(int width, int height, QImage::Format format);

// The bytes of every pixel buffer now mapped, the spare one included.
std::size_t PixelMemoryInUse();

// Maps a spare buffer of length bytes and touches its pages, so that the next picture of about
// that size costs no page faults; the system may take the pages back under memory pressure.
// Nothing happens when the spare already fits; false then or when the pages cannot be had.
bool PrepareSpare(std::size_t length);

} // namespace platform
