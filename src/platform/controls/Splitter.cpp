/*
 * A horizontal bar that resizes the sibling directly above it by dragging. A press starts the drag
 * and shows a rubber band, moves shift only that band, and the release sets the new height and has
 * the container's arranger realign. SizeAfterDrag gives both the previewed and the final height,
 * so the two follow the same limits.
 */
#include "platform/controls/Splitter.h"

#include "platform/controls/Align.h"
#include "platform/controls/Panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>

namespace platform {

TSplitter::TSplitter(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
}

void TSplitter::SetBeveled(bool on)
{
    beveled_ = on;
    update();
}

QWidget* TSplitter::ResizedControl() const
{
    QWidget* container = parentWidget();
    if (!container)
        return nullptr;
    for (QObject* object : container->children()) {
        auto* sibling = qobject_cast<QWidget*>(object);
        // Found by geometry alone: a sibling at y 0 with height 100 matches a splitter at y 100 if
        // their left edges agree; a gap of one pixel rules it out.
        if (sibling && sibling != this && !sibling->isHidden() && sibling->y() + sibling->height() == y()
            && sibling->x() == x())
            return sibling;
    }
    return nullptr;
}

int TSplitter::SizeAfterDrag(int delta) const
{
    const QWidget* control = ResizedControl();
    if (!control)
        return 0;
    // What the container's client area holds besides the resized control and the client
    // control: the splitter itself and every other top or bottom aligned sibling.
    const QWidget* container = parentWidget();
    const TAlignArranger* arranger = TAlignArranger::Of(container);
    int fixed = 0;
    for (QObject* object : container->children()) {
        auto* sibling = qobject_cast<QWidget*>(object);
        if (!sibling || sibling == control || sibling->isHidden() || !arranger)
            continue;
        const TAlign align = arranger->AlignOf(sibling);
        if (align == TAlign::alTop || align == TAlign::alBottom)
            fixed += sibling->height();
    }
    // A client area 400 high with only a splitter of 4 as fixed part and a minimum of 30 leaves at
    // most 366.
    const int most = container->contentsRect().height() - fixed - minSize_;
    const int wanted = control->height() + delta;
    // The lower bound wins over the upper one. It is the present height when that is below the
    // minimum, so a control 20 high is not forced up to 30. With height 100 and most 366, a delta
    // of 300 gives 366 and one of -90 gives 30.
    return std::max(std::min(wanted, most), std::min(minSize_, control->height()));
}

int TSplitter::DeltaAt(const QMouseEvent* event) const
{
    // Both positions are relative to the splitter, which stays in place until the release, so the
    // difference is the pointer's travel.
    return static_cast<int>(event->position().y()) - pressY_;
}

void TSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !ResizedControl())
        return;
    dragging_ = true;
    pressY_ = static_cast<int>(event->position().y());
    // Made on the first drag and reused afterwards; as a child of the container it can be drawn
    // outside the splitter.
    if (!band_)
        band_ = new QRubberBand(QRubberBand::Line, parentWidget());
    band_->setGeometry(geometry());
    band_->show();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QWidget* control = ResizedControl();
    const int height = SizeAfterDrag(DeltaAt(event));
    band_->move(x(), control->y() + height);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    band_->hide();
    QWidget* control = ResizedControl();
    if (!control)
        return;
    const int height = SizeAfterDrag(DeltaAt(event));
    SetControlBounds(control, QRect(control->x(), control->y(), control->width(), height));
    if (auto* arranger = TAlignArranger::Of(parentWidget()))
        arranger->Realign();
}

void TSplitter::paintEvent(QPaintEvent*)
{
    if (!beveled_)
        return;
    QPainter painter(this);
    DrawBevel(painter, rect(), TBevelCut::bvRaised, 1, palette());
}

} // namespace platform
