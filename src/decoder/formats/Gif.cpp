#include "decoder/Adapter.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace decoder {

namespace {

struct Reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

int Read(GifFileType* gif, GifByteType* into, int length)
{
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(std::max(length, 0)), reader->size - reader->at);
    std::memcpy(into, reader->data + reader->at, count);
    reader->at += count;
    return int(count);
}

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

Outcome Failure(int code)
{
    switch (code) {
    case D_GIF_ERR_NOT_ENOUGH_MEM: return {Status::OutOfMemory, {}, {}, 0};
    case D_GIF_ERR_READ_FAILED: return Failed("The GIF file is truncated");
    default: {
        const char* words = GifErrorString(code);
        return Failed(std::string("The GIF file is damaged") + (words ? std::string(": ") + words : std::string()));
    }
    }
}

// libgif keeps a record of every image descriptor for its whole-file reader; frame by frame it
// would only grow with the number of frames.
void ForgetSavedImages(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
}

// The compressed pixels of the image under way, passed over undecoded.
bool SkipPixels(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

struct Control {
    int delayMs = 0;
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

// An extension record: the graphic control it sets for the next image, and the loop count of
// the NETSCAPE2.0 (or ANIMEXTS1.0) application block. False when it cannot be read.
bool ReadExtension(GifFileType* gif, Control* control, int* loopCount)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    if (block && code == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
            control->delayMs = gcb.DelayTime * 10;
            control->disposal = gcb.DisposalMode;
            control->transparent = gcb.TransparentColor;
        }
    }
    const bool looping = block && code == APPLICATION_EXT_FUNC_CODE && block[0] == 11
        && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
        if (looping && block && block[0] >= 3 && block[1] == 1)
            *loopCount = block[2] | block[3] << 8;
    }
    return true;
}

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

Rect Clipped(const GifImageDesc& image, int width, int height)
{
    return {std::min(image.Left, width), std::min(image.Top, height), std::min(image.Left + image.Width, width),
        std::min(image.Top + image.Height, height)};
}

// What the whole file holds, read without decoding its pixels: the frames, whether any pixel
// can end up transparent, the loop count. Known before the first frame is given to the sink.
struct Survey {
    int width = 0;
    int height = 0;
    int frames = 0;
    bool alpha = false;
    int loopCount = -1; // none
    int error = 0; // why the survey stopped before the end, when it did
};

Survey SurveyFile(GifFileType* gif)
{
    Survey survey;
    survey.width = gif->SWidth;
    survey.height = gif->SHeight;
    Control control;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            survey.error = gif->Error;
            break;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, &control, &survey.loopCount)) {
                survey.error = gif->Error;
                break;
            }
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            survey.error = gif->Error;
            break;
        }
        ForgetSavedImages(gif);
        const GifImageDesc& image = gif->Image;
        if (survey.frames == 0) {
            // Some writers leave the screen's size 0: the first frame gives it.
            if (survey.width <= 0 || survey.height <= 0) {
                survey.width = image.Left + image.Width;
                survey.height = image.Top + image.Height;
            }
            const Rect area = Clipped(image, survey.width, survey.height);
            survey.alpha = area.left > 0 || area.top > 0 || area.right < survey.width || area.bottom < survey.height
                || control.disposal == DISPOSE_PREVIOUS;
        }
        survey.alpha = survey.alpha || control.transparent != NO_TRANSPARENT_COLOR
            || control.disposal == DISPOSE_BACKGROUND;
        ++survey.frames;
        control = {};
        if (!SkipPixels(gif)) {
            survey.error = gif->Error; // the frame still counts: it shows as far as it reads
            break;
        }
    }
    return survey;
}

// A frame's colours as B, G, R, A; indices beyond the colour map are black.
struct Palette {
    unsigned char bgra[256][4];
};

Palette MakePalette(const ColorMapObject* map)
{
    Palette palette;
    for (auto& entry : palette.bgra) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 0xFF;
    }
    if (map && map->Colors)
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
            palette.bgra[i][0] = map->Colors[i].Blue;
            palette.bgra[i][1] = map->Colors[i].Green;
            palette.bgra[i][2] = map->Colors[i].Red;
        }
    return palette;
}

constexpr int kRowsPerReport = 16;
// The row order of an interlaced frame: four passes, each from a start row at a step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

class Decoder {
public:
    Decoder(GifFileType* gif, Sink& sink, int width, int height)
        : gif_(gif), sink_(sink), width_(width), height_(height), stride_(std::size_t(width) * 4)
    {
    }

    // Decodes the image whose descriptor was just read onto canvas; false on a read error.
    // Rows are reported as they complete when canvas is the sink's frame itself.
    bool DrawFrame(unsigned char* canvas, const Control& control, bool reportRows, bool* cancelled)
    {
        const GifImageDesc& image = gif_->Image;
        const Rect area = Clipped(image, width_, height_);
        if (area.Empty() || image.Width <= 0 || image.Height <= 0)
            return SkipPixels(gif_);
        const Palette palette = MakePalette(image.ColorMap ? image.ColorMap : gif_->SColorMap);
        line_.resize(std::size_t(image.Width));
        int lines = 0;
        int y = 0;
        for (int pass = 0; pass < (image.Interlace ? 4 : 1); ++pass) {
            const int start = image.Interlace ? kPassStart[pass] : 0;
            const int step = image.Interlace ? kPassStep[pass] : 1;
            for (y = start; y < image.Height; y += step) {
                if (DGifGetLine(gif_, line_.data(), image.Width) == GIF_ERROR)
                    return false;
                const int row = image.Top + y;
                if (row < area.bottom) {
                    unsigned char* out = canvas + std::size_t(row) * stride_;
                    for (int x = area.left; x < area.right; ++x) {
                        const int index = line_[std::size_t(x - image.Left)];
                        if (index != control.transparent)
                            std::memcpy(out + std::size_t(x) * 4, palette.bgra[index], 4);
                    }
                }
                if (++lines % kRowsPerReport == 0) {
                    if (reportRows && !image.Interlace)
                        sink_.Rows(std::min(row + 1, height_));
                    if (sink_.Cancelled()) {
                        *cancelled = true;
                        return true;
                    }
                }
            }
        }
        return true;
    }

    // What the frame leaves behind for the next one, by its disposal method.
    void SaveForDisposal(const unsigned char* canvas, const Control& control)
    {
        area_ = Clipped(gif_->Image, width_, height_);
        if (control.disposal != DISPOSE_PREVIOUS || area_.Empty())
            return;
        const std::size_t bytes = std::size_t(area_.right - area_.left) * 4;
        saved_.resize(bytes * std::size_t(area_.bottom - area_.top));
        for (int row = area_.top; row < area_.bottom; ++row)
            std::memcpy(saved_.data() + std::size_t(row - area_.top) * bytes,
                canvas + std::size_t(row) * stride_ + std::size_t(area_.left) * 4, bytes);
    }
    void Dispose(unsigned char* canvas, const Control& control)
    {
        if (area_.Empty() || (control.disposal != DISPOSE_BACKGROUND && control.disposal != DISPOSE_PREVIOUS))
            return;
        const std::size_t bytes = std::size_t(area_.right - area_.left) * 4;
        for (int row = area_.top; row < area_.bottom; ++row) {
            unsigned char* out = canvas + std::size_t(row) * stride_ + std::size_t(area_.left) * 4;
            // Browsers clear to transparent, not to the background colour the file names.
            if (control.disposal == DISPOSE_BACKGROUND)
                std::memset(out, 0, bytes);
            else
                std::memcpy(out, saved_.data() + std::size_t(row - area_.top) * bytes, bytes);
        }
    }

private:
    GifFileType* gif_;
    Sink& sink_;
    int width_;
    int height_;
    std::size_t stride_;
    std::vector<GifPixelType> line_;
    std::vector<unsigned char> saved_;
    Rect area_;
};

Gif Open(Reader* reader, int* error)
{
    return Gif(DGifOpen(reader, Read, error));
}

} // namespace

Outcome DecodeGif(const Input& input, Sink& sink)
{
    int error = 0;
    Reader surveyReader{input.data, input.size};
    const Gif surveyed = Open(&surveyReader, &error);
    if (!surveyed)
        return Failure(error);
    if (std::uint64_t(surveyed->SWidth) * std::uint64_t(surveyed->SHeight) * 4 > input.budget)
        return {Status::OutOfMemory, {}, {}, 0};
    const Survey survey = SurveyFile(surveyed.get());
    if (survey.frames == 0)
        return survey.error ? Failure(survey.error) : Failed("The GIF file has no picture");
    if (survey.width <= 0 || survey.height <= 0)
        return Failed("The GIF file has no picture");
    const std::uint64_t frameBytes = std::uint64_t(survey.width) * std::uint64_t(survey.height) * 4;
    if (frameBytes > input.budget)
        return {Status::OutOfMemory, {}, {}, 0};
    // No more frames than the budget holds: the animation ends with the last that fits.
    const int frames = int(std::min<std::uint64_t>(std::uint64_t(survey.frames), input.budget / frameBytes));

    Reader reader{input.data, input.size};
    const Gif gif = Open(&reader, &error);
    if (!gif)
        return Failure(error);
    Layout layout;
    layout.width = layout.naturalWidth = survey.width;
    layout.height = layout.naturalHeight = survey.height;
    layout.alpha = survey.alpha;
    // The extension counts the repeats after the first play, 0 for ever.
    layout.loops = frames == 1 ? 1 : survey.loopCount < 0 ? 1
        : survey.loopCount == 0                           ? 0
                                                          : survey.loopCount + 1;

    unsigned char* target = sink.Begin(layout);
    if (!target)
        return {Status::OutOfMemory, {}, {}, 0};
    // A still picture is drawn straight into the sink's pixels; an animation on a canvas of its
    // own, which the sink's copies of the frames leave as the file made it.
    std::vector<unsigned char> own;
    try {
        if (frames > 1)
            own.assign(std::size_t(frameBytes), 0);
    } catch (const std::bad_alloc&) {
        return {Status::OutOfMemory, {}, {}, 0};
    }
    unsigned char* canvas = frames > 1 ? own.data() : target;
    if (frames == 1)
        std::memset(canvas, 0, std::size_t(frameBytes));

    Decoder decoder(gif.get(), sink, survey.width, survey.height);
    Control control;
    int loopCount = -1;
    int done = 0;
    const auto endFrame = [&](bool last) {
        if (canvas != target)
            std::memcpy(target, canvas, std::size_t(frameBytes));
        sink.Rows(survey.height);
        target = sink.EndFrame(control.delayMs, last);
    };
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), &control, &loopCount))
                break;
            continue;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            break;
        ForgetSavedImages(gif.get());
        decoder.SaveForDisposal(canvas, control);
        bool cancelled = false;
        const bool read = decoder.DrawFrame(canvas, control, frames == 1, &cancelled);
        if (cancelled || sink.Cancelled())
            return {Status::Cancelled, {}, {}, 0};
        if (!read) {
            if (done == 0)
                return Failure(gif->Error);
            break; // the frame shows as far as it was read, and ends the animation
        }
        ++done;
        if (done == frames) {
            endFrame(true);
            return {};
        }
        endFrame(false);
        if (!target)
            return {}; // the sink holds no more frames
        decoder.Dispose(canvas, control);
        control = {};
    }
    // The file ended early, on a frame under way or between frames.
    if (done == 0)
        return Failure(gif->Error ? gif->Error : D_GIF_ERR_READ_FAILED);
    endFrame(true);
    return {};
}

} // namespace decoder
