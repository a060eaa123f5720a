#include "platform/picture/QtImageGraphic.h"

#include <QPainter>

namespace platform {

// Nearest-pixel scaling everywhere. On PDF and printer devices the image goes out lossless
// (Qt would otherwise re-encode it as JPEG) and without any request to interpolate.
void TQtImageGraphic::Draw(QPainter& painter, const QRect& rect)
{
    if (image_.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(rect, image_);
    painter.restore();
}

} // namespace platform
