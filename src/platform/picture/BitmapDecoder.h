#pragma once

// Windows and OS/2 bitmap files decoded in full: 1, 2, 4 and 8 bits per pixel with a colour
// table (uncompressed or run-length encoded), 16, 24 and 32 bits per pixel (default layouts or
// colour masks, alpha where the header gives an alpha mask).

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

namespace colour {
class Destination;
} // namespace colour

// The largest picture a bitmap may declare; beyond it loading fails with "Out of memory"
// before anything is allocated.
inline constexpr std::int64_t MaxBitmapPixels = std::int64_t{1} << 28;

// Decodes a whole bitmap file into a pixel buffer (see PixelBuffer.h). An empty array gives a
// null image. Throws platform::Exception: "Bitmap image is not valid", "Stream read error" (cut
// short inside the headers or the pixels) or "Out of memory" (more than maxPixels declared, or
// the pixel buffer cannot be had).
// The pixels are converted from the colour space the header declares to destination (null: sRGB;
// see ColourProfile.h).
QImage DecodeBitmap(const QByteArray& bytes, std::int64_t maxPixels = MaxBitmapPixels,
    const colour::Destination* destination = nullptr);

// Checks the headers at the start of a bitmap file (the whole file when whole is set) and returns
// the bytes its pixels will take; nullopt when more bytes are needed. Throws as DecodeBitmap would
// for a fault in the headers or a size beyond maxPixels.
std::optional<std::size_t> ProbeBitmap(const QByteArray& prefix, bool whole, std::int64_t maxPixels = MaxBitmapPixels);

// Reads up to size bytes of a file at offset into into: 0 past its end; throws on an error.
// Called from two threads at once.
using ReadAt = std::function<qsizetype(char* into, qsizetype size, qint64 offset)>;

// Decodes an uncompressed bitmap as it is read: head holds the file's first bytes (its headers
// whole), readAt reads the file, fileSize is the file's size. The rows go through small buffers
// into the pixels; the file is never held whole. nullopt (nothing read) for a run-length bitmap
// or an empty head; throws as DecodeBitmap, or what readAt throws.
std::optional<QImage> DecodeBitmapStream(const QByteArray& head, qint64 fileSize, const ReadAt& readAt,
    const colour::Destination* destination = nullptr);

} // namespace platform
