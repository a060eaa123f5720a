#pragma once

// The one place that holds a picture's memory and counts it: pixel buffers and the bytes of
// picture files read (see FileBytesLease), each with a spare kept for the next picture. It
// also holds the memory rule: a picture whose pixels and file bytes together would take more
// than half of the available memory is refused, and work ahead of a selection stays within a
// quarter.

#include <QByteArray>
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

// The most one picture may take, its pixels and its file's bytes together: half the available
// memory, so a picture never takes the machine's last pages. GLIMORA_MEMORY_LIMIT (bytes) sets
// it lower, for tests.
std::size_t PixelBufferLimit();

// The memory rule for one picture: whether pixelBytes and fileBytes together stay within limit
// (PixelBufferLimit(), taken once per load). A picture that breaks it fails with EOutOfMemory.
bool FitsPictureMemory(std::size_t pixelBytes, std::size_t fileBytes, std::size_t limit);

// The rule for work ahead of a selection: whether wanted more bytes (a neighbour's file, its
// pixels) may be taken while what the program holds comes to inUse, the total staying within a
// quarter of the available memory.
bool FitsDecodeAheadBudget(std::size_t inUse, std::size_t wanted, std::size_t available);

// A Format_RGB32 image over memory of its own (mapped privately, huge pages where the system
// allows): the buffer of the last released image when that is of a like size, else fresh pages.
// Its pixels are undefined until written. Throws std::bad_alloc when the size cannot be had or
// when it and the fileBytes of the picture's file held for it break the memory rule.
QImage AllocateRgb32Image(int width, int height, std::size_t fileBytes = 0);

// The same for any 32-bit format (Format_ARGB32 for pictures with alpha).
QImage AllocateImage(int width, int height, QImage::Format format, std::size_t fileBytes = 0);

// The bytes of every pixel buffer now mapped, the spare one included.
std::size_t PixelMemoryInUse();

// All the memory counted here now: pixel buffers (the spare included) and file bytes held.
// Buffers let go are counted until a release job has freed them (see WaitForReleases).
std::size_t BytesInUse();
// The most BytesInUse() has come to since the start or the last ResetPeakBytesInUse().
std::size_t PeakBytesInUse();
void ResetPeakBytesInUse();

// Counts the bytes of a picture file while it is read into a QByteArray, and then for as long
// as any copy of them lives. Safe to use from any thread; one lease per file read.
class FileBytesLease {
public:
    FileBytesLease() = default;
    ~FileBytesLease();
    FileBytesLease(const FileBytesLease&) = delete;
    FileBytesLease& operator=(const FileBytesLease&) = delete;

    // The buffer being filled has grown (or shrunk): counts what it holds now.
    void Update(const QByteArray& bytes);
    // Makes bytes (what it holds kept) a buffer for a file of size bytes and counts it: the
    // spare buffer of the last big file let go when that holds size without wasting more than a
    // quarter, else a new one with room for a file of a like size.
    void Reserve(QByteArray& bytes, std::size_t size);
    // The buffer is whole: it stays counted until its last copy goes (noticed at the next step of
    // the memory here: an allocation, a release, a count), and this lease counts nothing more.
    QByteArray Keep(QByteArray bytes);

private:
    std::size_t counted_ = 0;
};

// Memory for a decoder's work on the whole picture (a progressive JPEG's coefficients), mapped
// and counted like pixel buffers, with a spare of its own for the next decode of a like size;
// all zero when zeroed is asked for. nullptr when the pages cannot be had. The memory rule is
// the decoder's to keep. FreeWorkspace hands it back (as the spare, by a release job).
void* AllocateWorkspace(std::size_t length, bool zeroed);
void FreeWorkspace(void* address, std::size_t length);

// Maps a spare buffer of length bytes and touches its pages, so that the next picture of about
// that size costs no page faults; the system may take the pages back under memory pressure.
// Nothing happens when the spare already fits; false then or when the pages cannot be had.
bool PrepareSpare(std::size_t length);

} // namespace platform
