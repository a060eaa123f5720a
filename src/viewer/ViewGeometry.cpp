#include "viewer/ViewGeometry.h"

#include "platform/controls/Image.h"

#include <limits>

namespace viewer {

// The results depend on x87 extended precision: a 921 x 690 picture fits a 614 wide panel
// as 614 x 459, because 690 / 921 rounded to a double is a hair below the exact ratio.
static_assert(std::numeric_limits<long double>::digits == 64, "needs 80-bit extended long double");

namespace {

using Real = long double;

bool IsLandscape(ViewSize size) { return size.width > size.height; }

// The ratio of the side set second to the side set first, formed in extended precision and
// stored as a double.
double SideRatio(bool landscape, ViewSize natural)
{
    return landscape ? static_cast<double>(static_cast<Real>(natural.height) / natural.width)
                     : static_cast<double>(static_cast<Real>(natural.width) / natural.height);
}

int Trunc(Real value) { return static_cast<int>(value); }

// Sets the longer side and derives the other from the picture's proportions.
ViewSize WithLongerSide(bool landscape, int longer, double ratio)
{
    const int other = Trunc(static_cast<Real>(longer) * static_cast<Real>(ratio));
    return landscape ? ViewSize{longer, other} : ViewSize{other, longer};
}

bool HasPicture(ViewSize natural) { return natural.width > 0 && natural.height > 0; }

} // namespace

int CentredOffset(int panelExtent, int viewExtent) { return (panelExtent - viewExtent) / 2; }

void CentreInPanel(platform::TImage& view, int panelWidth, int panelHeight)
{
    view.SetTop(CentredOffset(panelHeight, view.Height()));
    view.SetLeft(CentredOffset(panelWidth, view.Width()));
}

void ResizeView(platform::TImage& view, ViewSize size)
{
    if (view.Width() > view.Height()) {
        view.SetWidth(size.width);
        view.SetHeight(size.height);
    } else {
        view.SetHeight(size.height);
        view.SetWidth(size.width);
    }
}

std::optional<ViewSize> FitToPanel(ViewSize view, ViewSize natural, ViewSize panel)
{
    if (!HasPicture(natural))
        return std::nullopt;
    if (view.width <= panel.width && view.height <= panel.height)
        return std::nullopt;
    const bool landscape = IsLandscape(view);
    const double ratio = SideRatio(landscape, natural);
    return WithLongerSide(landscape, landscape ? panel.width : panel.height, ratio);
}

std::optional<ViewSize> ZoomStep(Zoom zoom, ViewSize view, ViewSize natural, ViewSize panel)
{
    if (!HasPicture(natural))
        return std::nullopt;
    const Real stepW = static_cast<Real>(panel.width) / 5;
    const Real stepH = static_cast<Real>(panel.height) / 5;
    const Real w = view.width;
    const Real h = view.height;
    const bool landscape = IsLandscape(view);

    if (zoom == Zoom::Enlarge) {
        if (view.width >= panel.width || view.height >= panel.height)
            return std::nullopt;
        const double ratio = SideRatio(landscape, natural);
        if (panel.width > w + stepW && panel.height > h + stepH)
            return WithLongerSide(landscape, landscape ? Trunc(w + stepW) : Trunc(h + stepH), ratio);
        return WithLongerSide(landscape, landscape ? panel.width : panel.height, ratio);
    }

    const double ratio = SideRatio(landscape, natural);
    if (stepW >= w - stepW || stepH >= h - stepH)
        return WithLongerSide(landscape, landscape ? Trunc(stepW) : Trunc(stepH), ratio);
    return WithLongerSide(landscape, landscape ? Trunc(w - stepW) : Trunc(h - stepH), ratio);
}

} // namespace viewer
