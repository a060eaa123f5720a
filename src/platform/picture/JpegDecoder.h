#pragma once

// Plain libjpeg calls for TJPEGImage. Each function owns one decompression object from start to
// end and catches libjpeg's fatal errors with setjmp/longjmp, so nothing with a destructor lives
// across a jump. Warnings and trace messages are dropped.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::jpeg {

constexpr int kOk = 0;
constexpr int kCancelled = -1;
constexpr int kOutOfMemory = -2; // libjpeg's working memory would exceed Target::memoryLimit

struct Header {
    int width = 0;  // as stored in the stream
    int height = 0;
    int orientation = 1; // EXIF Orientation, 1 to 8; 1 when there is none or it cannot be read
};

// Parses the header of the JPEG stream in data. Returns kOk or libjpeg's message code; the EXIF
// block never makes it fail.
int ReadHeader(const unsigned char* data, std::size_t size, Header* header);

// The upright picture's size: width and height swapped for orientations 5 to 8.
bool SwapsSides(int orientation);

// The part of the upright picture that the first rows of the stream fill: a band of rows from the
// top or the bottom, or of columns from the left or the right for a quarter turn.
struct Region {
    int x, y, width, height;
};
Region ReadyRegion(int orientation, int width, int height, int rows);

// Where DecodeRows puts the pixels: the upright picture (as the orientation turns and mirrors the
// stream) in rows of 4-byte pixels (B, G, R, 0xFF), stride bytes apart.
struct Target {
    unsigned char* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;  // the stream's size the buffer was made for; a stream of another size is refused
    int height = 0;
    int orientation = 1;
    std::size_t memoryLimit = 0;            // libjpeg's own working memory, 0 = no limit
    std::atomic<int>* rowsDone = nullptr;   // rows finished so far, updated as they come
    const std::atomic<bool>* cancel = nullptr; // polled through libjpeg's progress monitor
};

// Decodes the whole stream into target. Returns kOk, kCancelled, kOutOfMemory or libjpeg's message
// code of a fatal error; the stream rows counted in rowsDone before an error are complete.
int DecodeRows(const unsigned char* data, std::size_t size, const Target* target);

} // namespace platform::jpeg
