/*
 * Turns a plain description of an animation into the bytes of a GIF, held in memory. Encode sends
 * the screen, the colours, the loop extension and each frame to giflib in file order, and giflib
 * hands its output to Write, which appends it to the QByteArray that Encode returns. Full, Patch
 * and Still fill in common descriptions, and WithScreen edits bytes that are already encoded. An
 * encoder call that reports an error ends the test program through qFatal, so a caller gets back a
 * finished file.
 */
#pragma once

// GIF files made with giflib's own encoder: a screen, its colours, a loop count and frames with
// their graphic control; for the adapter's tests and its fuzzer's seeds.

#include <QByteArray>
#include <QColor>

#include <gif_lib.h>

#include <functional>
#include <utility>
#include <vector>

namespace glimora_test {

inline constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
inline constexpr QRgb kYellow = 0xFFFFFF00, kCyan = 0xFF00FFFF, kClear = 0;

// Left and top place the frame on the screen, while pixel is called with coordinates counted from
// the frame's own corner.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int fill = 0; // every pixel's index, unless pixel says otherwise
    std::function<int(int x, int y)> pixel;
    bool interlace = false;
    // Left empty, the frame draws from the Gif's global colours.
    std::vector<QRgb> colours; // a local colour map
    bool control = true; // a graphic control extension before it
    int delay = 0; // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

struct Gif {
    int width = 4, height = 4;
    // Index 0 is red, 1 green, 2 blue and 3 white; a frame's fill and pixel results are these
    // indices.
    std::vector<QRgb> colours{kRed, kGreen, kBlue, kWhite};
    int loopCount = -1; // no NETSCAPE2.0 extension
    std::vector<Frame> frames;
};

// giflib takes colour maps whose size is a power of two, so the size doubles from 2 until the
// colours fit and the rest stays black: five colours give a map of eight. The caller frees the
// result.
inline ColorMapObject* Map(const std::vector<QRgb>& colours)
{
    int size = 2;
    while (size < int(colours.size()))
        size *= 2;
    std::vector<GifColorType> entries(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        entries[i] = {GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])), GifByteType(qBlue(colours[i]))};
    return GifMakeMapObject(size, entries.data());
}

// giflib takes a returned count equal to length as success. UserData is the byte array given to
// EGifOpen.
inline int Write(GifFileType* gif, const GifByteType* bytes, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

inline QByteArray Encode(const Gif& made)
{
    QByteArray file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Write, &error);
    if (!gif)
        qFatal("giflib could not start a file: %s", GifErrorString(error));
    // The version goes out with the screen descriptor, so it has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = Map(made.colours);
    bool ok = EGifPutScreenDesc(gif, made.width, made.height, 8, 0, global) == GIF_OK;
    // giflib keeps its own copy of the map, so this one can go at once.
    GifFreeMapObject(global);
    if (made.loopCount >= 0) {
        // The sub-block's number, 1, then the count with its low byte first: 300 is written as 1,
        // 44, 1.
        const GifByteType loops[3] = {1, GifByteType(made.loopCount & 0xFF), GifByteType(made.loopCount >> 8)};
        ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loops) == GIF_OK
            && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const Frame& frame : made.frames) {
        if (frame.control) {
            GraphicsControlBlock gcb{frame.disposal, false, frame.delay, frame.transparent};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&gcb, extension);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        }
        ColorMapObject* local = frame.colours.empty() ? nullptr : Map(frame.colours);
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local) == GIF_OK;
        // Frees nothing when the frame has no colours of its own, since giflib accepts null here.
        GifFreeMapObject(local);
        std::vector<int> order;
        if (frame.interlace) {
            // giflib writes lines in the order it gets them, so the four interlace passes are laid
            // out here. Eleven rows go out as 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < frame.height; y += step)
                    order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        std::vector<GifPixelType> line(std::size_t(frame.width));
        for (const int y : order) {
            for (int x = 0; x < frame.width; ++x)
                line[std::size_t(x)] = GifPixelType(frame.pixel ? frame.pixel(x, y) : frame.fill);
            ok = ok && EGifPutLine(gif, line.data(), frame.width) == GIF_OK;
        }
    }
    // Closing stands first in the condition so that it runs even after an earlier failure; it also
    // writes the trailer byte, without which the file is incomplete.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        qFatal("giflib could not write the test file: %s", GifErrorString(error));
    return file;
}

// The file with the logical screen's size replaced: frames may then reach beyond it.
inline QByteArray WithScreen(QByteArray file, int width, int height)
{
    // Width and height follow the six signature bytes, each as two bytes with the low one first.
    file[6] = char(width & 0xFF);
    file[7] = char(width >> 8);
    file[8] = char(height & 0xFF);
    file[9] = char(height >> 8);
    return file;
}

// Covers the whole of a Gif left at its default 4 x 4 size.
inline Frame Full(int fill, int delay = 0, int disposal = DISPOSAL_UNSPECIFIED)
{
    Frame frame;
    frame.width = frame.height = 4;
    frame.fill = fill;
    frame.delay = delay;
    frame.disposal = disposal;
    return frame;
}

inline Frame Patch(int left, int top, int size, int fill, int delay, int disposal)
{
    Frame frame = Full(fill, delay, disposal);
    frame.left = left;
    frame.top = top;
    frame.width = frame.height = size;
    return frame;
}

// One frame over the whole screen, each pixel's index given by pixel.
inline Gif Still(int width, int height, std::function<int(int x, int y)> pixel)
{
    Gif gif;
    gif.width = width;
    gif.height = height;
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.pixel = std::move(pixel);
    gif.frames = {frame};
    return gif;
}

} // namespace glimora_test
