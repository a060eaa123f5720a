#include "decoder/Adapter.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace decoder {

namespace {

constexpr const char* kDamaged = "The RAW file is damaged or of an unknown camera";
constexpr const char* kTruncated = "The RAW file is truncated";
constexpr const char* kNoPreview = "The RAW file holds no preview that can be shown";

// LibRaw 0.20 settles on one preview while it reads the file's description (in a TIFF-based
// file, the directory with most pixels), and keeps where that preview lies to itself: a later
// release lists every preview, this one has no public call for it. The subclass reads the place
// it found, so the bytes are taken straight from the input, checked against its bounds, and the
// library neither copies them nor reads past the end of the file.
class PreviewFinder final : public LibRaw {
public:
    PreviewFinder() : LibRaw(LIBRAW_OPTIONS_NONE)
    {
        // The default handlers write to stderr; the outcome says what went wrong.
        set_dataerror_handler([](void*, const char*, const int) {}, nullptr);
        set_memerror_handler([](void*, const char*, const char*) {}, nullptr);
        // Only the preview is wanted, the raw data is never unpacked: whatever asks for room
        // for it fails early.
        imgdata.params.max_raw_memory_mb = 1;
    }

    // A JPEG stream, read as it lies; the other kinds are bitmaps the library builds itself.
    bool PreviewIsJpeg() const { return write_thumb == &PreviewFinder::jpeg_thumb && !thumb_load_raw; }
    INT64 PreviewOffset() const { return libraw_internal_data.internal_data.toffset; }
};

// LibRaw keeps the orientation in dcraw's numbering: bits for a left-right mirror (1), an
// upside-down mirror (2) and a swap of the axes (4).
int OrientationOfFlip(int flip)
{
    constexpr int kExif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kExif[flip] : 1;
}

Outcome OpenFailure(int code)
{
    switch (code) {
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG: return {Status::OutOfMemory, {}, {}, 0};
    default: return Failed(std::string(kDamaged) + ": " + LibRaw::strerror(code));
    }
}

} // namespace

Outcome DecodeRaw(const Input& input, Sink& sink)
{
    if (!input.data || input.size == 0)
        return Failed(kDamaged);
    std::unique_ptr<PreviewFinder> raw(new (std::nothrow) PreviewFinder);
    if (!raw)
        return {Status::OutOfMemory, {}, {}, 0};
    // open_buffer only reads the buffer.
    const int opened = raw->open_buffer(const_cast<unsigned char*>(input.data), input.size);
    if (opened != LIBRAW_SUCCESS)
        return OpenFailure(opened);
    if (sink.Cancelled())
        return {Status::Cancelled, {}, {}, 0};

    const std::uint64_t length = raw->imgdata.thumbnail.tlength;
    const INT64 offset = raw->PreviewOffset();
    if (length == 0 || offset <= 0 || !raw->PreviewIsJpeg())
        return Failed(kNoPreview);
    if (static_cast<std::uint64_t>(offset) >= input.size || length > input.size - static_cast<std::uint64_t>(offset))
        return Failed(kTruncated);
    if (length > input.budget)
        return {Status::OutOfMemory, {}, {}, 0};
    const unsigned char* preview = input.data + offset;
    if (length < 4 || preview[0] != 0xFF || preview[1] != 0xD8)
        return Failed(kNoPreview);

    Outcome outcome;
    outcome.jpeg.assign(preview, preview + length);
    outcome.jpegOrientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    return outcome;
}

} // namespace decoder
