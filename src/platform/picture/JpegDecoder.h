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
    int width = 0;
    int height = 0;
};

// Parses the header of the JPEG stream in data. Returns kOk or libjpeg's message code.
int ReadHeader(const unsigned char* data, std::size_t size, Header* header);

// Where DecodeRows puts the pixels: rows of width x 4 bytes (B, G, R, 0xFF), stride bytes apart.
struct Target {
    unsigned char* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;  // the size the buffer was made for; a stream of another size is refused
    int height = 0;
    std::size_t memoryLimit = 0;            // libjpeg's own working memory, 0 = no limit
    std::atomic<int>* rowsDone = nullptr;   // rows finished so far, updated as they come
    const std::atomic<bool>* cancel = nullptr; // polled through libjpeg's progress monitor
};

// Decodes the whole stream into target. Returns kOk, kCancelled, kOutOfMemory or libjpeg's message
// code of a fatal error; the rows counted in rowsDone before an error are complete.
int DecodeRows(const unsigned char* data, std::size_t size, const Target* target);

} // namespace platform::jpeg
