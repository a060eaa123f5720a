#pragma once

#include <QSize>

namespace viewer {

// The device pixels the main view can ever show of a picture of natural size in a panel of
// panel's size at the screen's pixel ratio: the fit in the panel (the largest the view reaches,
// by a selection or by the click zoom) times the ratio, rounded up, and no more than the
// picture has. 0 x 0 for a picture with a side of 0.
QSize ScreenNeedFor(QSize natural, QSize panel, double pixelRatio);

} // namespace viewer
