/*
 * Computes in whole pixels where the page and the picture lie in the print preview, and converts a
 * preview size back to printer pixels. PageRect comes first; its size then limits the thumbnail
 * and its rescaling, and serves as the divisor in ReadBack. Fractions are cut off, so a trip to
 * the preview and back can lose some printer pixels.
 */
#include "printing/PrintLayout.h"

#include "platform/numeric/Real.h"

#include <algorithm>
#include <cstdint>

namespace printing {

namespace {

using numeric::Real;
// Values no 32-bit size can hold (only from pages or prints of size 0 or below) saturate, and
// 0 / 0 gives 0.
using numeric::Trunc;

// A negative k halves, dropping the remainder: 105 with k -2 gives 26. Left shifts go through
// unsigned so that an overflow wraps instead of being undefined.
int Shift(int value, int k)
{
    if (k < 0)
        return value >> -k;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << k);
}

} // namespace

// Multiplies in 64 bits and keeps the low 32, so 50000 * 50000 gives -1794967296.
int Product32(int a, int b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) * b));
}

// Divides before multiplying, so no 32-bit product can wrap here, unlike in TruncProductQuotient.
int TruncQuotientTimes(int a, int b, int c)
{
    const Real quotient = Real(a) / Real(b);
    return Trunc(quotient * Real(c));
}

int TruncProductQuotient(int a, int b, int c)
{
    return Trunc(Real(Product32(a, b)) / Real(c));
}

Rect PageRect(int pageWidth, int pageHeight)
{
    int left = PreviewOrigin, top = PreviewOrigin, width = PreviewSide, height = PreviewSide;
    if (pageHeight > pageWidth) {
        // The longer side fills the preview and the other follows in proportion. At least 1 pixel
        // is kept, as ReadBack divides by this size.
        width = std::max(1, TruncQuotientTimes(pageWidth, pageHeight, height));
        left = (height - width) / 2 + PreviewOrigin;
    } else {
        height = std::max(1, TruncQuotientTimes(pageHeight, pageWidth, width));
        top = (width - height) / 2 + PreviewOrigin;
    }
    return Rect(left, top, width, height);
}

Size ThumbnailSize(int pageWidth, int pageHeight, int printWidth, int printHeight, Size pageRect)
{
    // A print smaller than the page both ways keeps its true proportion: 1000 x 500 on a 2000 x
    // 4000 page with a 150 x 300 rectangle gives 75 x 37.
    if (printWidth < pageWidth && printHeight < pageHeight)
        return Size(TruncQuotientTimes(printWidth, pageWidth, pageRect.width()),
            TruncQuotientTimes(printHeight, pageHeight, pageRect.height()));
    // The longer side first; when the other one then comes out past the rectangle, that one is
    // fitted instead, so the picture never leaves the page.
    if (printWidth > printHeight) {
        const int width = pageRect.width();
        const int height = TruncProductQuotient(width, printHeight, printWidth);
        // For a 4000 x 3000 print in a 300 x 150 rectangle, full width would need a height of 225,
        // so the height is held at 150 and the width becomes 200.
        if (height > pageRect.height())
            return Size(TruncProductQuotient(pageRect.height(), printWidth, printHeight), pageRect.height());
        return Size(width, height);
    }
    // Square prints come here too: in a 150 x 300 rectangle the width would be 300, so the result
    // is 150 x 150.
    const int height = pageRect.height();
    const int width = TruncProductQuotient(height, printWidth, printHeight);
    if (width > pageRect.width())
        return Size(pageRect.width(), TruncProductQuotient(pageRect.width(), printHeight, printWidth));
    return Size(width, height);
}

Point CentreOn(Size size, const Rect& rect)
{
    return Point((rect.width() - size.width()) / 2 + rect.left(), (rect.height() - size.height()) / 2 + rect.top());
}

bool ScaleAccepted(Size base, int k, Size pageRect)
{
    // Both sides must fit, and touching the edge still counts as fitting.
    return Shift(base.height(), k) <= pageRect.height() && Shift(base.width(), k) <= pageRect.width();
}

std::optional<Size> ScaledSize(Size base, int k, Size pageRect)
{
    if (!ScaleAccepted(base, k, pageRect))
        return std::nullopt;
    return Size(Shift(base.width(), k), Shift(base.height(), k));
}

Size ReadBack(Size thumbnail, int pageWidth, int pageHeight, Size pageRect)
{
    return Size(TruncProductQuotient(thumbnail.width(), pageWidth, pageRect.width()),
        TruncProductQuotient(thumbnail.height(), pageHeight, pageRect.height()));
}

} // namespace printing
