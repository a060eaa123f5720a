/*
 * Gathers what can be told about a picture without decoding it: format name, upright size, EXIF
 * fields and colour profile. FactsOf sniffs the format and lets that format's reader fill a Found
 * with the stored size, the raw EXIF block and the ICC bytes. When no usable size comes out of
 * that, AskAdapter runs the decoder's own adapter against a sink that refuses the pixels. ReadExif
 * then fills the facts and returns the orientation, which decides whether width and height change
 * places, so it has to run before the size is written. Readers report trouble by leaving fields
 * empty or zero, so a damaged part costs only its own facts.
 */
#include "decoder/Facts.h"

#include "decoder/Adapter.h"
#include "decoder/Serve.h"
#include "protocol/Sniff.h"

#include "platform/picture/ColourProfile.h"
#include "platform/picture/IccCheck.h"
#include "platform/picture/JpegColour.h"
#include "protocol/Reception.h"
#include "protocol/Text.h"

#include <lcms2.h>
#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace decoder {

namespace {

using Bytes = std::vector<unsigned char>;

// What the format's own reader found; the EXIF block and the profile are read afterwards.
struct Found {
    int width = 0; // as stored, before the turn by orientation
    int height = 0;
    bool upright = false; // the size is already upright (the orientation was applied)
    Bytes exif; // starting "Exif\0\0" or with the TIFF header
    Bytes icc;
};

// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 does
// not fit an int. None of these helpers checks bounds: the caller must have made sure the bytes
// are there.
std::uint32_t Big32(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t Big16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint16_t Little16(const unsigned char* p) { return std::uint16_t(p[1] << 8 | p[0]); }
// Signed, since a BMP height may be negative: the bytes FE FF FF FF give -2.
std::int32_t Little32(const unsigned char* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

// --- JPEG: its markers up to the first scan, each segment's length checked against the bytes.

void ReadJpeg(const unsigned char* data, std::size_t size, Found* found)
{
    platform::jpeg::ProfileChunks chunks;
    // Starts after the two bytes of the start-of-image marker. The loop condition keeps a marker
    // and its length field readable in each round.
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return;
        const unsigned char marker = data[at + 1];
        // Moves on by one byte only, so FF FF E1 is read as the marker E1.
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        // These markers stand alone, with no length field; reading one would take the following
        // bytes for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        // Leaves the loop instead of the function, so the profile chunks gathered so far are still
        // assembled below.
        if (marker == 0xD9 || marker == 0xDA)
            break;
        // The length counts its own two bytes but not the marker. With length 16 the segment holds
        // 14 bytes and the next marker is at + 18. A length below 2 would make the subtraction
        // below wrap around.
        const std::size_t length = Big16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            break;
        const unsigned char* segment = data + at + 4;
        const std::size_t bytes = length - 2;
        // The signature is compared because other data, such as XMP, travels in the same kind of
        // segment. The first EXIF block wins.
        if (marker == 0xE1 && found->exif.empty() && bytes > 6 && std::memcmp(segment, "Exif\0\0", 6) == 0)
            found->exif.assign(segment, segment + bytes);
        else if (marker == 0xE2)
            chunks.Add(segment, bytes);
        else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && bytes >= 5
            && found->width == 0) {
            // A frame header: one byte of sample precision, then height before width. C4, C8 and
            // CC lie in the same marker range but are not frame headers, and the first one with a
            // width wins.
            found->height = Big16(segment + 1);
            found->width = Big16(segment + 3);
        }
        at += 2 + length;
    }
    // A profile larger than one segment is split over several, so it can be joined only when the
    // markers have been walked.
    const QByteArray icc = chunks.Assemble();
    found->icc.assign(icc.begin(), icc.end());
}

// --- PNG: its chunks, IHDR, iCCP (inflated through zlib) and eXIf.

Bytes Inflate(const unsigned char* data, std::size_t size, std::size_t limit)
{
    // An empty result stands for every failure: a corrupt stream, one cut short, or one that grows
    // past limit. A partly inflated profile is never returned.
    Bytes out;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return out;
    stream.next_in = const_cast<unsigned char*>(data);
    // zlib counts input in a uInt, narrower than size_t on 64-bit systems, so the size is capped
    // before the cast.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    unsigned char buffer[16384];
    int code = Z_OK;
    // Each round hands over at most one buffer: 40000 bytes come as 16384, 16384 and 7232. The
    // round that reports Z_STREAM_END still appends its bytes, then the condition ends the loop.
    while (code == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        code = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = sizeof buffer - stream.avail_out;
        // The limit is tested before the bytes are appended, so a small stream that expands
        // enormously costs at most one buffer beyond it.
        if ((code != Z_OK && code != Z_STREAM_END) || out.size() + got > limit) {
            out.clear();
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
        if (got == 0 && code == Z_OK && stream.avail_in == 0) {
            out.clear(); // cut short
            break;
        }
    }
    inflateEnd(&stream);
    return out;
}

// Walks the chunks, each a 4-byte length, a 4-byte type, the body and a 4-byte CRC: 12 bytes
// around the body. The CRCs are not compared.
void ReadPng(const unsigned char* data, std::size_t size, Found* found)
{
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::size_t length = Big32(data + at);
        // The loop condition guarantees that size - at is at least 12, so this subtraction cannot
        // wrap, and the step at the end of the loop stays within size.
        if (length > size - at - 12)
            return;
        const unsigned char* type = data + at + 4;
        const unsigned char* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 8) {
            // Capped so that the unsigned 32-bit value stays positive as an int.
            found->width = static_cast<int>(std::min<std::uint32_t>(Big32(body), 1u << 30));
            found->height = static_cast<int>(std::min<std::uint32_t>(Big32(body + 4), 1u << 30));
        } else if (std::memcmp(type, "iCCP", 4) == 0 && found->icc.empty()) {
            // A profile name has at most 79 bytes, so its NUL must lie within the first 80. For
            // the name "sRGB" the NUL is at 4 and the compressed data starts at 6. Without a NUL,
            // skip equals length and nothing is inflated.
            const auto* name = static_cast<const unsigned char*>(std::memchr(body, 0, std::min<std::size_t>(length, 80)));
            const std::size_t skip = name ? std::size_t(name - body) + 2 : length; // the name, its NUL, the method
            if (skip < length)
                found->icc = Inflate(body + skip, length - skip, platform::colour::kMaxProfileBytes);
        } else if (std::memcmp(type, "eXIf", 4) == 0 && found->exif.empty()) {
            found->exif.assign(body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return;
        }
        at += length + 12;
    }
}

// --- GIF and BMP: the sizes in their first bytes.

void ReadGif(const unsigned char* data, std::size_t size, Found* found)
{
    // After the 6-byte signature comes the logical screen, the canvas of the whole animation, not
    // the size of its first frame.
    if (size >= 10) {
        found->width = Little16(data + 6);
        found->height = Little16(data + 8);
    }
}

void ReadBitmap(const unsigned char* data, std::size_t size, Found* found)
{
    if (size < 26)
        return;
    // The information header follows the 14-byte file header and starts with its own size, which
    // tells the variants apart: 12 means 16-bit unsigned sides, 40 or more means signed 32-bit
    // ones.
    const std::int32_t header = Little32(data + 14);
    if (header == 12) {
        found->width = Little16(data + 18);
        found->height = Little16(data + 20);
    } else if (header >= 40 && size >= 26) {
        // Held in 64 bits because a negative height marks rows stored top down and is negated
        // below: -2147483648 has no positive counterpart in 32 bits. A negative width becomes 0,
        // which sends FactsOf to the adapter.
        const std::int64_t width = Little32(data + 18);
        const std::int64_t height = Little32(data + 22);
        found->width = static_cast<int>(std::clamp<std::int64_t>(width, 0, 1 << 30));
        found->height = static_cast<int>(std::clamp<std::int64_t>(height < 0 ? -height : height, 0, 1 << 30));
    }
}

// --- WebP: the canvas and its chunks through libwebpdemux.

void ReadWebp(const unsigned char* data, std::size_t size, Found* found)
{
    const WebPData bytes{data, size};
    // The demuxer refers to data instead of copying it, so the chunk bytes are copied into found
    // before it is deleted.
    WebPDemuxer* demux = WebPDemux(&bytes);
    if (!demux)
        return;
    found->width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    found->height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        found->exif.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // Chunk numbers start at 1. The iterator is released even when the profile is too large to
    // keep; the size and the EXIF block stay.
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size <= platform::colour::kMaxProfileBytes)
            found->icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
}

// --- HEIF: the primary image's size (turned as shown), its Exif item and its profile.

// A HEIF or JPEG XL Exif item or box: the offset of the TIFF header after a 4-byte count.
void TakeOffsetExif(const unsigned char* data, std::size_t size, Found* found)
{
    if (size < 4)
        return;
    // The count covers what precedes the TIFF header. With "Exif\0\0" in front it is 6 and the
    // block starts at byte 10; with 0 it starts at byte 4. An offset that would leave no byte is
    // refused.
    const std::size_t offset = Big32(data);
    if (offset < size - 4)
        found->exif.assign(data + 4 + offset, data + size);
}

void ReadHeif(const unsigned char* data, std::size_t size, Found* found)
{
    // Reads straight from data, which must outlive the context. The handle is declared later, so
    // it is released before the context it came from.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code != heif_error_Ok)
        return;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
        return;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    found->width = heif_image_handle_get_width(raw);
    found->height = heif_image_handle_get_height(raw);
    // libheif gives the size with the file's own rotation applied. Without this mark FactsOf would
    // swap the sides a second time when the EXIF block also has an orientation.
    found->upright = true;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(raw, "Exif", &id, 1) == 1) {
        const std::size_t length = heif_image_handle_get_metadata_size(raw, id);
        // The length is the file's claim; one larger than the whole file is refused before memory
        // is taken for it.
        if (length > 0 && length <= size) {
            Bytes block(length);
            if (heif_image_handle_get_metadata(raw, id, block.data()).code == heif_error_Ok)
                TakeOffsetExif(block.data(), block.size(), found);
        }
    }
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(raw);
    // Only these two types carry ICC bytes; a colour description by nclx numbers leaves icc empty.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t length = heif_image_handle_get_raw_color_profile_size(raw);
        if (length > 0 && length <= platform::colour::kMaxProfileBytes) {
            found->icc.resize(length);
            // The buffer was sized before the read, so a failed read must empty it, or its zeros
            // would pass for a profile.
            if (heif_image_handle_get_raw_color_profile(raw, found->icc.data()).code != heif_error_Ok)
                found->icc.clear();
        }
    }
}

// --- JPEG XL: the container's Exif box (a bare code stream holds none).

void ReadJxl(const unsigned char* data, std::size_t size, Found* found)
{
    // Sets no size, so FactsOf goes on to the adapter for width and height.
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t length = Big32(data + at);
        std::size_t head = 8;
        // A length of 1 means that the real one follows in 64 bits, making the head 16 bytes; 0
        // means that the box runs to the end of the data.
        if (length == 1) {
            if (at + 16 > size)
                return;
            length = std::uint64_t{Big32(data + at + 8)} << 32 | Big32(data + at + 12);
            head = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // A length below head would wrap the subtraction for the Exif box. Refusing it also makes
        // each step at least 8 bytes, so the walk ends.
        if (length < head || length > size - at)
            return;
        if (std::memcmp(data + at + 4, "Exif", 4) == 0) {
            TakeOffsetExif(data + at + head, static_cast<std::size_t>(length) - head, found);
            return;
        }
        at += static_cast<std::size_t>(length);
    }
}

// --- Any other format: its adapter, asked for the layout and stopped before its pixels.

class LayoutSink : public Sink {
public:
    // Keeps a copy of the layout, then returns null as if the budget were spent, which by the Sink
    // contract makes the adapter stop.
    unsigned char* Begin(const Layout& layout) override
    {
        layout_ = layout;
        began_ = true;
        return nullptr;
    }
    void Rows(int) override {}
    bool Cancelled() override { return true; }
    unsigned char* EndFrame(int, bool) override { return nullptr; }

    // Tells a reported layout from an adapter that failed or handed back a JPEG stream without
    // calling Begin.
    bool began_ = false;
    Layout layout_;
};

void AskAdapter(const unsigned char* data, std::size_t size, protocol::Format format, std::uint64_t budget,
    Found* found)
{
    const auto adapter = AdapterOf(format);
    if (!adapter)
        return;
    Input input;
    input.data = data;
    input.size = size;
    input.budget = budget;
    LayoutSink sink;
    Outcome outcome;
    // Caught here so that the EXIF block and profile already in found survive; the handler in
    // FactsOf would return with the format name alone.
    try {
        outcome = adapter(input, sink);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (sink.began_) {
        const Layout& layout = sink.layout_;
        // Orientations 5 to 8 include a quarter turn: a layout of 4000 x 3000 with orientation 6
        // is stored in found as 3000 x 4000.
        const bool swaps = layout.orientation >= 5 && layout.orientation <= 8;
        // The natural size is larger when the adapter chose a reduced scale, and 0 when it left
        // the field alone; the larger value covers both.
        const int width = std::max(layout.width, layout.naturalWidth);
        const int height = std::max(layout.height, layout.naturalHeight);
        found->width = swaps ? height : width;
        found->height = swaps ? width : height;
        found->upright = true;
        // A profile the format's reader already took from the file goes before the adapter's.
        if (found->icc.empty())
            found->icc = layout.icc;
    } else if (!outcome.jpeg.empty()) {
        // A container's JPEG stream stands for the picture.
        Found inner;
        // Read into a Found of its own, so that the stream's EXIF block and profile fill only what
        // the container lacks. The size is as stored, and upright is not set here.
        ReadJpeg(outcome.jpeg.data(), outcome.jpeg.size(), &inner);
        found->width = inner.width;
        found->height = inner.height;
        if (found->icc.empty())
            found->icc = std::move(inner.icc);
        if (found->exif.empty())
            found->exif = std::move(inner.exif);
    }
}

// --- The EXIF block, through libexif.

struct ExifUnref {
    // Drops the one reference that exif_data_new gave. The directories and entries go with it, so
    // no view from Ascii may outlive the ExifData.
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Returns a view into the entry's own memory. A null entry gives an empty view, so lookups can be
// passed in unchecked.
std::string_view Ascii(const ExifEntry* entry)
{
    if (!entry || !entry->data || (entry->format != EXIF_FORMAT_ASCII && entry->format != EXIF_FORMAT_UNDEFINED))
        return {};
    const char* text = reinterpret_cast<const char*>(entry->data);
    // The text need not end in a NUL, so the search for one stops at the entry's size.
    std::string_view value(text, ::strnlen(text, entry->size));
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return value;
}

// A rational takes 8 bytes, so index 2 needs three components and 24 bytes. Both are checked, as
// the count and the size are separate fields. A zero denominator counts as missing, so callers may
// divide.
bool RationalAt(const ExifEntry* entry, unsigned index, ExifByteOrder order, ExifRational* value)
{
    if (!entry || !entry->data || entry->format != EXIF_FORMAT_RATIONAL || entry->components <= index
        || entry->size < (index + 1) * 8)
        return false;
    *value = exif_get_rational(entry->data + std::size_t{index} * 8, order);
    return value->denominator != 0;
}

protocol::Rational RationalOf(const ExifEntry* entry, ExifByteOrder order)
{
    ExifRational value{};
    if (!RationalAt(entry, 0, order, &value))
        return {};
    return {value.numerator, value.denominator};
}

// Accepts both integer widths, as writers differ. 0 means missing or of another type, and cannot
// be told from a stored 0.
std::uint32_t Unsigned(const ExifEntry* entry, ExifByteOrder order)
{
    if (!entry || !entry->data || entry->components < 1)
        return 0;
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        return exif_get_short(entry->data, order);
    if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)
        return exif_get_long(entry->data, order);
    return 0;
}

// Degrees from the three rationals of degrees, minutes and seconds; false when one is missing.
bool Degrees(const ExifEntry* entry, ExifByteOrder order, double* degrees)
{
    // For example 10, 30 and 36 give 10 + 0.5 + 0.01 = 10.51 degrees.
    double parts[3];
    for (unsigned i = 0; i < 3; ++i) {
        ExifRational value{};
        if (!RationalAt(entry, i, order, &value))
            return false;
        parts[i] = double(value.numerator) / double(value.denominator);
    }
    *degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
    return std::isfinite(*degrees);
}

// Reads the fields into facts; returns the orientation (1 to 8, 1 when there is none).
int ReadExif(const Bytes& block, protocol::Facts* facts)
{
    // libexif reads a block only after the signature; more than a JPEG segment holds it does
    // not look at.
    Bytes signed_{'E', 'x', 'i', 'f', 0, 0};
    // A block that already has the signature must not get a second one; one that starts with the
    // TIFF header keeps the prefix.
    if (block.size() >= 6 && std::memcmp(block.data(), signed_.data(), 6) == 0)
        signed_.clear();
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::size_t>(block.size(), 1u << 20));
    signed_.insert(signed_.end(), block.begin(), block.begin() + kept);
    std::unique_ptr<ExifData, ExifUnref> exif(exif_data_new());
    if (!exif)
        return 1;
    // As stored: the fixes libexif makes would add fields the picture does not hold.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), signed_.data(), static_cast<unsigned>(signed_.size()));
    // Known only after loading, since the block's TIFF header sets it. Each number read below
    // needs it.
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());
    ExifContent* ifd0 = exif->ifd[EXIF_IFD_0];
    ExifContent* sub = exif->ifd[EXIF_IFD_EXIF];
    ExifContent* gps = exif->ifd[EXIF_IFD_GPS];

    protocol::PutText(facts->taken, Ascii(exif_content_get_entry(sub, EXIF_TAG_DATE_TIME_ORIGINAL)));
    protocol::PutText(facts->make, Ascii(exif_content_get_entry(ifd0, EXIF_TAG_MAKE)));
    protocol::PutText(facts->model, Ascii(exif_content_get_entry(ifd0, EXIF_TAG_MODEL)));
    protocol::PutText(facts->lens, Ascii(exif_content_get_entry(sub, EXIF_TAG_LENS_MODEL)));
    facts->exposure = RationalOf(exif_content_get_entry(sub, EXIF_TAG_EXPOSURE_TIME), order);
    facts->fNumber = RationalOf(exif_content_get_entry(sub, EXIF_TAG_FNUMBER), order);
    facts->focalLength = RationalOf(exif_content_get_entry(sub, EXIF_TAG_FOCAL_LENGTH), order);
    facts->iso = Unsigned(exif_content_get_entry(sub, EXIF_TAG_ISO_SPEED_RATINGS), order);

    double latitude = 0, longitude = 0;
    // Both coordinates must be present and in range, or neither is reported. The rationals are
    // unsigned, so the upper bound is enough. libexif defines the GPS tags as plain numbers, hence
    // the casts, and they have their meaning only in the GPS directory.
    if (Degrees(exif_content_get_entry(gps, ExifTag(EXIF_TAG_GPS_LATITUDE)), order, &latitude)
        && Degrees(exif_content_get_entry(gps, ExifTag(EXIF_TAG_GPS_LONGITUDE)), order, &longitude) && latitude <= 90
        && longitude <= 180) {
        const std::string_view north = Ascii(exif_content_get_entry(gps, ExifTag(EXIF_TAG_GPS_LATITUDE_REF)));
        const std::string_view east = Ascii(exif_content_get_entry(gps, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF)));
        facts->located = 1;
        // The hemisphere is stored apart from the number: 10.51 with "S" becomes -10.51. A missing
        // or different letter leaves the value positive.
        facts->latitude = north == "S" ? -latitude : latitude;
        facts->longitude = east == "W" ? -longitude : longitude;
    }
    const std::uint32_t orientation = Unsigned(exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION), order);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

// --- The profile's description, through Little CMS once the profile's tables are checked.

std::string Description(const Bytes& icc)
{
    // An ICC header alone takes 128 bytes. An empty answer from IccProblem means that nothing was
    // found wrong; only then does Little CMS get the bytes.
    if (icc.size() < 128 || !platform::colour::IccProblem(icc.data(), icc.size()).isEmpty())
        return {};
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!profile)
        return {};
    // Zeroed, so that a profile without a description yields an empty string.
    char text[protocol::kLongText]{};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return text;
}

const char* NameOf(protocol::Format format, const unsigned char* data, std::size_t size)
{
    switch (format) {
    case protocol::Format::Jpeg: return "JPEG";
    case protocol::Format::Bitmap: return "BMP";
    case protocol::Format::Png: return "PNG";
    case protocol::Format::Gif: return "GIF";
    case protocol::Format::Webp: return "WebP";
    case protocol::Format::Tiff: return "TIFF";
    case protocol::Format::Heif:
        // The major brand sits at bytes 8 to 11, after the box length and "ftyp". The prefix "hei"
        // below covers heic, heix and their kin, while a general brand such as mif1 ends as
        // "HEIF".
        if (size >= 12 && (std::memcmp(data + 8, "avif", 4) == 0 || std::memcmp(data + 8, "avis", 4) == 0))
            return "AVIF";
        if (size >= 12 && std::memcmp(data + 8, "hei", 3) == 0)
            return "HEIC";
        return "HEIF";
    case protocol::Format::Jxl: return "JPEG XL";
    case protocol::Format::Raw: return "Camera RAW";
    }
    return "";
}

} // namespace

protocol::Facts FactsOf(const unsigned char* data, std::size_t size, protocol::Format named, std::uint64_t budget)
{
    protocol::Facts facts;
    const protocol::Format format = Sniff(data, size, named);
    // Written before anything that may run out of memory, so the early return below still names
    // the format.
    protocol::PutText(facts.format, NameOf(format, data, size));
    Found found;
    try {
        switch (format) {
        case protocol::Format::Jpeg: ReadJpeg(data, size, &found); break;
        case protocol::Format::Png: ReadPng(data, size, &found); break;
        case protocol::Format::Gif: ReadGif(data, size, &found); break;
        case protocol::Format::Bitmap: ReadBitmap(data, size, &found); break;
        case protocol::Format::Webp: ReadWebp(data, size, &found); break;
        case protocol::Format::Heif: ReadHeif(data, size, &found); break;
        case protocol::Format::Jxl: ReadJxl(data, size, &found); break;
        case protocol::Format::Tiff:
        case protocol::Format::Raw:
            // Built on TIFF: the file itself is the EXIF block libexif reads.
            if (size >= 8 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
                found.exif.assign(data, data + std::min<std::size_t>(size, 1u << 20));
            break;
        }
        // JPEG XL, TIFF and RAW always come this way, since their cases above set no size; the
        // others do when their header gave none.
        if (found.width <= 0 || found.height <= 0)
            AskAdapter(data, size, format, budget, &found);
    } catch (const std::bad_alloc&) {
        return facts;
    }
    const int orientation = found.exif.empty() ? 1 : ReadExif(found.exif, &facts);
    // A size out of range leaves the width and height in facts untouched, while the EXIF fields
    // and the profile are still reported.
    if (found.width > 0 && found.height > 0 && found.width <= protocol::kMaxSide && found.height <= protocol::kMaxSide) {
        // Only a size as stored is swapped: 4000 x 3000 with orientation 6 is reported as 3000 x
        // 4000.
        const bool swaps = !found.upright && orientation >= 5;
        facts.width = swaps ? found.height : found.width;
        facts.height = swaps ? found.width : found.height;
    }
    if (!found.icc.empty()) {
        // Set for any embedded profile, even when Description rejects it and the name stays empty.
        facts.tagged = 1;
        protocol::PutText(facts.profile, Description(found.icc));
    }
    return facts;
}

} // namespace decoder
