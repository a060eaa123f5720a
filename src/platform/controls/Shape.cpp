/*
 * Fills the widget with a brush, then outlines it unless the pen's style is NoPen.
 */
#include "platform/controls/Shape.h"

#include "platform/controls/AccessibleRoles.h"

#include <QPainter>

namespace platform {

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleRoles();
}

void TShape::SetPen(const QPen& pen)
{
    pen_ = pen;
    update();
}

void TShape::SetBrush(const QBrush& brush)
{
    brush_ = brush;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), brush_);
    if (pen_.style() == Qt::NoPen)
        return;
    painter.setPen(pen_);
    painter.setBrush(Qt::NoBrush);
    // drawRect's outline reaches one pixel past the given size, so 10 x 10 is passed as 9 x 9.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace platform
