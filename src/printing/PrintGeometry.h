#pragma once

#include "printing/Pixels.h"

#include <optional>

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

// A length on paper, to the nearest tenth of a millimetre and the nearest hundredth of an inch
// (halves away from zero).
struct PaperLength {
    long long tenthsOfMillimetre = 0;
    long long hundredthsOfInch = 0;
};

// The length on paper of the given printer pixels at the printer's dots per inch; nothing when
// the printer tells no resolution (0 or below).
std::optional<PaperLength> PaperLengthOf(int pixels, int dotsPerInch);

} // namespace printing
