// JPEG XL through libjxl: the first frame, composited, as 8-bit RGBA written straight into the
// sink as BGRA by libjxl's pixel callback. A file that recompresses a JPEG gives the JPEG back
// instead, so the decoder's JPEG path decodes it at the scale the view needs.

#include "decoder/Adapter.h"

#include "Profile.h"

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <memory>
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

struct Target {
    unsigned char* pixels = nullptr;
    std::size_t width = 0;
};

// Called on libjxl's threads, each with its own part of a row.
void WriteBgra(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* rgba)
{
    const auto* target = static_cast<const Target*>(opaque);
    const auto* in = static_cast<const unsigned char*>(rgba);
    unsigned char* out = target->pixels + (y * target->width + x) * 4;
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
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
    Target target;
    std::vector<unsigned char> jpeg;
    bool reconstructing = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_ERROR) {
            if (reconstruct && (reconstructing || !target.pixels)) {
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
            target.pixels = sink.Begin(layout);
            target.width = std::size_t(layout.width);
            if (!target.pixels)
                return {Status::OutOfMemory, {}, {}, 0};
            if (JxlDecoderSetImageOutCallback(decoder, &kRgba8, WriteBgra, &target) != JXL_DEC_SUCCESS)
                return Damaged();
            break;
        case JXL_DEC_FULL_IMAGE:
            if (reconstructing) {
                jpeg.resize(jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder));
                Outcome outcome;
                outcome.jpeg = std::move(jpeg);
                return outcome;
            }
            sink.Rows(layout.height);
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
    bool reconstructionFailed = false;
    Outcome outcome = Decode(input, sink, true, &reconstructionFailed);
    if (reconstructionFailed)
        outcome = Decode(input, sink, false, &reconstructionFailed);
    return outcome;
}

} // namespace decoder
