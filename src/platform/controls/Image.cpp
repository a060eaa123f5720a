/*
 * Draws a picture in one of two modes and turns mouse input over it into signals. Setting the
 * bounds selects drawing inside the control, stretched, centred or at natural size; SetDeviceView
 * instead covers the parent and draws at a rectangle in device pixels. Painting and hit tests both
 * branch on the mode. A left press is held back until movement or release shows whether it is a
 * drag or a click.
 */
#include "platform/controls/Image.h"

#include "platform/controls/AccessibleRoles.h"
#include "platform/errors/ErrorReport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include <exception>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleRoles();
    connect(&picture_, &TPicture::Changed, this, &TImage::PictureChanged);
    connect(&picture_, &TPicture::Progress, this, &TImage::PictureProgress);
    setMouseTracking(true); // for the pointer's place
}

void TImage::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TImage::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TImage::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TImage::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TImage::SetBounds(int left, int top, int width, int height)
{
    deviceView_.reset();
    if (autoSize_) {
        width = picture_.Width();
        height = picture_.Height();
    }
    setGeometry(left, top, width, height);
}

void TImage::SetDeviceView(QRect target)
{
    deviceView_ = target;
    // The geometry is set directly, since SetBounds would clear the target just stored.
    setGeometry(parentWidget() ? parentWidget()->rect() : QRect(QPoint(0, 0), size()));
    update();
}

bool TImage::OverPicture(QPointF at) const
{
    // Without a device view the whole control counts, including the margins around a centred
    // picture.
    if (!deviceView_)
        return rect().contains(at.toPoint());
    // Control coordinates are moved into the parent and scaled to device pixels: at ratio 2, (10,
    // 20) in a control at (0, 0) is tested as (20, 40).
    return QRectF(*deviceView_).contains((at + QPointF(pos())) * devicePixelRatioF());
}

std::optional<QPointF> TImage::Pointer() const
{
    // The stored place is tested at each call, so the answer stays right when the target moves
    // under a still pointer.
    return pointer_ && OverPicture(*pointer_) ? pointer_ : std::nullopt;
}

void TImage::SetAutoSize(bool on)
{
    autoSize_ = on;
    // SetBounds swaps the size passed here for the picture's own. Switching off leaves the last
    // size in place.
    if (on)
        SetBounds(Left(), Top(), Width(), Height());
}

void TImage::SetStretch(bool on)
{
    stretch_ = on;
    update();
}

void TImage::SetCenter(bool on)
{
    center_ = on;
    update();
}

void TImage::PictureChanged()
{
    // With auto size on, a new picture also ends a device view, because SetBounds clears it; an
    // empty picture leaves bounds and view alone.
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), Width(), Height());
    update();
}

void TImage::PictureProgress()
{
    if (incrementalDisplay_)
        update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.Width() <= 0 || picture_.Height() <= 0)
        return;
    QPainter painter(this);
    if (deviceView_) {
        const qreal ratio = devicePixelRatioF();
        // Device pixels as the unit, the parent's origin at 0: the picture's pixels land on
        // whole device pixels.
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio).translate(-x() * ratio, -y() * ratio));
        if (!picture_.Loading())
            picture_.RaiseScreenNeed(deviceView_->size());
        // Only the widths decide on smoothing: a picture 1000 wide is smoothed at 500 but not at
        // 1000 or more.
        Draw(painter, *deviceView_, deviceView_->width() < picture_.Width());
        return;
    }
    QRect target;
    // Stretch wins over centring. A centred picture larger than the control gets a negative offset
    // and loses both edges: 100 wide in 80 starts at -10.
    if (stretch_)
        target = rect();
    else if (center_)
        target = QRect((width() - picture_.Width()) / 2, (height() - picture_.Height()) / 2,
            picture_.Width(), picture_.Height());
    else
        target = QRect(0, 0, picture_.Width(), picture_.Height());
    // A view larger than the screen's need foresaw asks for more pixels; not the old picture's
    // natural size that a selection gives the view while the new picture loads.
    if (!picture_.Loading())
        picture_.RaiseScreenNeed((QSizeF(target.size()) * devicePixelRatioF()).toSize());
    Draw(painter, target, false);
}

void TImage::Draw(QPainter& painter, const QRect& target, bool smooth)
{
    // The exception is kept as a pointer and rethrown inside Guarded from the event loop. Since
    // this is the call's context object, destroying the control first drops the report.
    try {
        picture_.DrawScaled(painter, target, smooth);
    } catch (const std::exception&) {
        // A picture that fails while drawing is reported once the paint is over: the report is a
        // modal box, which must not run inside a paint.
        QMetaObject::invokeMethod(
            this, [error = std::current_exception()] { Guarded([&] { std::rethrow_exception(error); }); },
            Qt::QueuedConnection);
    }
}

void TImage::Press(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
        return;
    if (!OverPicture(event->position())) {
        // An ignored press is passed on to the parent widget.
        event->ignore();
        return;
    }
    if (button == Qt::LeftButton) { // a click or the start of a drag: the release tells
        leftPress_ = dragAt_ = event->position();
        dragging_ = false;
        return;
    }
    const QPoint at = event->position().toPoint();
    emit MouseDown(button, event->modifiers(), at.x(), at.y());
}

void TImage::mousePressEvent(QMouseEvent* event) { Press(event); }

// Qt delivers the second press of a double click as a double-click event.
void TImage::mouseDoubleClickEvent(QMouseEvent* event) { Press(event); }

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    // Recorded before the drag tests, so that plain hovering updates it too.
    pointer_ = event->position();
    if (!leftPress_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Until a drag starts, distance is measured from the press: with a start distance of 10, a
    // move of 10 is still a click and 11 begins the drag. After that even the smallest move is
    // reported.
    if (!dragging_
        && (event->position() - *leftPress_).manhattanLength() <= QGuiApplication::styleHints()->startDragDistance())
        return;
    dragging_ = true;
    const QPointF delta = event->position() - dragAt_;
    dragAt_ = event->position();
    emit Dragged(delta);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !leftPress_)
        return;
    const bool click = !dragging_;
    // The press is cleared before the signal goes out, so a handler that runs its own event loop
    // finds no drag pending.
    leftPress_.reset();
    dragging_ = false;
    if (click) {
        const QPoint at = event->position().toPoint();
        emit MouseDown(Qt::LeftButton, event->modifiers(), at.x(), at.y());
    }
}

void TImage::wheelEvent(QWheelEvent* event)
{
    // A purely horizontal turn has a y of 0 and is left to the parent, as is a turn outside the
    // picture.
    if (!OverPicture(event->position()) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    emit Wheel(event->angleDelta().y(), event->position());
}

void TImage::leaveEvent(QEvent* /*event*/) { pointer_.reset(); }

} // namespace platform
