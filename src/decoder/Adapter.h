#pragma once

// What every format's adapter in the decoder process does: bytes of one file in, pixels out.
// Each library has one adapter (decoder/formats/<Format>.cpp) that keeps that library's error
// handling in one place and hands the rest of the decoder plain values. The adapters know nothing
// of the protocol: Serve gives them a Sink over the memfd and turns their Outcome into the
// answer. Colour conversion and the turn by the orientation are done by the Sink's owner, after
// the adapter, so an adapter only reports the profile and the orientation it found.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decoder {

struct Input {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // The smallest size, upright, that the pixels must cover; 0 x 0: every pixel. An adapter
    // whose library can decode smaller (WebP's scaling, JPEG's scale) decodes at the smallest
    // size that still covers it; the others decode every pixel.
    int needWidth = 0;
    int needHeight = 0;
    // The most bytes of pixels the adapter may ask for, every frame together; the library's own
    // working memory should stay of the same order.
    std::uint64_t budget = 0;
};

enum class PixelLayout {
    Bgra, // 4-byte pixels B, G, R, A (A 0xFF where opaque), not premultiplied
    Cmyk, // 4-byte pixels C, M, Y, K, 0 = no ink; the profile (if any) is a CMYK one
};

// What the adapter found before it decodes, handed to Sink::Begin.
struct Layout {
    // The pixels as the adapter writes them: before the turn by orientation.
    int width = 0;
    int height = 0;
    // The picture's own size before the turn: larger than width x height when decoded at a scale.
    int naturalWidth = 0;
    int naturalHeight = 0;
    PixelLayout pixels = PixelLayout::Bgra;
    bool alpha = false; // some pixel may be transparent
    int orientation = 1; // EXIF orientation, 1 to 8: how the written pixels must be turned
    // The embedded ICC profile, or one the adapter made from the file's colour description
    // (PNG's gAMA + cHRM, HEIF's nclx, JPEG XL's colour encoding); empty: sRGB.
    std::vector<unsigned char> icc;
    // Animations: how often the whole animation plays, 0 for ever; 1 for a still picture.
    int loops = 1;
};

// Where the pixels go. Every method is called on the thread the adapter runs on.
class Sink {
public:
    virtual ~Sink() = default;

    // The first frame's pixels: width x height pixels of 4 bytes, rows width * 4 bytes apart.
    // Null when the budget does not allow them: the adapter returns Outcome::OutOfMemory.
    virtual unsigned char* Begin(const Layout& layout) = 0;
    // The top rows of the frame under way are complete (incremental display).
    virtual void Rows(int done) = 0;
    // True once the viewer no longer wants the picture: the adapter stops and returns Cancelled.
    virtual bool Cancelled() = 0;
    // Animations: the frame under way is complete and shows for delayMs (as the file says; the
    // viewer applies its own rule for tiny delays). Returns the next frame's pixels, the same
    // size, or null when no more may be held (the animation then ends with the frames so far);
    // an adapter calls it after each frame but the last with last = false, and once with
    // last = true (the return value is then null).
    virtual unsigned char* EndFrame(int delayMs, bool last) = 0;
};

enum class Status {
    Ok,
    Failed, // the file is bad: message says what is wrong, in words
    OutOfMemory, // over the budget
    Cancelled,
};

struct Outcome {
    Status status = Status::Ok;
    // For the user, when Failed: what is wrong, in plain words, e.g. "The PNG file is truncated".
    // At most a short sentence; the library's own words may follow after ": ".
    std::string message;
    // Set by the adapters of containers that hold a JPEG stream to show in place of their own
    // pixels (a camera RAW's preview, a JPEG XL that recompresses a JPEG): the stream, and how
    // to turn it. The adapter then wrote no pixels; the decoder decodes the stream as a JPEG.
    std::vector<unsigned char> jpeg;
    int jpegOrientation = 0; // 0: the JPEG's own EXIF orientation
};

inline Outcome Failed(std::string message) { return {Status::Failed, std::move(message), {}, 0}; }

// The adapters. Each decodes input into sink; the first frame only unless it is an animation.
Outcome DecodePng(const Input& input, Sink& sink);
Outcome DecodeGif(const Input& input, Sink& sink);
Outcome DecodeWebp(const Input& input, Sink& sink);
Outcome DecodeTiff(const Input& input, Sink& sink);
Outcome DecodeHeif(const Input& input, Sink& sink); // HEIC, HEIF and AVIF
Outcome DecodeJxl(const Input& input, Sink& sink);
Outcome DecodeRaw(const Input& input, Sink& sink); // the largest embedded JPEG preview

} // namespace decoder

namespace decoder {

// The Orientation tag (1 to 8) of IFD0 in an EXIF block, which may start with "Exif\0\0" (JPEG,
// HEIF) or with the TIFF header itself (PNG's eXIf, WebP's EXIF chunk). Anything unreadable
// gives 1: the picture as stored.
int ExifOrientation(const unsigned char* data, std::size_t size);

} // namespace decoder
