#include "platform/picture/PixelBuffer.h"

#include "platform/picture/LateRelease.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace platform {

namespace {

struct Mapping {
    void* address;
    std::size_t length;
};

// The buffer of the last picture that went away, kept for the next one of a like size: going
// from photo to photo of one camera then costs no fresh pages, whose first touch (the kernel
// zeroing them) takes longer than the decode. Its pages are lazily freed, so the system takes
// them back under memory pressure.
constexpr std::size_t kSpareMinimum = std::size_t(2) << 20;

std::mutex spareMutex;
Mapping spare{nullptr, 0};

std::atomic<std::size_t> mappedBytes {0}; // every buffer of ours, the spare included

void* MapPages(std::size_t length)
{
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    mappedBytes += length;
    // The first touch of fresh pages costs more than decoding into them; huge pages cut that.
    madvise(address, length, MADV_HUGEPAGE);
    return address;
}

void UnmapPages(void* address, std::size_t length)
{
    munmap(address, length);
    mappedBytes -= length;
}

// Makes mapping the spare; the spare it replaces is unmapped.
void KeepAsSpare(Mapping* mapping)
{
    madvise(mapping->address, mapping->length, MADV_FREE);
    {
        std::lock_guard lock(spareMutex);
        std::swap(spare, *mapping);
    }
    if (mapping->address)
        UnmapPages(mapping->address, mapping->length);
    *mapping = Mapping{nullptr, 0};
}

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (mapping->length < kSpareMinimum) {
        if (mapping->address)
            UnmapPages(mapping->address, mapping->length);
        delete mapping;
        return;
    }
    ReleaseLater([mapping] {
        KeepAsSpare(mapping);
        delete mapping;
    });
}

// The spare buffer when it fits length without wasting more than a quarter; it is unmapped
// otherwise, since the next picture is unlikely to fit it either.
void* TakeSpare(std::size_t length)
{
    Mapping taken{nullptr, 0};
    {
        std::lock_guard lock(spareMutex);
        std::swap(taken, spare);
    }
    if (!taken.address)
        return nullptr;
    if (taken.length >= length && taken.length - length <= taken.length / 4) {
        if (taken.length > length)
            UnmapPages(static_cast<char*>(taken.address) + length, taken.length - length);
        return taken.address;
    }
    UnmapPages(taken.address, taken.length);
    return nullptr;
}

} // namespace

std::size_t AvailableMemory()
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    }
    std::fclose(file);
    return static_cast<std::size_t>(kib) * 1024;
}

std::size_t PixelBufferLimit()
{
    const std::size_t available = AvailableMemory();
    std::size_t limit = available ? available / 2 : std::numeric_limits<std::size_t>::max();
    if (const char* lower = std::getenv("GLIMORA_MEMORY_LIMIT"))
        limit = std::min<std::size_t>(limit, std::strtoull(lower, nullptr, 10));
    return limit;
}

QImage AllocateRgb32Image(int width, int height) { return AllocateImage(width, height, QImage::Format_RGB32); }

QImage AllocateImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t length = stride * static_cast<std::size_t>(height);
    if (length > PixelBufferLimit())
        throw std::bad_alloc();

    void* address = TakeSpare(length);
    if (!address) {
        WaitForReleases();
        address = TakeSpare(length);
    }
    if (!address)
        address = MapPages(length);
    if (!address)
        throw std::bad_alloc();

    Mapping* mapping;
    try {
        mapping = new Mapping{address, length};
    } catch (...) {
        UnmapPages(address, length);
        throw;
    }
    QImage image(static_cast<uchar*>(address), width, height, static_cast<qsizetype>(stride),
        format, Unmap, mapping);
    if (image.isNull()) {
        Unmap(mapping);
        throw std::bad_alloc();
    }
    return image;
}

std::size_t PixelMemoryInUse() { return mappedBytes.load(); }

bool PrepareSpare(std::size_t length)
{
    {
        std::lock_guard lock(spareMutex);
        if (spare.length >= length && spare.length - length <= spare.length / 4)
            return false;
    }
    Mapping fresh{MapPages(length), length};
    if (!fresh.address)
        return false;
    // Written once so the kernel has zeroed (and the huge pages are in) before a picture needs them.
    std::memset(fresh.address, 0, length);
    KeepAsSpare(&fresh);
    return true;
}

} // namespace platform
