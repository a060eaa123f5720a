#pragma once

#include "printing/Pixels.h"

namespace printing {

struct PrintSize {
    int width = 0;
    int height = 0;
};

// The picture's size on paper at scale "1", in printer pixels: its natural size in screen
// pixels times the printer's dots per inch along each axis, div the screen's pixels per inch.
// The products are 32-bit products.
PrintSize PrintSizeFor(int pictureWidth, int pictureHeight, int dpiX, int dpiY, int screenPpi);

// The print rectangle, centred on a printable area of pageWidth x pageHeight printer pixels
// whose origin is its top-left corner. Coordinates may be negative or pass the page: nothing
// is clamped.
Rect PrintRect(int pageWidth, int pageHeight, int width, int height);

} // namespace printing
