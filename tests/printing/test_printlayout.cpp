#include "printing/PrintLayout.h"

#include "PixelsText.h"
#include "support/Check.h"

#include <optional>

using namespace printing;

namespace {

void PageRects()
{
    struct Case {
        const char* name;
        int pageWidth, pageHeight;
        Rect rect;
    };
    const Case cases[] = {
        {"A4 upright", 4760, 6779, Rect(49, 3, 217, 310)},
        {"A4 turned", 6779, 4760, Rect(3, 49, 310, 217)},
        {"square takes the landscape branch", 5000, 5000, Rect(3, 3, 310, 310)},
        // 2875 / 3565 x 310 is exactly 250 in extended precision (249 through a double).
        {"whole product", 2875, 3565, Rect(33, 3, 250, 310)},
        {"whole product turned", 3565, 2875, Rect(3, 33, 310, 250)},
        // Narrower than 1 : 310 would give a side of 0; it stays 1 pixel.
        {"thin upright", 10, 4000, Rect(157, 3, 1, 310)},
        {"thin turned", 4000, 10, Rect(3, 157, 310, 1)},
    };
    for (const Case& c : cases)
        check::Equal(PageRect(c.pageWidth, c.pageHeight), c.rect, c.name);
}

void ExtendedPrecisionDecides()
{
    // The quotient rounded to a double would lose the whole number.
    check::Equal(int(double(2875) / 3565 * 310), 249, "through a double");
    check::Equal(TruncQuotientTimes(2875, 3565, 310), 250, "extended");
}

void ThumbnailSizes()
{
    struct Case {
        const char* name;
        int pageWidth, pageHeight, printWidth, printHeight;
        Size size;
    };
    const Case cases[] = {
        {"fits: each side by its own page ratio", 4760, 6779, 4000, 3000, Size(182, 137)},
        {"fits turned", 6779, 4760, 4000, 3000, Size(182, 136)},
        // Equal to the page width is not strictly less: fitted along the longer side
        // (fitting would have given 217 x 137).
        {"width equal to page", 4760, 6779, 4760, 3000, Size(217, 136)},
        {"height equal to page", 4760, 6779, 1000, 6779, Size(45, 310)},
        {"too wide, wider than high", 4760, 6779, 6400, 4800, Size(217, 162)},
        // Closer to square than the page: the longer side fitted first would pass the rectangle
        // across it (310 x 310, 310 x 232), so the other side is fitted instead.
        {"too big, square: fitted by the width", 4760, 6779, 5000, 5000, Size(217, 217)},
        {"too big turned, 4 : 3: fitted by the height", 6779, 4760, 6400, 4800, Size(289, 217)},
        {"phone portrait 3 : 4: fitted by the width", 4760, 6779, 18750, 25000, Size(217, 289)},
        {"longer than the page, narrow: height first holds", 4760, 6779, 3000, 9000, Size(103, 310)},
        {"too big turned", 6779, 4760, 18750, 12500, Size(310, 206)},
        {"no picture", 4760, 6779, 0, 0, Size(0, 0)},
    };
    for (const Case& c : cases) {
        const Size rect = PageRect(c.pageWidth, c.pageHeight).size();
        check::Equal(ThumbnailSize(c.pageWidth, c.pageHeight, c.printWidth, c.printHeight, rect), c.size, c.name);
    }
}

void CentreOnRect()
{
    struct Case {
        const char* name;
        Size size;
        Rect rect;
        Point at;
    };
    const Case cases[] = {
        {"odd difference", Size(45, 34), Rect(49, 3, 217, 310), Point(135, 141)},
        // (217 - 310) div 2 is -46, not -47.
        {"wider than the rectangle", Size(310, 310), Rect(49, 3, 217, 310), Point(3, 3)},
        {"higher than the rectangle", Size(310, 232), Rect(3, 49, 310, 217), Point(3, 42)},
    };
    for (const Case& c : cases)
        check::Equal(CentreOn(c.size, c.rect), c.at, c.name);
}

void ScaledSizes()
{
    struct Case {
        const char* name;
        Size base;
        int k;
        std::optional<Size> size; // nullopt: refused
    };
    const Size upright(217, 310);
    const Case cases[] = {
        {"1/4 drops the remainder", Size(45, 34), -2, Size(11, 8)},
        {"1/2 drops the remainder", Size(45, 34), -1, Size(22, 17)},
        {"1", Size(45, 34), 0, Size(45, 34)},
        {"2", Size(45, 34), 1, Size(90, 68)},
        {"4", Size(45, 34), 2, Size(180, 136)},
        {"width equal to the side is accepted", Size(217, 10), 0, Size(217, 10)},
        {"height equal to the side is accepted", Size(10, 155), 1, Size(20, 310)},
        {"too wide", Size(91, 68), 2, std::nullopt},
        {"too high", Size(10, 156), 1, std::nullopt},
        {"1 refused when the base is wider", Size(310, 310), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Size> scaled = ScaledSize(c.base, c.k, upright);
        if (check::Equal(scaled.has_value(), c.size.has_value(), c.name) && scaled)
            check::Equal(*scaled, *c.size, c.name);
    }
}

void ReadBacks()
{
    struct Case {
        const char* name;
        Size thumbnail;
        int pageWidth, pageHeight;
        Size rect;
        Size size;
    };
    const Case cases[] = {
        {"slightly below the print size", Size(182, 137), 4760, 6779, Size(217, 310), Size(3992, 2995)},
        {"wider than the page", Size(310, 310), 4760, 6779, Size(217, 310), Size(6800, 6779)},
        {"whole rectangle is the page", Size(310, 217), 6779, 4760, Size(310, 217), Size(6779, 4760)},
        {"empty thumbnail", Size(0, 0), 4760, 6779, Size(217, 310), Size(0, 0)},
        // A 1-pixel side of a thin page reads back as the whole page.
        {"thin page", Size(1, 0), 10, 4000, Size(1, 310), Size(10, 0)},
        // The products are 32-bit: 310 x 7000000 wraps to -2124967296 before the division.
        {"product past 32 bits wraps", Size(310, 1), 7000000, 1, Size(310, 1), Size(-6854733, 1)},
    };
    for (const Case& c : cases)
        check::Equal(ReadBack(c.thumbnail, c.pageWidth, c.pageHeight, c.rect), c.size, c.name);
}

void DegeneratePagesStayDefined()
{
    // No printable area at all: nothing to divide by, and no value out of range.
    const Rect rect = PageRect(0, 0);
    check::Equal(rect.size(), Size(310, 1), "page rectangle");
    check::Equal(ThumbnailSize(0, 0, 0, 0, rect.size()), Size(0, 1), "thumbnail of nothing");
    check::Equal(ThumbnailSize(0, 0, 640, 0, rect.size()), Size(310, 0), "thumbnail of a line");
    check::Equal(ReadBack(Size(310, 1), 0, 0, rect.size()), Size(0, 0), "read back");
}

} // namespace

int main()
{
    PageRects();
    ExtendedPrecisionDecides();
    ThumbnailSizes();
    CentreOnRect();
    ScaledSizes();
    ReadBacks();
    DegeneratePagesStayDefined();
    return check::Finish();
}
