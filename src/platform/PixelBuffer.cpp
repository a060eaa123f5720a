/*
 * Pixel memory is taken straight from mmap, capped by what /proc/meminfo reports as available. The
 * mapping's address and length travel with the QImage as its clean-up data, so the pages are given
 * back when the last image sharing them goes.
 */
#include "platform/PixelBuffer.h"

#include <sys/mman.h>

#include <cstdio>
#include <limits>
#include <new>

namespace platform {

namespace {

struct Mapping {
    void* address;
    std::size_t length;
};

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->address, mapping->length);
    delete mapping;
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
    // kib is still 0 when no line matched, which gives the same answer as a file that cannot be
    // opened.
    return static_cast<std::size_t>(kib) * 1024;
}

std::size_t PixelBufferLimit()
{
    const std::size_t available = AvailableMemory();
    // Unknown memory means no limit rather than a limit of 0, which would refuse every image.
    return available ? available / 2 : std::numeric_limits<std::size_t>::max();
}

QImage AllocateRgb32Image(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    // Widened before multiplying: 40000 x 30000 pixels take 4,800,000,000 bytes, more than an int
    // holds.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t length = stride * static_cast<std::size_t>(height);
    if (length > PixelBufferLimit())
        throw std::bad_alloc();

    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        throw std::bad_alloc();
    // The first touch of fresh pages costs more than decoding into them; huge pages cut that.
    madvise(address, length, MADV_HUGEPAGE);

    Mapping* mapping;
    try {
        mapping = new Mapping{address, length};
    } catch (...) {
        // No image owns the mapping yet, so it must be released here.
        munmap(address, length);
        throw;
    }
    QImage image(static_cast<uchar*>(address), width, height, static_cast<qsizetype>(stride),
        QImage::Format_RGB32, Unmap, mapping);
    if (image.isNull()) {
        // A null image has not taken over the mapping, so its clean-up function will not run.
        Unmap(mapping);
        throw std::bad_alloc();
    }
    return image;
}

} // namespace platform
