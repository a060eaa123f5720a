/*
 * A widget that paints up to two nested bevels along its edges and insets its contents by their
 * thickness. SetBevels sets the margins and the fields that paintEvent reads, so layout and
 * painting stay in step. Size changes go through NoteSize, which compares against the last size it
 * reported before it emits Resize.
 */
#include "platform/controls/Panel.h"

#include <QPainter>
#include <QResizeEvent>

namespace platform {

TPanel::TPanel(QWidget* parent) : QWidget(parent), reported_(size())
{
    SetBevels(outer_, inner_, bevelWidth_);
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner, int width)
{
    outer_ = outer;
    inner_ = inner;
    bevelWidth_ = width;
    // Each bevel present adds its width: raised outer, no inner, width 1 gives 1; two bevels of
    // width 2 give 4.
    const int inset = (outer != TBevelCut::bvNone ? width : 0) + (inner != TBevelCut::bvNone ? width : 0);
    setContentsMargins(inset, inset, inset, inset);
    update();
}

void TPanel::NoteSize()
{
    if (size() == reported_)
        return;
    // Stored before the signal, so a handler that leads back here with the same size emits nothing
    // more.
    reported_ = size();
    emit Resize();
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    NoteSize();
}

void DrawBevel(QPainter& painter, const QRect& rect, TBevelCut cut, int width, const QPalette& palette)
{
    if (cut == TBevelCut::bvNone)
        return;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor topLeft = cut == TBevelCut::bvRaised ? light : dark;
    const QColor bottomRight = cut == TBevelCut::bvRaised ? dark : light;
    // Each pass draws a one-pixel ring further in.
    for (int i = 0; i < width; ++i) {
        const QRect r = rect.adjusted(i, i, -i, -i);
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect frame = rect();
    DrawBevel(painter, frame, outer_, bevelWidth_, palette());
    if (outer_ != TBevelCut::bvNone)
        frame.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
    DrawBevel(painter, frame, inner_, bevelWidth_, palette());
}

} // namespace platform
