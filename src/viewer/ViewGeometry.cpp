#include "viewer/ViewGeometry.h"

#include "platform/numeric/Real.h"

namespace viewer {

// The results depend on x87 extended precision: a 921 x 690 picture fits a 614 wide panel
// as 614 x 459, because 690 / 921 rounded to a double is a hair below the exact ratio.
namespace {

using numeric::Real;
using numeric::ToDouble;
using numeric::Trunc;

bool IsLandscape(ViewSize size) { return size.width > size.height; }

// The ratio of the side set second to the side set first, formed in extended precision and
// stored as a double.
double SideRatio(bool landscape, ViewSize natural)
{
    return landscape ? ToDouble(Real(natural.height) / Real(natural.width))
                     : ToDouble(Real(natural.width) / Real(natural.height));
}

// Sets the longer side and derives the other from the picture's proportions.
ViewSize WithLongerSide(bool landscape, int longer, double ratio)
{
    const int other = Trunc(Real(longer) * Real(ratio));
    return landscape ? ViewSize{longer, other} : ViewSize{other, longer};
}

bool HasPicture(ViewSize natural) { return natural.width > 0 && natural.height > 0; }

} // namespace

int CentredOffset(int panelExtent, int viewExtent) { return (panelExtent - viewExtent) / 2; }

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

ViewSize FitSize(ViewSize natural, ViewSize panel)
{
    if (!HasPicture(natural))
        return {0, 0};
    const bool landscape = IsLandscape(natural);
    return WithLongerSide(landscape, landscape ? panel.width : panel.height, SideRatio(landscape, natural));
}

std::optional<ViewSize> ZoomStep(Zoom zoom, ViewSize view, ViewSize natural, ViewSize panel)
{
    if (!HasPicture(natural))
        return std::nullopt;
    const Real stepW = Real(panel.width) / Real(5);
    const Real stepH = Real(panel.height) / Real(5);
    const Real w(view.width);
    const Real h(view.height);
    const bool landscape = IsLandscape(view);

    if (zoom == Zoom::Enlarge) {
        if (view.width >= panel.width || view.height >= panel.height)
            return std::nullopt;
        const double ratio = SideRatio(landscape, natural);
        if (Real(panel.width) > w + stepW && Real(panel.height) > h + stepH)
            return WithLongerSide(landscape, landscape ? Trunc(w + stepW) : Trunc(h + stepH), ratio);
        return WithLongerSide(landscape, landscape ? panel.width : panel.height, ratio);
    }

    const double ratio = SideRatio(landscape, natural);
    if (stepW >= w - stepW || stepH >= h - stepH)
        return WithLongerSide(landscape, landscape ? Trunc(stepW) : Trunc(stepH), ratio);
    return WithLongerSide(landscape, landscape ? Trunc(w - stepW) : Trunc(h - stepH), ratio);
}

} // namespace viewer
