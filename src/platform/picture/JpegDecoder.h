#pragma once

// Plain libjpeg calls for TJPEGImage. Each function owns one decompression object from start to
// end and catches libjpeg's fatal errors with setjmp/longjmp, so nothing with a destructor lives
// across a jump. Warnings and trace messages are dropped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::colour {
class Destination;
} // namespace platform::colour

namespace platform::jpeg {

constexpr int kOk = 0;
constexpr int kCancelled = -1;
constexpr int kOutOfMemory = -2; // libjpeg's working memory would exceed Target::memoryLimit
constexpr int kIncomplete = -3; // the bytes so far end inside the header

// A progressive stream stops after this many scans (the limit of libjpeg-turbo's own fuzzers and
// TurboJPEG): encoders write at most a few dozen, while each extra scan of a hostile file costs a
// pass over the whole coefficient buffer.
constexpr int kMaxScans = 500;

struct Header {
    int width = 0; // as stored in the stream
    int height = 0;
    int orientation = 1; // EXIF Orientation, 1 to 8; 1 when there is none or it cannot be read
};

// Parses the header of the JPEG stream in data. Returns kOk or libjpeg's message code; the EXIF
// block never makes it fail. Of the markers only the first EXIF block is looked at, in place.
// Every function here that returns libjpeg's message code puts libjpeg's text for it, with its
// parameters, in reason when one is given.
int ReadHeader(const unsigned char* data, std::size_t size, Header* header, std::string* reason = nullptr);

// As ReadHeader over the first bytes of a longer stream: kIncomplete when they end before the
// header does (more bytes may complete it), else kOk or libjpeg's message code.
int ProbeHeader(const unsigned char* data, std::size_t size, Header* header, std::string* reason = nullptr);

// The upright picture's size: width and height swapped for orientations 5 to 8.
bool SwapsSides(int orientation);

// Decoding at scale M / kFullScale (M from 1 to kFullScale) gives libjpeg's scaled IDCT output:
// each side becomes ceil(side * M / 8). Fewer pixels cost less time and memory than decoding
// them all and dropping most at the draw.
constexpr int kFullScale = 8;
int ScaledSide(int side, int scale);

// The smallest scale whose output covers needWidth x needHeight pixels of a stream of
// width x height (all as stored in the stream); kFullScale when none smaller does.
int ScaleFor(int width, int height, int needWidth, int needHeight);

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
    int scale = kFullScale; // the stream is decoded at scale / kFullScale
    // The stream's size at that scale, which the buffer was made for; a stream whose scaled
    // output has another size is refused.
    int width = 0;
    int height = 0;
    int orientation = 1;
    std::size_t memoryLimit = 0; // libjpeg's own working memory, 0 = no limit
    std::atomic<int>* rowsDone = nullptr; // rows finished so far, updated as they come
    std::atomic<int>* permille = nullptr; // libjpeg's estimate of the work done, 0 to 1000
    const std::atomic<bool>* cancel = nullptr; // polled through libjpeg's progress monitor
    // Called on the decoding thread each time libjpeg reports progress (often: it must be cheap
    // and must not throw), after rowsDone and permille have moved.
    void (*progressed)(void* context) = nullptr;
    void* context = nullptr;
    // The colours the rows are converted to from the stream's (see ColourProfile.h); null: sRGB.
    const colour::Destination* destination = nullptr;
};

// Decodes the whole stream into target. Returns kOk, kCancelled, kOutOfMemory or libjpeg's message
// code of a fatal error (JERR_EOI_EXPECTED, "Didn't expect more than one scan", beyond kMaxScans);
// the stream rows counted in rowsDone before an error are complete. The profile's chunks are read
// in place and put together once, when they are whole and within the profile cap.
int DecodeRows(const unsigned char* data, std::size_t size, const Target* target, std::string* reason = nullptr);

} // namespace platform::jpeg
