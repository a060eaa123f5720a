/*
 * Finds how many device pixels a picture fitted to the panel needs, capped at its natural size on
 * each axis.
 */
#include "viewer/ScreenNeed.h"

#include "viewer/ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace viewer {

QSize ScreenNeedFor(QSize natural, QSize panel, double pixelRatio)
{
    const ViewSize fit
        = FitSize({natural.width(), natural.height()}, {panel.width(), panel.height()});
    // Rounded up so that a partial pixel counts: 333 at ratio 1.5 gives 500. Negative sides count
    // as 0.
    const auto device = [pixelRatio](int side) { return int(std::ceil(std::max(side, 0) * pixelRatio)); };
    return QSize(std::min(natural.width(), device(fit.width)), std::min(natural.height(), device(fit.height)));
}

} // namespace viewer
