/*
 * Marks the focused control with frames drawn over Qt's own painting, which is why the base class
 * paints first. The list view needs two calls because its frame and its viewport are separate
 * surfaces.
 */
#include "platform/controls/FocusMark.h"

#include "platform/controls/AccessibleRoles.h"

#include <QEvent>
#include <QPainter>

namespace platform {

void PaintFocusMark(const QWidget& control, QWidget& surface, int rings)
{
    if (!control.hasFocus())
        return;
    QPainter painter(&surface);
    // The Active group is named so that the colour does not depend on the control's current colour
    // group.
    painter.setPen(control.palette().color(QPalette::Active, QPalette::Highlight));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than its rectangle each way: a 100 x 50 surface
    // needs 99 x 49, and the next ring inside is 97 x 47.
    QRect edge = surface.rect().adjusted(0, 0, -1, -1);
    for (int ring = 0; ring < rings; ++ring, edge.adjust(1, 1, -1, -1))
        painter.drawRect(edge);
}

bool TFocusMarkedListView::event(QEvent* event)
{
    // The frame is painted here, outside paintEvent, which paints the viewport.
    const bool handled = QListView::event(event);
    if (event->type() == QEvent::Paint) {
        PaintFocusMark(*this, *this, 1);
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Each surface carries a ring that must appear or vanish with the focus.
        update();
        viewport()->update();
    }
    return handled;
}

void TFocusMarkedListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    PaintFocusMark(*this, *viewport(), 1);
}

void TFocusMarkedListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    if (hasFocus())
        viewport()->update();
}

TFocusComboBox::TFocusComboBox(QWidget* parent) : QComboBox(parent)
{
    InstallAccessibleRoles();
}

// The combo box repaints itself on a change of focus.
void TFocusComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    PaintFocusMark(*this, *this, 2);
}

} // namespace platform
