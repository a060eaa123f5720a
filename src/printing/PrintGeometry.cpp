/*
 * Works out how large a picture prints and where it lands on the page, in whole printer pixels.
 */
#include "printing/PrintGeometry.h"

#include "printing/PrintLayout.h"

namespace printing {

PrintSize PrintSizeFor(int pictureWidth, int pictureHeight, int dpiX, int dpiY, int screenPpi)
{
    PrintSize size;
    // Multiplied before dividing to keep the fraction: 100 pixels at 600 dpi and 96 ppi give 625,
    // not 600. screenPpi must not be 0.
    size.height = Product32(pictureHeight, dpiY) / screenPpi;
    size.width = Product32(pictureWidth, dpiX) / screenPpi;
    return size;
}

Rect PrintRect(int pageWidth, int pageHeight, int width, int height)
{
    const int left = (pageWidth - width) / 2;
    const int top = (pageHeight - height) / 2;
    return Rect(left, top, width, height);
}

} // namespace printing
