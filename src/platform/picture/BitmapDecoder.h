#pragma once

// Windows and OS/2 bitmap files decoded in full: 1, 2, 4 and 8 bits per pixel with a colour
// table (uncompressed or run-length encoded), 16, 24 and 32 bits per pixel (default layouts or
// colour masks, alpha where the header gives an alpha mask).

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace platform {

// The largest picture a bitmap may declare; beyond it loading fails with "Out of memory"
// before anything is allocated.
inline constexpr std::int64_t MaxBitmapPixels = std::int64_t{1} << 28;

// Decodes a whole bitmap file. An empty array gives a null image. Throws platform::Exception:
// "Bitmap image is not valid", "Stream read error" (cut short inside the headers or the pixels)
// or "Out of memory" (more than maxPixels declared, or the allocation failed).
QImage DecodeBitmap(const QByteArray& bytes, std::int64_t maxPixels = MaxBitmapPixels);

} // namespace platform
