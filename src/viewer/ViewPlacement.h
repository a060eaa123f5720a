#pragma once

#include "viewer/ViewGeometry.h"

namespace platform {
class TImage;
}

namespace viewer {

// The centring rule: Top first, then Left with the view's width after that move (which
// AutoSize may have changed).
void CentreInPanel(platform::TImage& view, int panelWidth, int panelHeight);

// Gives the view a new size, the longer side of its current size first.
void ResizeView(platform::TImage& view, ViewSize size);

} // namespace viewer
