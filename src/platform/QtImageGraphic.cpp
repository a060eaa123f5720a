/*
 * Draws the held image scaled to the given rectangle without smoothing, and leaves the painter's
 * settings as they were.
 */
#include "platform/QtImageGraphic.h"

#include <QPainter>

namespace platform {

void TQtImageGraphic::Draw(QPainter& painter, const QRect& rect)
{
    if (image_.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect, image_);
    painter.restore();
}

} // namespace platform
