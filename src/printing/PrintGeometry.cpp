#include "printing/PrintGeometry.h"

#include <cstdint>

namespace printing {

namespace {

// A 32-bit product that wraps like the hardware's instead of overflowing.
int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace

PrintSize PrintSizeFor(int pictureWidth, int pictureHeight, int dpiX, int dpiY, int screenPpi)
{
    PrintSize size;
    size.height = Mul32(pictureHeight, dpiY) / screenPpi;
    size.width = Mul32(pictureWidth, dpiX) / screenPpi;
    return size;
}

QRect PrintRect(int pageWidth, int pageHeight, int width, int height)
{
    const int left = (pageWidth - width) / 2;
    const int top = (pageHeight - height) / 2;
    return QRect(left, top, width, height);
}

} // namespace printing
