#include "decoder/Adapter.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace decoder {

namespace {

constexpr const char* kDamaged = "The RAW file is damaged or of an unknown camera";
constexpr const char* kTruncated = "The RAW file is truncated";
constexpr const char* kNoPreview = "The RAW file holds no preview that can be shown";

// The file's bytes as LibRaw reads them, with a guard against a fault of LibRaw 0.20 as built
// here: a directory entry of tag CFAPattern (or Kodak's 64777) that counts 36 values, read
// before any 6 x 6 pattern size, sends it into a loop that reads one byte after another into a
// 36-byte table and never stops, writing over the rest of its memory. LibRaw reads an entry as
// tag, type and count (2, 2 and 4 bytes), then seeks to the values and reads them one by one:
// after such an entry a 37th byte read in a row stops the reading of the file, as damaged.
class GuardedBytes final : public LibRaw_buffer_datastream {
public:
    GuardedBytes(const unsigned char* data, std::size_t size)
        : LibRaw_buffer_datastream(const_cast<unsigned char*>(data), size) // only read
    {
    }

    int read(void* into, size_t size, size_t count) override
    {
        const int got = LibRaw_buffer_datastream::read(into, size, count);
        Note(static_cast<const unsigned char*>(into), got > 0 ? size * static_cast<size_t>(got) : 0);
        return got;
    }
    int seek(INT64 offset, int whence) override
    {
        EndRun();
        return LibRaw_buffer_datastream::seek(offset, whence);
    }
    int get_char() override
    {
        if (armed_ && ++run_ > kPatternValues)
            throw LIBRAW_EXCEPTION_IO_CORRUPT;
        return LibRaw_buffer_datastream::get_char();
    }

private:
    static constexpr int kPatternValues = 36;

    // A run of single bytes ends at the next read or seek.
    void EndRun()
    {
        if (run_ > 0)
            armed_ = false;
        run_ = 0;
    }

    void Note(const unsigned char* bytes, std::size_t length)
    {
        EndRun();
        // The last three reads, for an entry's 2 + 2 + 4 bytes.
        if (length == 2 || length == 4) {
            last_[0] = last_[1];
            last_[1] = last_[2];
            last_[2] = {};
            std::memcpy(last_[2].bytes, bytes, length);
            last_[2].length = length;
        } else {
            last_[2] = {};
        }
        if (last_[0].length == 2 && last_[1].length == 2 && last_[2].length == 4
            && (Counts36(last_[0].bytes, last_[2].bytes, false) || Counts36(last_[0].bytes, last_[2].bytes, true)))
            armed_ = true;
    }

    static bool Counts36(const unsigned char* tag, const unsigned char* count, bool bigEndian)
    {
        const unsigned value = bigEndian ? (tag[0] << 8 | tag[1]) : (tag[1] << 8 | tag[0]);
        const std::uint32_t n = bigEndian
            ? std::uint32_t(count[0]) << 24 | std::uint32_t(count[1]) << 16 | std::uint32_t(count[2]) << 8 | count[3]
            : std::uint32_t(count[3]) << 24 | std::uint32_t(count[2]) << 16 | std::uint32_t(count[1]) << 8 | count[0];
        return (value == 33422 || value == 64777) && n == kPatternValues;
    }

    struct Read {
        unsigned char bytes[4] = {};
        std::size_t length = 0;
    };
    Read last_[3];
    bool armed_ = false;
    int run_ = 0;
};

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
    GuardedBytes bytes(input.data, input.size);
    std::unique_ptr<PreviewFinder> raw(new (std::nothrow) PreviewFinder);
    if (!raw)
        return {Status::OutOfMemory, {}, {}, 0};
    const int opened = raw->open_datastream(&bytes);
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
