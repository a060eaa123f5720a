#pragma once

#include "printing/Pixels.h"

#include <optional>

// The print layout dialog's arithmetic, in screen pixels for the preview and printer pixels for
// the page and print sizes. Quotients and the products that follow them are rounded in 80-bit
// extended precision, then truncated toward zero.
namespace printing {

// The square the page rectangle is laid in: 310 x 310 with its corner at (3, 3).
constexpr int PreviewSide = 310;
constexpr int PreviewOrigin = 3;

// a x b in 32-bit integer arithmetic, wrapping past its range as the hardware does.
int Product32(int a, int b);

// Trunc((a / b) x c).
int TruncQuotientTimes(int a, int b, int c);
// Trunc(a x b / c), a x b being a 32-bit integer product (it wraps past the 32-bit range).
int TruncProductQuotient(int a, int b, int c);

// The page rectangle: the page's proportions, long side 310, centred in the preview square.
// A side never drops below 1 pixel, so a page narrower than 1 : 310 still reads back.
Rect PageRect(int pageWidth, int pageHeight);

// The thumbnail at scale "1" on the page rectangle of the given size: each side by its own page
// ratio when the print fits the page, else the picture's proportions fitted into the rectangle.
Size ThumbnailSize(int pageWidth, int pageHeight, int printWidth, int printHeight, Size pageRect);

// Top-left corner of size centred on rect (div truncates toward zero, also below zero).
Point CentreOn(Size size, const Rect& rect);

// Whether the thumbnail for scale 2^k, taken from the base size, fits the page rectangle (a side
// equal to the rectangle's fits). The dialog disables every scale refused here, and its scale
// handler applies only what is accepted, so the two cannot disagree.
bool ScaleAccepted(Size base, int k, Size pageRect);

// The thumbnail for scale 2^k, always from the base size; nothing when the scale is refused.
std::optional<Size> ScaledSize(Size base, int k, Size pageRect);

// The print size in printer pixels that a thumbnail stands for.
Size ReadBack(Size thumbnail, int pageWidth, int pageHeight, Size pageRect);

} // namespace printing
