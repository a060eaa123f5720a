#pragma once

#include <QImage>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// What the system can still hand out without swapping (MemAvailable), or what the process's
// memory cgroups still allow if that is less; 0 when unknown. Reads a few small files: once per
// load, not per row.
std::size_t AvailableMemory();

// What the memory cgroups of the process (as membership lists them) still allow, the tightest
// of each one and its parents: limit minus usage, cgroup v2 (memory.max, memory.current) or v1
// (memory.limit_in_bytes, memory.usage_in_bytes, under root/memory). nullopt when none limits.
std::optional<std::size_t> CgroupMemoryLeft(const std::string& root,
    const std::string& membership = "/proc/self/cgroup");

// Where the cgroup file systems are mounted: GLIMORA_CGROUP_ROOT (for tests), else /sys/fs/cgroup.
std::string CgroupRoot();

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
