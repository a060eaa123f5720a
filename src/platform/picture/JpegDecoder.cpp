#include "platform/picture/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace platform::jpeg {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int code;
};

struct ProgressMonitor {
    jpeg_progress_mgr pub; // first, as above
    const std::atomic<bool>* cancel;
};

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
    JumpOut(cinfo, code == JERR_NO_BACKING_STORE ? kOutOfMemory : code);
}

void EmitMessage(j_common_ptr, int) {}

void OutputMessage(j_common_ptr) {}

void Monitor(j_common_ptr cinfo)
{
    auto* progress = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
    if (progress->cancel && progress->cancel->load(std::memory_order_relaxed))
        JumpOut(cinfo, kCancelled);
}

jpeg_error_mgr* InitErrors(ErrorManager* err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->pub.output_message = OutputMessage;
    err->code = kOk;
    return &err->pub;
}

enum class Layout { Direct, Cmyk, FirstComponent };

// Adobe applications write CMYK inverted (0 = full ink); R = C * K / 255 rounded, and so on.
void CmykRowToBgra(unsigned char* row, int width)
{
    for (int x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0], m = row[1], y = row[2], k = row[3];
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
    jpeg_read_header(cinfo, TRUE);
    header->width = static_cast<int>(cinfo->image_width);
    header->height = static_cast<int>(cinfo->image_height);
}

void DecodeBody(j_decompress_ptr cinfo, ProgressMonitor* progress, const unsigned char* data, std::size_t size,
    const Target* target)
{
    jpeg_create_decompress(cinfo);
    cinfo->progress = &progress->pub;
    if (target->memoryLimit)
        cinfo->mem->max_memory_to_use = static_cast<long>(target->memoryLimit);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    if (static_cast<int>(cinfo->image_width) != target->width
        || static_cast<int>(cinfo->image_height) != target->height)
        JumpOut(reinterpret_cast<j_common_ptr>(cinfo), kCancelled);

    Layout layout;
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
    jpeg_start_decompress(cinfo);

    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    JSAMPARRAY scratch = nullptr;
    if (layout == Layout::FirstComponent)
        scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
            cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components),
            static_cast<JDIMENSION>(cinfo->rec_outbuf_height));

    constexpr int kMaxRows = 16;
    JSAMPROW rows[kMaxRows];
    while (static_cast<int>(cinfo->output_scanline) < height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        int got;
        if (layout == Layout::FirstComponent) {
            got = static_cast<int>(jpeg_read_scanlines(cinfo, scratch, static_cast<JDIMENSION>(cinfo->rec_outbuf_height)));
            for (int i = 0; i < got; ++i)
                FirstComponentToBgra(scratch[i], cinfo->output_components,
                    target->pixels + static_cast<std::size_t>(first + i) * target->stride, width);
        } else {
            const int wanted = height - first < kMaxRows ? height - first : kMaxRows;
            for (int i = 0; i < wanted; ++i)
                rows[i] = target->pixels + static_cast<std::size_t>(first + i) * target->stride;
            got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(wanted)));
            if (layout == Layout::Cmyk)
                for (int i = 0; i < got; ++i)
                    CmykRowToBgra(rows[i], width);
        }
        if (target->rowsDone)
            target->rowsDone->store(first + got, std::memory_order_release);
    }
    jpeg_finish_decompress(cinfo);
}

} // namespace

int ReadHeader(const unsigned char* data, std::size_t size, Header* header)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager err;
    cinfo.err = InitErrors(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.code;
    }
    ReadHeaderBody(&cinfo, data, size, header);
    jpeg_destroy_decompress(&cinfo);
    return kOk;
}

int DecodeRows(const unsigned char* data, std::size_t size, const Target* target)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager err;
    ProgressMonitor progress {};
    cinfo.err = InitErrors(&err);
    progress.pub.progress_monitor = Monitor;
    progress.cancel = target->cancel;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.code;
    }
    DecodeBody(&cinfo, &progress, data, size, target);
    jpeg_destroy_decompress(&cinfo);
    return kOk;
}

} // namespace platform::jpeg
