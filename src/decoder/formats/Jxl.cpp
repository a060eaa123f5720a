// JPEG XL through libjxl: the first frame, composited, as 8-bit RGBA written straight into the
// sink's pixels, then made BGRA in place (faster than libjxl's pixel callback doing the swap as
// it goes). A file that recompresses a JPEG gives the JPEG back
// instead, so the decoder's JPEG path decodes it at the scale the view needs.

#include "decoder/Adapter.h"

#include "Profile.h"

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <utility>
#include <memory>
#include <new>
#include <thread>

namespace decoder {

namespace {

struct DecoderFree {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct RunnerFree {
    void operator()(void* runner) const { JxlResizableParallelRunnerDestroy(runner); }
};

constexpr JxlPixelFormat kRgba8{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
constexpr int kRowsPerReport = 64;

// RGBA as libjxl writes it made BGRA in place, a row at a time.
void SwapRedBlue(unsigned char* row, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, row += 4)
        std::swap(row[0], row[2]);
}

// Lossy (XYB) files have no pixel space of their own: libjxl gives them out in the original
// space when that is a described one, else in linear sRGB, which 8 bits would band. Ask for a
// curved space instead: the original with sRGB's curve, or Display P3 when the original is an
// ICC profile (its gamut holds most pictures').
void PreferCurvedSpace(JxlDecoder* decoder, const JxlBasicInfo& info)
{
    if (info.uses_original_profile)
        return;
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding) == JXL_DEC_SUCCESS) {
        if (encoding.transfer_function != JXL_TRANSFER_FUNCTION_LINEAR)
            return;
    } else {
        encoding.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        encoding.white_point = JXL_WHITE_POINT_D65;
        encoding.primaries = JXL_PRIMARIES_P3;
        encoding.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    }
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    JxlDecoderSetPreferredColorProfile(decoder, &encoding);
}

std::vector<unsigned char> PixelProfile(JxlDecoder* decoder)
{
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return {};
    std::vector<unsigned char> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) != JXL_DEC_SUCCESS)
        return {};
    return ProfileForRgbPixels(icc.data(), icc.size());
}

Outcome Damaged() { return Failed("The JPEG XL file is damaged"); }

// One pass of libjxl over the file. With reconstruct, a recompressed JPEG comes back as its
// bytes; *reconstructionFailed tells the caller to run again for the pixels: the reconstruction
// failed, or something did before any pixel was asked for, which may have been the data for the
// reconstruction (libjxl reads it before it tells of it).
Outcome Decode(const Input& input, Sink& sink, bool reconstruct, bool* reconstructionFailed)
{
    const std::unique_ptr<JxlDecoder, DecoderFree> owner(JxlDecoderCreate(nullptr));
    const std::unique_ptr<void, RunnerFree> runner(JxlResizableParallelRunnerCreate(nullptr));
    JxlDecoder* decoder = owner.get();
    if (!decoder || !runner)
        return {Status::OutOfMemory, {}, {}, 0};
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
    if (reconstruct)
        events |= JXL_DEC_JPEG_RECONSTRUCTION;
    // The pixels as stored, and their orientation reported: libjxl turning them as it writes
    // them (scattered writes through its callback) takes longer than the whole decode upright.
    if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS
        || JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS
        || JxlDecoderSetKeepOrientation(decoder, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder, input.data, input.size) != JXL_DEC_SUCCESS)
        return Damaged();

    JxlBasicInfo info{};
    Layout layout;
    unsigned char* pixels = nullptr;
    std::vector<unsigned char> jpeg;
    bool reconstructing = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_ERROR) {
            if (reconstruct && (reconstructing || !pixels)) {
                *reconstructionFailed = true;
                return {};
            }
            return Damaged();
        }
        if (status == JXL_DEC_NEED_MORE_INPUT)
            return Failed("The JPEG XL file is truncated");
        if (status == JXL_DEC_SUCCESS)
            return Damaged(); // the file ended before its first frame
        if (sink.Cancelled())
            return {Status::Cancelled, {}, {}, 0};
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                return Damaged();
            layout.width = layout.naturalWidth = int(info.xsize);
            layout.height = layout.naturalHeight = int(info.ysize);
            layout.orientation = info.orientation >= JXL_ORIENT_IDENTITY && info.orientation <= JXL_ORIENT_ROTATE_90_CCW ? int(info.orientation) : 1;
            layout.alpha = info.alpha_bits > 0;
            // A recompressed JPEG's coefficients take libjxl about as much memory as the pixels.
            if (std::uint64_t(info.xsize) * info.ysize * 4 > input.budget)
                return {Status::OutOfMemory, {}, {}, 0};
            const std::size_t threads = std::min<std::size_t>(JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize),
                std::max(1u, std::thread::hardware_concurrency()));
            JxlResizableParallelRunnerSetThreads(runner.get(), threads);
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            PreferCurvedSpace(decoder, info);
            layout.icc = PixelProfile(decoder);
            break;
        case JXL_DEC_JPEG_RECONSTRUCTION:
            reconstructing = true;
            jpeg.resize(std::min<std::size_t>(input.size * 2 + 65536, std::size_t(input.budget)));
            if (JxlDecoderSetJPEGBuffer(decoder, jpeg.data(), jpeg.size()) != JXL_DEC_SUCCESS)
                return Damaged();
            break;
        case JXL_DEC_JPEG_NEED_MORE_OUTPUT: {
            const std::size_t used = jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder);
            if (jpeg.size() >= input.budget) {
                *reconstructionFailed = true;
                return {};
            }
            jpeg.resize(std::min<std::size_t>(jpeg.size() * 2, std::size_t(input.budget)));
            if (JxlDecoderSetJPEGBuffer(decoder, jpeg.data() + used, jpeg.size() - used) != JXL_DEC_SUCCESS)
                return Damaged();
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            pixels = sink.Begin(layout);
            if (!pixels)
                return {Status::OutOfMemory, {}, {}, 0};
            if (JxlDecoderSetImageOutBuffer(decoder, &kRgba8, pixels, std::size_t(layout.width) * std::size_t(layout.height) * 4) != JXL_DEC_SUCCESS)
                return Damaged();
            break;
        case JXL_DEC_FULL_IMAGE:
            if (reconstructing) {
                jpeg.resize(jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder));
                Outcome outcome;
                outcome.jpeg = std::move(jpeg);
                return outcome;
            }
            for (int y = 0; y < layout.height; ++y) {
                SwapRedBlue(pixels + std::size_t(y) * std::size_t(layout.width) * 4, std::size_t(layout.width));
                if ((y + 1) % kRowsPerReport == 0 || y + 1 == layout.height) {
                    sink.Rows(y + 1);
                    if (sink.Cancelled())
                        return {Status::Cancelled, {}, {}, 0};
                }
            }
            return {}; // the first frame only, also of an animation
        default:
            break;
        }
    }
}

} // namespace

Outcome DecodeJxl(const Input& input, Sink& sink)
{
    if (!input.data || input.size == 0)
        return Failed("The JPEG XL file is truncated");
    // A failed allocation of ours (the JPEG's bytes) or of libjxl's C++ inside is over the budget.
    try {
        bool reconstructionFailed = false;
        Outcome outcome = Decode(input, sink, true, &reconstructionFailed);
        if (reconstructionFailed)
            outcome = Decode(input, sink, false, &reconstructionFailed);
        return outcome;
    } catch (const std::bad_alloc&) {
        return {Status::OutOfMemory, {}, {}, 0};
    }
}

} // namespace decoder
