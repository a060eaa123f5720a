#include "viewer/ViewGeometry.h"

#include "platform/numeric/Real.h"

#include <cmath>
#include <cstdint>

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

std::optional<ViewSize> FitWhole(ViewSize natural, ViewSize panel)
{
    if (!HasPicture(natural) || (natural.width <= panel.width && natural.height <= panel.height))
        return std::nullopt;
    // Relatively wider than the panel: the width limits; compared in integers, exactly.
    const bool byWidth = std::int64_t(natural.width) * panel.height >= std::int64_t(natural.height) * panel.width;
    return WithLongerSide(byWidth, byWidth ? panel.width : panel.height, SideRatio(byWidth, natural));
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

namespace {

using numeric::Real;

Real Floor(Real value)
{
    const Real t(Trunc(value));
    return t > value ? t - Real(1) : t;
}

Real Round(Real value) { return Floor(value + Real(0.5)); }

// The origin along one side: centred when the picture is smaller than the panel, else kept
// between the panel's far edge less the picture and 0.
Real ConfinedOrigin(Real origin, Real extent, int panel)
{
    const Real room = Real(panel) - extent;
    if (room >= Real(0))
        return room / Real(2);
    if (origin < room)
        return room;
    if (origin > Real(0))
        return Real(0);
    return origin;
}

} // namespace

ScaleRange FreeZoomRange(ViewSize natural, ViewSize panel, Real pixelRatio)
{
    if (!HasPicture(natural))
        return {Real(1), Real(1)};
    // The shrink's minimum depends on nothing but the panel and the picture's proportions.
    const bool landscape = IsLandscape(natural);
    const Real step = landscape ? Real(panel.width) / Real(5) : Real(panel.height) / Real(5);
    Real low = Real(Trunc(step)) * pixelRatio / Real(landscape ? natural.width : natural.height);
    if (low > Real(1))
        low = Real(1);
    const Real high(16);
    return {low, high > low ? high : low};
}

Zoomed ZoomedFromBounds(int left, int top, ViewSize view, ViewSize natural, Real pixelRatio)
{
    const bool landscape = IsLandscape(natural);
    const Real scale = landscape ? Real(view.width) * pixelRatio / Real(natural.width)
                                 : Real(view.height) * pixelRatio / Real(natural.height);
    return {scale, Real(left) * pixelRatio, Real(top) * pixelRatio};
}

Zoomed Confined(Zoomed view, ViewSize natural, ViewSize panelDevice)
{
    return {view.scale, ConfinedOrigin(view.x, Real(natural.width) * view.scale, panelDevice.width),
        ConfinedOrigin(view.y, Real(natural.height) * view.scale, panelDevice.height)};
}

Zoomed ZoomAround(Zoomed view, Real factor, Real anchorX, Real anchorY, ScaleRange range, ViewSize natural,
    ViewSize panelDevice)
{
    Real scale = view.scale * factor;
    if (scale < range.smallest)
        scale = range.smallest;
    if (scale > range.largest)
        scale = range.largest;
    return ZoomedTo(view, scale, anchorX, anchorY, natural, panelDevice);
}

Zoomed ZoomedTo(Zoomed view, Real scale, Real anchorX, Real anchorY, ViewSize natural, ViewSize panelDevice)
{
    // A view with no extent (a fit that truncated a side to 0) has no point under the anchor.
    if (!(view.scale > Real(0)))
        return Confined({scale, anchorX, anchorY}, natural, panelDevice);
    const Real grown = scale / view.scale;
    const Zoomed zoomed{scale, anchorX - (anchorX - view.x) * grown, anchorY - (anchorY - view.y) * grown};
    return Confined(zoomed, natural, panelDevice);
}

Real WheelFactor(int angleDelta) { return Real(std::pow(1.25, angleDelta / 120.0)); }

DeviceRect Placed(Zoomed view, ViewSize natural)
{
    return {Trunc(Floor(view.x)), Trunc(Floor(view.y)), Trunc(Round(Real(natural.width) * view.scale)),
        Trunc(Round(Real(natural.height) * view.scale))};
}

ViewSize BoundsSize(Zoomed view, ViewSize natural, Real pixelRatio)
{
    // As the click zoom sizes a view: the longer side, then the other from the proportions.
    if (!HasPicture(natural))
        return {0, 0};
    const bool landscape = IsLandscape(natural);
    const Real longer(landscape ? natural.width : natural.height);
    return WithLongerSide(landscape, Trunc(Round(longer * view.scale / pixelRatio)), SideRatio(landscape, natural));
}

} // namespace viewer
