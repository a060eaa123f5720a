#include "platform/picture/QtImageGraphic.h"

#include <QPainter>

namespace platform {

// Scaled as the painter asks: nearest pixel unless it wants smooth transforms. On PDF and
// printer devices the image goes out lossless (Qt would otherwise re-encode it as JPEG).
void TQtImageGraphic::Draw(QPainter& painter, const QRect& rect)
{
    if (image_.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(rect, image_);
    painter.restore();
}

} // namespace platform
