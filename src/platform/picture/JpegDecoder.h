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
constexpr int kIncomplete = -3;  // the bytes so far end inside the header

// A progressive stream stops after this many scans (the limit of libjpeg-turbo's own fuzzers and
// TurboJPEG): encoders write at most a few dozen, while each extra scan of a hostile file costs a
// pass over the whole coefficient buffer.
constexpr int kMaxScans = 500;

struct Header {
    int width = 0;
    int height = 0;
};

// Parses the header of the JPEG stream in data. Returns kOk or libjpeg's message code.
int ReadHeader(const unsigned char* data, std::size_t size, Header* header);

// As ReadHeader over the first bytes of a longer stream: kIncomplete when they end before the
// header does (more bytes may complete it), else kOk or libjpeg's message code.
int ProbeHeader(const unsigned char* data, std::size_t size, Header* header);

// Where DecodeRows puts the pixels: rows of width x 4 bytes (B, G, R, 0xFF), stride bytes apart.
struct Target {
    unsigned char* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;  // the size the buffer was made for; a stream of another size is refused
    int height = 0;
    std::size_t memoryLimit = 0;            // libjpeg's own working memory, 0 = no limit
    std::atomic<int>* rowsDone = nullptr;   // rows finished so far, updated as they come
    std::atomic<int>* permille = nullptr;   // libjpeg's estimate of the work done, 0 to 1000
    const std::atomic<bool>* cancel = nullptr; // polled through libjpeg's progress monitor
};

// Decodes the whole stream into target. Returns kOk, kCancelled, kOutOfMemory or libjpeg's message
// code of a fatal error (JERR_EOI_EXPECTED, "Didn't expect more than one scan", beyond kMaxScans);
// the rows counted in rowsDone before an error are complete.
int DecodeRows(const unsigned char* data, std::size_t size, const Target* target);

} // namespace platform::jpeg
