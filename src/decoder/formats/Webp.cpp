#include "decoder/Adapter.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace decoder {

namespace {

constexpr char kDamaged[] = "The WebP file is damaged";
constexpr char kTruncated[] = "The WebP file is truncated";
constexpr char kUnsupported[] = "The WebP file uses a kind of picture that cannot be shown";

// Bytes handed to the incremental decoder at a time: small enough that rows come often, large
// enough that the pauses between calls cost nothing noticeable. A lossless stream's decoder goes
// back to the start of its row at each pause, so it gets its file in a few large steps.
std::size_t Step(const WebPBitstreamFeatures& features, std::size_t size)
{
    constexpr std::size_t kLossy = std::size_t{64} << 10, kLossless = std::size_t{256} << 10;
    return features.format == 2 ? std::max(kLossless, size / 16) : kLossy;
}

Outcome Plain(Status status) { return {status, {}, {}, 0}; }

// The one place where libwebp's codes become outcomes.
Outcome FromCode(VP8StatusCode code)
{
    switch (code) {
    case VP8_STATUS_OK:
        return Plain(Status::Ok);
    case VP8_STATUS_OUT_OF_MEMORY:
        return Plain(Status::OutOfMemory);
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
        return Failed(kTruncated);
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return Failed(kUnsupported);
    default:
        return Failed(kDamaged);
    }
}

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IdecDelete {
    void operator()(WebPIDecoder* idec) const { WebPIDelete(idec); }
};
struct AnimDelete {
    void operator()(WebPAnimDecoder* anim) const { WebPAnimDecoderDelete(anim); }
};

// The smallest size of the picture's shape that covers need (0: no need that way), never larger
// than the picture.
void CoveringSize(int width, int height, int needWidth, int needHeight, int* outWidth, int* outHeight)
{
    *outWidth = width;
    *outHeight = height;
    const std::int64_t w = width, h = height, nw = std::max(needWidth, 0), nh = std::max(needHeight, 0);
    if ((nw == 0 && nh == 0) || nw >= w || nh >= h)
        return;
    if (nw * h >= nh * w) {
        *outWidth = int(nw);
        *outHeight = int(std::clamp<std::int64_t>((h * nw + w - 1) / w, 1, h));
    } else {
        *outHeight = int(nh);
        *outWidth = int(std::clamp<std::int64_t>((w * nh + h - 1) / h, 1, w));
    }
}

Outcome DecodeStill(const Input& input, const WebPBitstreamFeatures& features, Layout layout, Sink& sink)
{
    int needWidth = input.needWidth, needHeight = input.needHeight;
    if (layout.orientation >= 5)
        std::swap(needWidth, needHeight);
    CoveringSize(features.width, features.height, needWidth, needHeight, &layout.width, &layout.height);

    // The lossless decoder keeps every pixel of the natural size and an alpha plane takes a byte
    // of each, whatever the scale.
    const std::uint64_t natural = std::uint64_t(features.width) * std::uint64_t(features.height);
    const std::uint64_t working = features.format == 2 ? natural * 4 : features.has_alpha ? natural
                                                                                          : 0;
    const std::uint64_t bytes = std::uint64_t(layout.width) * std::uint64_t(layout.height) * 4;
    if (bytes + working > input.budget)
        return Plain(Status::OutOfMemory);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Failed(kUnsupported);
    if (layout.width != features.width || layout.height != features.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = layout.width;
        config.options.scaled_height = layout.height;
    }
    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return Plain(Status::OutOfMemory);
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = layout.width * 4;
    config.output.u.RGBA.size = std::size_t(layout.width) * 4 * std::size_t(layout.height);

    const std::unique_ptr<WebPIDecoder, IdecDelete> idec(WebPIDecode(nullptr, 0, &config));
    if (!idec)
        return Plain(Status::OutOfMemory);
    // WebPIUpdate reads the caller's bytes in place, where WebPIAppend would copy them.
    const std::size_t step = Step(features, input.size);
    int reported = 0;
    std::size_t given = 0;
    VP8StatusCode code = VP8_STATUS_SUSPENDED;
    while (code == VP8_STATUS_SUSPENDED && given < input.size) {
        given = std::min(input.size, given + step);
        code = WebPIUpdate(idec.get(), input.data, given);
        int lastY = 0;
        if (WebPIDecGetRGB(idec.get(), &lastY, nullptr, nullptr, nullptr) && lastY > reported) {
            reported = lastY;
            sink.Rows(reported);
        }
        if (sink.Cancelled())
            return Plain(Status::Cancelled);
    }
    return FromCode(code);
}

Outcome DecodeAnimation(const Input& input, WebPDemuxer* demux, Layout layout, Sink& sink)
{
    layout.width = layout.naturalWidth;
    layout.height = layout.naturalHeight;
    const std::uint64_t frameBytes = std::uint64_t(layout.width) * std::uint64_t(layout.height) * 4;
    if (frameBytes > input.budget)
        return Plain(Status::OutOfMemory);
    layout.loops = int(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    // The canvas is transparent wherever a frame leaves it uncovered.
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        do {
            if (frame.has_alpha || frame.x_offset != 0 || frame.y_offset != 0 || frame.width != layout.width || frame.height != layout.height)
                layout.alpha = true;
        } while (!layout.alpha && WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return Failed(kUnsupported);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{input.data, input.size};
    // The file parsed whole already: what fails now is the canvas's memory.
    const std::unique_ptr<WebPAnimDecoder, AnimDelete> anim(WebPAnimDecoderNew(&data, &options));
    if (!anim)
        return Plain(Status::OutOfMemory);

    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return Plain(Status::OutOfMemory);
    int before = 0;
    for (;;) {
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp))
            return Failed(kDamaged);
        std::memcpy(pixels, canvas, std::size_t(frameBytes));
        sink.Rows(layout.height);
        if (sink.Cancelled())
            return Plain(Status::Cancelled);
        const int delay = std::max(0, timestamp - before);
        before = timestamp;
        const bool last = !WebPAnimDecoderHasMoreFrames(anim.get());
        pixels = sink.EndFrame(delay, last);
        if (last || !pixels)
            return Plain(Status::Ok);
    }
}

} // namespace

Outcome DecodeWebp(const Input& input, Sink& sink)
{
    if (!input.data || input.size == 0)
        return Failed(kTruncated);
    WebPBitstreamFeatures features;
    const VP8StatusCode code = WebPGetFeatures(input.data, input.size, &features);
    if (code != VP8_STATUS_OK)
        return FromCode(code);

    // The chunks beside the picture; a file cut short keeps those that came before the cut.
    const WebPData data{input.data, input.size};
    WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&data, &state));

    Layout layout;
    layout.naturalWidth = features.width;
    layout.naturalHeight = features.height;
    layout.alpha = features.has_alpha != 0;
    WebPChunkIterator chunk;
    if (demux && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        layout.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (demux && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        layout.orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }

    // A still picture whose container the demuxer refuses (an odd last chunk left unpadded,
    // say) may still decode; the decoder has the last word.
    if (!features.has_animation)
        return DecodeStill(input, features, std::move(layout), sink);
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR)
        return Failed(kDamaged);
    if (state != WEBP_DEMUX_DONE)
        return Failed(kTruncated);
    layout.naturalWidth = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    layout.naturalHeight = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    return DecodeAnimation(input, demux.get(), std::move(layout), sink);
}

} // namespace decoder
