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

namespace {

// numerator / denominator to the nearest whole number, halves away from zero; denominator > 0.
// An odd denominator never leaves an exact half, so its truncated half rounds alike.
long long RoundedQuotient(long long numerator, long long denominator)
{
    const long long half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

} // namespace

std::optional<PaperLength> PaperLengthOf(int pixels, int dotsPerInch)
{
    if (dotsPerInch <= 0)
        return std::nullopt;
    PaperLength length; // 25.4 mm to the inch
    length.tenthsOfMillimetre = RoundedQuotient(254LL * pixels, dotsPerInch);
    length.hundredthsOfInch = RoundedQuotient(100LL * pixels, dotsPerInch);
    return length;
}

} // namespace printing
