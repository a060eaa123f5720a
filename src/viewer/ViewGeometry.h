#pragma once

#include "platform/numeric/Real.h"

#include <optional>

namespace viewer {

struct ViewSize {
    int width = 0;
    int height = 0;
    bool operator==(const ViewSize&) const = default;
};

// (panel - view) div 2: signed, truncating toward zero, so a larger view shows its middle.
int CentredOffset(int panelExtent, int viewExtent);

// The size a new selection's view is fitted to, or nullopt when the view is not larger than
// the panel in either dimension or the picture has a side of 0. Landscape views (wider than
// high) get the panel's width, the others its height; the other side follows the picture.
std::optional<ViewSize> FitToPanel(ViewSize view, ViewSize natural, ViewSize panel);

// The size the fit gives a picture whatever its size: the largest the view reaches in the panel,
// at a selection or by the click zoom. {0, 0} for a picture with a side of 0.
ViewSize FitSize(ViewSize natural, ViewSize panel);

// The size that shows the whole picture inside the panel, both sides within it, for a picture
// larger than the panel in either dimension; nullopt for one that fits at its natural size or
// has a side of 0. The side that limits is set to the panel's, the other follows the picture.
std::optional<ViewSize> FitWhole(ViewSize natural, ViewSize panel);

enum class Zoom { Enlarge,
    Shrink };

// One click-zoom step, by a fifth of the panel along the view's longer side, or nullopt when
// nothing changes: an enlarge of a view that reaches the panel in either dimension, or a
// picture with a side of 0.
std::optional<ViewSize> ZoomStep(Zoom zoom, ViewSize view, ViewSize natural, ViewSize panel);

// The free zoom of the wheel, the zoom keys and the drag, in device pixels of the panel: the
// picture's device pixels per picture pixel and where its top-left corner lies.
struct Zoomed {
    numeric::Real scale;
    numeric::Real x;
    numeric::Real y;
};

// The scales the free zoom may take: from the click zoom's smallest size (or 1:1 when that is
// larger) up to 16 device pixels per picture pixel (or the smallest, when that is larger).
struct ScaleRange {
    numeric::Real smallest;
    numeric::Real largest;
};
ScaleRange FreeZoomRange(ViewSize natural, ViewSize panel, numeric::Real pixelRatio);

// The free zoom that shows a view of these bounds (panel pixels) as it is.
Zoomed ZoomedFromBounds(int left, int top, ViewSize view, ViewSize natural, numeric::Real pixelRatio);

// The picture's place in the panel (device pixels): a side smaller than the panel is centred,
// a larger one cannot leave the panel empty on either side.
Zoomed Confined(Zoomed view, ViewSize natural, ViewSize panelDevice);

// The scale times factor, held within range, around the anchor (device pixels of the panel): the
// picture point under the anchor stays under it, unless the confinement moves it.
Zoomed ZoomAround(Zoomed view, numeric::Real factor, numeric::Real anchorX, numeric::Real anchorY,
    ScaleRange range, ViewSize natural, ViewSize panelDevice);

// The picture at scale, the point under the anchor kept there unless the confinement moves it.
Zoomed ZoomedTo(Zoomed view, numeric::Real scale, numeric::Real anchorX, numeric::Real anchorY, ViewSize natural,
    ViewSize panelDevice);

// The wheel's factor for an angle delta (120 to a notch): 1.25 a notch, in proportion between.
numeric::Real WheelFactor(int angleDelta);

struct DeviceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DeviceRect&) const = default;
};
// Where the picture is drawn, in whole device pixels of the panel.
DeviceRect Placed(Zoomed view, ViewSize natural);

// The view's size in panel pixels at that zoom (what the click zoom steps from).
ViewSize BoundsSize(Zoomed view, ViewSize natural, numeric::Real pixelRatio);

} // namespace viewer
