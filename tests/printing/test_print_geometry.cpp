/*
 * Checks the print arithmetic against tables of worked cases: picture pixels to printer pixels, a
 * print centred on its page, and printer pixels to lengths on paper. Each table is walked in a
 * loop that hands the row's name to the check, so a failure points to its row. The three functions
 * share no data of their own, and main ends with what check::Finish returns.
 */
#include "printing/PrintGeometry.h"

#include "PixelsText.h"
#include "support/Check.h"

using printing::PrintRect;
using printing::PrintSizeFor;
using printing::Size;

namespace {

void PrintSizes()
{
    struct Case {
        const char* name;
        int pictureWidth, pictureHeight, dpiX, dpiY, ppi;
        Size size;
    };
    // Each side is pixels * dpi / ppi in whole numbers, the fraction dropped: 333 * 600 / 96 is
    // 2081.25, so 2081. In the last row 2000000 * 1200 wraps to -1894967296, and dividing that by
    // 96 gives -19739242.
    const Case cases[] = {
        {"640x480 at 600 dpi", 640, 480, 600, 600, 96, Size(4000, 3000)},
        {"1024x768", 1024, 768, 600, 600, 96, Size(6400, 4800)},
        {"width across, height down", 640, 480, 600, 300, 96, Size(4000, 1500)},
        {"120 ppi screen", 640, 480, 600, 600, 120, Size(3200, 2400)},
        {"truncates", 333, 251, 600, 600, 96, Size(2081, 1568)},
        {"no picture", 0, 0, 600, 600, 96, Size(0, 0)},
        // Products past 32 bits wrap like the hardware's; such pictures are outside the design
        // but must not be undefined.
        {"32-bit product", 2000000, 1, 1200, 1200, 96, Size(-19739242, 12)},
    };
    for (const Case& c : cases) {
        const printing::PrintSize size = PrintSizeFor(c.pictureWidth, c.pictureHeight, c.dpiX, c.dpiY, c.ppi);
        check::Equal(Size(size.width, size.height), c.size, c.name);
    }
}

void PrintRects()
{
    struct Case {
        const char* name;
        Size page, print;
        int left, top, right, bottom;
    };
    // The margin is (page - print) / 2, cut toward zero: (4760 - 987) / 2 gives 1886, and (100 -
    // 103) / 2 gives -1, not -2. The far edge is the margin plus the print's own size.
    const Case cases[] = {
        {"640x480 at 1", Size(4760, 6779), Size(3992, 2995), 384, 1892, 4376, 4887},
        {"640x480 at 1/2", Size(4760, 6779), Size(1996, 1487), 1382, 2646, 3378, 4133},
        {"odd difference", Size(4760, 6779), Size(987, 743), 1886, 3018, 2873, 3761},
        {"full width", Size(4760, 6779), Size(4760, 3542), 0, 1618, 4760, 5160},
        {"taller than page", Size(6779, 4760), Size(6779, 5089), 0, -164, 6779, 4925},
        {"wider than page", Size(4760, 6779), Size(6800, 6779), -1020, 0, 5780, 6779},
        {"odd negative halves toward zero", Size(100, 100), Size(103, 100), -1, 0, 102, 100},
        {"empty picture", Size(4760, 6779), Size(0, 0), 2380, 3389, 2380, 3389},
    };
    for (const Case& c : cases) {
        const printing::Rect rect = PrintRect(c.page.width(), c.page.height(), c.print.width(), c.print.height());
        // The table lists edges, while Rect takes a width and a height.
        check::Equal(rect, printing::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top), c.name);
    }
}

void PaperLengths()
{
    struct Case {
        const char* name;
        int pixels, dpi;
        long long tenthsOfMillimetre, hundredthsOfInch;
    };
    const Case cases[] = {
        // 41.783 mm; 1.645 inches, an exact half, goes up.
        {"600 dpi, half an hundredth", 987, 600, 418, 165},
        {"300 dpi", 3992, 300, 3380, 1331},
        {"one inch", 600, 600, 254, 100},
        // 1 / 3 inch is 8.4667 mm and 2 / 3 inch 16.933 mm: an odd resolution rounds both ways.
        {"odd resolution, down", 1, 3, 85, 33},
        {"odd resolution, up", 2, 3, 169, 67},
        {"nothing", 0, 600, 0, 0},
        {"below zero rounds away from zero", -987, 600, -418, -165},
        {"largest size", 2147483647, 1, 545460846338LL, 214748364700LL},
    };
    for (const Case& c : cases) {
        const std::optional<printing::PaperLength> length = printing::PaperLengthOf(c.pixels, c.dpi);
        // A missing length fails this row only; going on would read an empty optional.
        if (!check::True(length.has_value(), c.name))
            continue;
        check::Equal(length->tenthsOfMillimetre, c.tenthsOfMillimetre, c.name);
        check::Equal(length->hundredthsOfInch, c.hundredthsOfInch, c.name);
    }
    // A resolution of zero or below gives no length at all, not a length of zero.
    check::True(!printing::PaperLengthOf(987, 0), "no resolution");
    check::True(!printing::PaperLengthOf(987, -600), "resolution below zero");
}

} // namespace

int main()
{
    PrintSizes();
    PrintRects();
    PaperLengths();
    return check::Finish();
}
