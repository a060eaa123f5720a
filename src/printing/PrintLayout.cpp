#include "printing/PrintLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace printing {

static_assert(std::numeric_limits<long double>::digits == 64, "the layout needs 80-bit extended reals");

namespace {

using Real = long double;

// Toward zero; values no 32-bit size can hold (only from pages or prints of size 0 or below)
// saturate, and 0 / 0 gives 0.
int Trunc(Real value)
{
    if (std::isnan(value))
        return 0;
    if (value >= Real(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= Real(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int Shift(int value, int k)
{
    if (k < 0)
        return value >> -k;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << k);
}

} // namespace

int Product32(int a, int b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) * b));
}

int TruncQuotientTimes(int a, int b, int c)
{
    const Real quotient = Real(a) / Real(b);
    return Trunc(quotient * Real(c));
}

int TruncProductQuotient(int a, int b, int c)
{
    return Trunc(Real(Product32(a, b)) / Real(c));
}

QRect PageRect(int pageWidth, int pageHeight)
{
    int left = PreviewOrigin, top = PreviewOrigin, width = PreviewSide, height = PreviewSide;
    if (pageHeight > pageWidth) {
        width = std::max(1, TruncQuotientTimes(pageWidth, pageHeight, height));
        left = (height - width) / 2 + PreviewOrigin;
    } else {
        height = std::max(1, TruncQuotientTimes(pageHeight, pageWidth, width));
        top = (width - height) / 2 + PreviewOrigin;
    }
    return QRect(left, top, width, height);
}

QSize ThumbnailSize(int pageWidth, int pageHeight, int printWidth, int printHeight, QSize pageRect)
{
    if (printWidth < pageWidth && printHeight < pageHeight)
        return QSize(TruncQuotientTimes(printWidth, pageWidth, pageRect.width()),
                     TruncQuotientTimes(printHeight, pageHeight, pageRect.height()));
    if (printWidth > printHeight) {
        const int width = pageRect.width();
        return QSize(width, TruncProductQuotient(width, printHeight, printWidth));
    }
    const int height = pageRect.height();
    return QSize(TruncProductQuotient(height, printWidth, printHeight), height);
}

QPoint CentreOn(QSize size, const QRect& rect)
{
    return QPoint((rect.width() - size.width()) / 2 + rect.left(), (rect.height() - size.height()) / 2 + rect.top());
}

std::optional<QSize> ScaledSize(QSize base, int k, QSize pageRect)
{
    const int width = Shift(base.width(), k);
    const int height = Shift(base.height(), k);
    if (height > pageRect.height() || width > pageRect.width())
        return std::nullopt;
    return QSize(width, height);
}

QSize ReadBack(QSize thumbnail, int pageWidth, int pageHeight, QSize pageRect)
{
    return QSize(TruncProductQuotient(thumbnail.width(), pageWidth, pageRect.width()),
                 TruncProductQuotient(thumbnail.height(), pageHeight, pageRect.height()));
}

} // namespace printing
