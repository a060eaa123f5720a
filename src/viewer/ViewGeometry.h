#pragma once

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

enum class Zoom { Enlarge, Shrink };

// One click-zoom step, by a fifth of the panel along the view's longer side, or nullopt when
// nothing changes: an enlarge of a view that reaches the panel in either dimension, or a
// picture with a side of 0.
std::optional<ViewSize> ZoomStep(Zoom zoom, ViewSize view, ViewSize natural, ViewSize panel);

} // namespace viewer
