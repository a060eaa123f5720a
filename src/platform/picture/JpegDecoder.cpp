/*
 * Reads JPEG headers and decodes whole streams into a caller's upright 4-byte pixels. Each entry
 * point sets up the error manager and a jump point, then leaves the libjpeg calls to a body
 * function; a fatal error or a cancel stores its code and jumps back, where the object is
 * destroyed and the code returned. While the header is parsed, marker processors note where the
 * EXIF block and profile chunks lie in the input, so the input must stay in place until the call
 * ends. Decoding then picks an output layout, a colour conversion and a scale, and writes rows
 * either straight to their place or through strips when the picture is turned by a quarter.
 */
#include "platform/picture/JpegDecoder.h"

#include "platform/picture/ColourProfile.h"
#include "platform/picture/ExifOrientation.h"
#include "platform/picture/JpegColour.h"
#include "platform/picture/JpegWorkspace.h"
#include "platform/picture/TurnedStrips.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace platform::jpeg {

namespace {

// The state of one decompression beside libjpeg's, reached from the object through its error
// manager (client_data belongs to the workspace).
struct ErrorManager {
    jpeg_error_mgr pub; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int code;
    char text[JMSG_LENGTH_MAX]; // libjpeg's own words for the fatal error
    // What the marker processors keep: views of the stream's bytes, never copies.
    const unsigned char* exif = nullptr;
    std::size_t exifSize = 0;
    ProfileChunks chunks;
};

ErrorManager* Manager(j_decompress_ptr cinfo) { return reinterpret_cast<ErrorManager*>(cinfo->err); }

struct ProgressMonitor {
    jpeg_progress_mgr pub; // first, as above
    const std::atomic<bool>* cancel;
    std::atomic<int>* permille;
    void (*progressed)(void*);
    void* context;
};

// The code travels in the error manager, since longjmp itself brings back only 1; Failed reads it
// on the other side of the jump.
[[noreturn]] void JumpOut(j_common_ptr cinfo, int code)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = code;
    std::longjmp(err->jump, 1);
}

void ErrorExit(j_common_ptr cinfo)
{
    // Without backing store, libjpeg fails this way when its arrays exceed the memory limit.
    const int code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, reinterpret_cast<ErrorManager*>(cinfo->err)->text);
    JumpOut(cinfo, code == JERR_NO_BACKING_STORE ? kOutOfMemory : code);
}

// Replaces libjpeg's handler so that a warning about damaged data neither prints nor stops the
// decode.
void EmitMessage(j_common_ptr, int) {}

void OutputMessage(j_common_ptr) {}

// libjpeg calls this again and again while it works, which makes it the place where a decode can
// be stopped between rows. Cancelling is tested first, so a cancelled decode leaves without
// another call to progressed.
void Monitor(j_common_ptr cinfo)
{
    auto* progress = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
    if (progress->cancel && progress->cancel->load(std::memory_order_relaxed))
        JumpOut(cinfo, kCancelled);
    // Goes through ErrorExit, so the caller gets the message code and its text as for an error of
    // libjpeg's own.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        ERREXIT(cinfo, JERR_EOI_EXPECTED);
    const jpeg_progress_mgr& p = progress->pub;
    if (progress->permille && p.total_passes > 0 && p.pass_limit > 0) {
        // With 2 passes in all, 1 completed and the second at 50 of 100, this is (1 + 0.5) / 2 =
        // 0.75, stored as 750.
        const double done = (p.completed_passes + double(p.pass_counter) / double(p.pass_limit)) / p.total_passes;
        progress->permille->store(static_cast<int>(done < 1 ? done * 1000 : 1000), std::memory_order_relaxed);
    }
    if (progress->progressed)
        progress->progressed(progress->context);
}

// A source over the first bytes of a stream that suspends at their end instead of faking an EOI.
void NoInit(j_decompress_ptr) {}
// FALSE makes libjpeg suspend, which jpeg_read_header reports as JPEG_SUSPENDED.
boolean NoMoreData(j_decompress_ptr) { return FALSE; }
void SkipData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    // A skip past the end takes what is left: 500 bytes asked with 200 in the buffer moves on 200,
    // and the next read finds it empty and suspends.
    const std::size_t skip = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t step = skip < src->bytes_in_buffer ? skip : src->bytes_in_buffer;
    src->next_input_byte += step;
    src->bytes_in_buffer -= step;
}

// The standard handlers are filled in first, then three are replaced. The result must be in
// cinfo.err before jpeg_create_decompress, which can itself fail.
jpeg_error_mgr* InitErrors(ErrorManager* err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->pub.output_message = OutputMessage;
    err->code = kOk;
    err->text[0] = '\0';
    return &err->pub;
}

int Failed(const ErrorManager& err, std::string* reason)
{
    // These two codes are not libjpeg's, so there is no message to pass on and reason keeps what
    // it held.
    if (reason && err.code != kCancelled && err.code != kOutOfMemory)
        *reason = err.text;
    return err.code;
}

// A marker segment's bytes after its length, as a view of the source's buffer when they are all
// there (always so for a stream in memory); a segment cut short is skipped as libjpeg would.
// False when the source suspends before the length.
bool ReadSegment(j_decompress_ptr cinfo, const unsigned char** data, std::size_t* size)
{
    jpeg_source_mgr* src = cinfo->src;
    // Nothing has been consumed when this returns false, so the length can be read again from the
    // same place.
    if (src->bytes_in_buffer < 2 && (!(*src->fill_input_buffer)(cinfo) || src->bytes_in_buffer < 2))
        return false;
    // The length is big-endian and counts its own two bytes: 0x00 0x10 is 16, which leaves 14
    // bytes of payload. Lengths below 2 are taken as an empty payload.
    const std::size_t length = std::size_t(src->next_input_byte[0]) << 8 | src->next_input_byte[1];
    src->next_input_byte += 2;
    src->bytes_in_buffer -= 2;
    const std::size_t payload = length > 2 ? length - 2 : 0;
    *data = nullptr;
    *size = 0;
    if (payload <= src->bytes_in_buffer) {
        *data = src->next_input_byte;
        *size = payload;
        // Moves the source past the segment, so that libjpeg goes on at the next marker.
        src->next_input_byte += payload;
        src->bytes_in_buffer -= payload;
    } else {
        (*src->skip_input_data)(cinfo, static_cast<long>(payload));
    }
    return true;
}

// The first APP1 segment that holds an EXIF block; later ones are passed over.
void KeepExif(ErrorManager* err, const unsigned char* data, std::size_t size)
{
    // Six bytes are compared: the four letters, the zero written out and the literal's own
    // terminator.
    if (!err->exif && size >= 6 && std::memcmp(data, "Exif\0", 6) == 0) {
        err->exif = data;
        err->exifSize = size;
    }
}

void KeepProfileChunk(ErrorManager* err, const unsigned char* data, std::size_t size) { err->chunks.Add(data, size); }

// A marker processor that hands each whole segment to Keep.
template <void (*Keep)(ErrorManager*, const unsigned char*, std::size_t)>
boolean KeepSegment(j_decompress_ptr cinfo)
{
    const unsigned char* data;
    std::size_t size;
    if (!ReadSegment(cinfo, &data, &size))
        return FALSE;
    // Null means that the segment was cut short; it has been skipped, and parsing goes on without
    // it.
    if (data)
        Keep(Manager(cinfo), data, size);
    return TRUE;
}

// How rows leave libjpeg: Direct as finished 4-byte pixels, Cmyk as four inks that fit the same
// space and are converted in place, FirstComponent with a number of samples that may not fit,
// hence by way of a scratch buffer.
enum class Layout { Direct,
    Cmyk,
    FirstComponent };

// Adobe applications write CMYK inverted (0 = full ink); R = C * K / 255 rounded, and so on.
void CmykRowToBgra(unsigned char* row, int width)
{
    for (int x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        // Doubling and adding 255 before dividing by 510 rounds a division by 255 to the nearest:
        // 100 * 130 = 13000 gives 26255 / 510 = 51, where plain division would give 50. The four
        // inks are read out first because the pixel overwrites them.
        row[0] = static_cast<unsigned char>((y * k * 2 + 255) / 510);
        row[1] = static_cast<unsigned char>((m * k * 2 + 255) / 510);
        row[2] = static_cast<unsigned char>((c * k * 2 + 255) / 510);
        row[3] = 0xFF;
    }
}

// Colour spaces libjpeg cannot convert (two or five and more components) show their first one as grey.
void FirstComponentToBgra(const unsigned char* in, int components, unsigned char* out, int width)
{
    for (int x = 0; x < width; ++x, in += components, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 0xFF;
    }
}

void ReadHeaderBody(j_decompress_ptr cinfo, const unsigned char* data, std::size_t size, Header* header)
{
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    // Must come after the object is created and before the header is read, as that is when the
    // markers go by.
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, KeepSegment<KeepExif>);
    jpeg_read_header(cinfo, TRUE);
    header->width = static_cast<int>(cinfo->image_width);
    header->height = static_cast<int>(cinfo->image_height);
}

// Finds where the stream's first pixel lies in the upright buffer and how many bytes one step
// along a stream row or down a stream column moves. Width and height are the stream's. For
// orientation 6 with 4 x 3 pixels, the origin is column 2 of the top row; stream pixel x = 1, y =
// 2 is one stride down and two pixels back, at row 1, column 0.
Placement PlacementFor(const Target* target)
{
    const auto s = static_cast<std::ptrdiff_t>(target->stride);
    const std::ptrdiff_t lastX = target->width - 1, lastY = target->height - 1;
    unsigned char* p = target->pixels;
    switch (target->orientation) {
    case 2: return {p + lastX * 4, -4, s}; // mirrored left to right
    case 3: return {p + lastY * s + lastX * 4, -4, -s}; // half turn
    case 4: return {p + lastY * s, 4, -s}; // mirrored top to bottom
    case 5: return {p, s, 4}; // transposed
    case 6: return {p + lastY * 4, s, -4}; // quarter turn clockwise
    case 7: return {p + lastX * s + lastY * 4, -s, -4}; // transversed
    case 8: return {p + lastX * s, -s, 4}; // quarter turn anticlockwise
    default: return {p, 4, s};
    }
}

void ReverseRow(unsigned char* row, int width)
{
    // Swapping whole 32-bit units mirrors the row and keeps the byte order inside each pixel.
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    std::reverse(pixels, pixels + width);
}

// Reads up to wanted rows into rows[] as 4-byte BGRX pixels in the colours of the target; returns
// how many came.
int ReadRows(j_decompress_ptr cinfo, Layout layout, JSAMPARRAY scratch, JSAMPROW* rows, int wanted,
    const colour::Conversion& colours)
{
    const int width = static_cast<int>(cinfo->output_width);
    if (layout == Layout::FirstComponent) {
        // The scratch buffer has rec_outbuf_height rows, so no more are asked for; callers loop
        // until they have enough.
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, scratch,
            static_cast<JDIMENSION>(std::min(wanted, cinfo->rec_outbuf_height))));
        for (int i = 0; i < got; ++i)
            FirstComponentToBgra(scratch[i], cinfo->output_components, rows[i], width);
        return got;
    }
    const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(wanted)));
    // A conversion that takes inks needs them as decoded, so CmykRowToBgra is passed over for it.
    // Otherwise the inks become BGRA first, and an active conversion then works on those pixels.
    const bool profiledCmyk = colours.Active() && colours.Input() != colour::Layout::Bgra
        && colours.Input() != colour::Layout::GrayInBgra;
    if (layout == Layout::Cmyk && !profiledCmyk)
        for (int i = 0; i < got; ++i)
            CmykRowToBgra(rows[i], width);
    if (colours.Active())
        for (int i = 0; i < got; ++i)
            colours.Convert(rows[i], static_cast<std::size_t>(width));
    return got;
}

constexpr int kMaxRows = 16;

// Orientations 1 to 4: each stream row is a row of the upright picture, perhaps mirrored.
void DecodeRowByRow(j_decompress_ptr cinfo, Layout layout, JSAMPARRAY scratch, const Target* target, Placement place,
    const colour::Conversion& colours)
{
    const int width = target->width, height = target->height;
    JSAMPROW rows[kMaxRows];
    // libjpeg advances output_scanline itself by the rows it delivered, so a short read is made up
    // on the next turn.
    while (static_cast<int>(cinfo->output_scanline) < height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        const int wanted = std::min(height - first, kMaxRows);
        // A mirrored row's origin is its right end, but libjpeg writes from left to right: with a
        // width of 5 the start moves back 16 bytes, and the row is reversed once it is decoded.
        const std::ptrdiff_t rowStart = place.xStep < 0 ? -std::ptrdiff_t(width - 1) * 4 : 0;
        for (int i = 0; i < wanted; ++i)
            rows[i] = place.origin + (first + i) * place.yStep + rowStart;
        const int got = ReadRows(cinfo, layout, scratch, rows, wanted, colours);
        if (place.xStep < 0)
            for (int i = 0; i < got; ++i)
                ReverseRow(rows[i], width);
        // Stored last, after mirroring, with release order: a thread that loads the count with
        // acquire sees those rows finished.
        if (target->rowsDone)
            target->rowsDone->store(first + got, std::memory_order_release);
    }
}

// Orientations 5 to 8: a strip of stream rows becomes a band of upright columns.
void DecodeByStrips(j_decompress_ptr cinfo, Layout layout, JSAMPARRAY scratch, int height, TurnedStrips* strips,
    const colour::Conversion& colours)
{
    // The count of finished rows is not touched here, as the strips were given it when they were
    // made.
    while (static_cast<int>(cinfo->output_scanline) < height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        const int wanted = std::min(height - first, kStripRows);
        JSAMPROW* strip = strips->NextStrip();
        int got = 0;
        // One call may bring fewer rows than asked, so the strip is filled piece by piece before
        // it is handed on with the number of its first stream row.
        while (got < wanted) {
            const int more = ReadRows(cinfo, layout, scratch, strip + got, wanted - got, colours);
            if (more == 0)
                break;
            got += more;
        }
        strips->Hand(first, got);
    }
    strips->Finish();
}

void ProbeHeaderBody(j_decompress_ptr cinfo, jpeg_source_mgr* src, const unsigned char* data, std::size_t size,
    Header* header, int* result)
{
    jpeg_create_decompress(cinfo);
    // The source is set up by hand because jpeg_mem_src would invent an end of image when the
    // prefix runs out. No marker processor is installed, so the orientation in header stays as it
    // was.
    src->init_source = NoInit;
    src->fill_input_buffer = NoMoreData;
    src->skip_input_data = SkipData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = NoInit;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
    cinfo->src = src;
    if (jpeg_read_header(cinfo, TRUE) == JPEG_SUSPENDED) {
        *result = kIncomplete;
        return;
    }
    header->width = static_cast<int>(cinfo->image_width);
    header->height = static_cast<int>(cinfo->image_height);
    *result = kOk;
}

void DecodeBody(j_decompress_ptr cinfo, ProgressMonitor* progress, const unsigned char* data, std::size_t size,
    const Target* target, TurnedStrips* strips, colour::Conversion* colours)
{
    // Creating the object clears all its fields but err and client_data, so the memory setup,
    // progress monitor and limit have to follow it.
    jpeg_create_decompress(cinfo);
    UsePictureMemory(cinfo);
    cinfo->progress = &progress->pub;
    if (target->memoryLimit)
        cinfo->mem->max_memory_to_use = static_cast<long>(target->memoryLimit);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 2, KeepSegment<KeepProfileChunk>);
    jpeg_read_header(cinfo, TRUE);

    Layout layout;
    // libjpeg converts grey, RGB and YCbCr to BGRA by itself and YCCK to CMYK. For the rest,
    // JCS_UNKNOWN asks for the components unconverted.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
        cinfo->out_color_space = JCS_EXT_BGRA;
        layout = Layout::Direct;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        layout = Layout::Cmyk;
        break;
    default:
        cinfo->out_color_space = JCS_UNKNOWN;
        layout = Layout::FirstComponent;
        break;
    }
    // Needs the chunks that the header brought and the output colour space just set.
    ChooseConversion(cinfo, Manager(cinfo)->chunks, target->destination, colours);
    cinfo->scale_num = static_cast<unsigned>(target->scale);
    cinfo->scale_denom = kFullScale;
    jpeg_calc_output_dimensions(cinfo);
    // The row loops rely on the target's size to stay inside its buffer, so a mismatch ends the
    // decode here, before a row is written.
    if (static_cast<int>(cinfo->output_width) != target->width
        || static_cast<int>(cinfo->output_height) != target->height)
        JumpOut(reinterpret_cast<j_common_ptr>(cinfo), kCancelled);
    // For a stream of several scans, libjpeg reads all of them in this call, so cancelling and the
    // scan limit already act here through Monitor.
    jpeg_start_decompress(cinfo);

    JSAMPARRAY scratch = nullptr;
    if (layout == Layout::FirstComponent)
        scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
            cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components),
            static_cast<JDIMENSION>(cinfo->rec_outbuf_height));
    if (strips)
        DecodeByStrips(cinfo, layout, scratch, target->height, strips, *colours);
    else
        DecodeRowByRow(cinfo, layout, scratch, target, PlacementFor(target), *colours);
    jpeg_finish_decompress(cinfo);
}

} // namespace

int ReadHeader(const unsigned char* data, std::size_t size, Header* header, std::string* reason)
{
    // Zeroed so that jpeg_destroy_decompress can also follow a failure inside
    // jpeg_create_decompress.
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = InitErrors(&err);
    // setjmp has to stand in this function and not in a helper, because the jump may only return
    // to a frame that is still running. The work is in a body function so that no local changed
    // after this point is needed after a jump.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Failed(err, reason);
    }
    ReadHeaderBody(&cinfo, data, size, header);
    header->orientation = err.exif ? ExifOrientation(err.exif, err.exifSize) : 1; // past the last call that can jump
    jpeg_destroy_decompress(&cinfo);
    return kOk;
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

int ScaledSide(int side, int scale)
{
    // Adding kFullScale - 1 rounds up as libjpeg does: a side of 1001 at scale 3 is 3010 / 8 =
    // 376.
    return static_cast<int>((std::int64_t(side) * scale + kFullScale - 1) / kFullScale);
}

int ScaleFor(int width, int height, int needWidth, int needHeight)
{
    // Tries the scales from the smallest up: for 4000 x 3000 and a need of 1000 x 700, scale 1
    // gives 500 x 375 and scale 2 gives 1000 x 750, so 2 is returned.
    for (int scale = 1; scale < kFullScale; ++scale)
        if (ScaledSide(width, scale) >= needWidth && ScaledSide(height, scale) >= needHeight)
            return scale;
    return kFullScale;
}

// Width and height are the stream's, the result is in upright coordinates. With orientation 6, 400
// x 300 and 100 rows done, the upright picture is 300 x 400 and the ready part is its right band:
// x = 200, 100 wide, 400 high.
Region ReadyRegion(int orientation, int width, int height, int rows)
{
    rows = std::clamp(rows, 0, height);
    switch (orientation) {
    case 3:
    case 4: return {0, height - rows, width, rows};
    case 5:
    case 8: return {0, 0, rows, width};
    case 6:
    case 7: return {height - rows, 0, rows, width};
    default: return {0, 0, width, rows};
    }
}

int ProbeHeader(const unsigned char* data, std::size_t size, Header* header, std::string* reason)
{
    jpeg_decompress_struct cinfo{};
    // Lives here rather than in the body because the decompression object points to it until it is
    // destroyed.
    jpeg_source_mgr src{};
    ErrorManager err;
    int result = kOk;
    cinfo.err = InitErrors(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Failed(err, reason);
    }
    ProbeHeaderBody(&cinfo, &src, data, size, header, &result);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

int DecodeRows(const unsigned char* data, std::size_t size, const Target* target, std::string* reason)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    ProgressMonitor progress{};
    cinfo.err = InitErrors(&err);
    progress.pub.progress_monitor = Monitor;
    progress.cancel = target->cancel;
    progress.permille = target->permille;
    progress.progressed = target->progressed;
    progress.context = target->context;
    // Made before the jump point and left alone after it; a jump out still turns what was handed.
    const std::unique_ptr<TurnedStrips> strips(SwapsSides(target->orientation)
            ? new (std::nothrow) TurnedStrips(target->width, PlacementFor(target), target->rowsDone)
            : nullptr);
    // No libjpeg object exists yet, so there is nothing to destroy on this way out.
    if (SwapsSides(target->orientation) && !(strips && strips->HasMemory()))
        return kOutOfMemory;
    colour::Conversion colours; // chosen after the jump point, left alone by a jump like strips
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Failed(err, reason);
    }
    DecodeBody(&cinfo, &progress, data, size, target, strips.get(), &colours);
    jpeg_destroy_decompress(&cinfo);
    return kOk;
}

} // namespace platform::jpeg
