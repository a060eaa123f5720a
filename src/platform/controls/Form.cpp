/*
 * Places a top-level form once, before its first showing: the frame is centred if asked, then
 * fitted into the available area, and the widget is resized and moved to match. Two pure functions
 * do the arithmetic.
 */
#include "platform/controls/Form.h"

#include "platform/controls/AccessibleRoles.h"
#include "platform/controls/Align.h"

#include <QScreen>

#include <algorithm>

namespace platform {

QPoint ScreenCentrePosition(const QSize& screen, const QSize& outer)
{
    // A frame 807 wide on a screen 1920 wide starts at (1920 - 807) / 2 = 556.
    return QPoint(std::max(0, (screen.width() - outer.width()) / 2),
        std::max(0, (screen.height() - outer.height()) / 2));
}

QRect KeepInside(const QRect& frame, const QRect& area)
{
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    // The width is already cut to the area's, so the upper bound is not below the lower one, as
    // std::clamp requires.
    const int left = std::clamp(frame.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(frame.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

TForm::TForm(QWidget* parent) : QWidget(parent), arranger_(new TAlignArranger(this))
{
    setAutoFillBackground(true);
    InstallAccessibleRoles();
}

void TForm::setVisible(bool visible)
{
    if (visible && !positioned_ && isWindow()) {
        positioned_ = true;
        if (const QScreen* screen = this->screen()) {
            QSize outer = frameGeometry().size();
            // Equal sizes mean no window frame is known yet, so the default extra stands in for
            // it.
            if (outer == size())
                outer += DefaultFrameExtra;
            QRect frame(frameGeometry().topLeft(), outer);
            if (screenCenter_) {
                const QRect whole = screen->geometry();
                frame.moveTopLeft(whole.topLeft() + ScreenCentrePosition(whole.size(), outer));
            }
            const QRect fitted = KeepInside(frame, screen->availableGeometry());
            // The client size loses only the excess: a frame 595 high in an area of 560 takes 35
            // off 568, leaving 533.
            if (fitted.size() != outer)
                resize((size() - (outer - fitted.size())).expandedTo(QSize(1, 1)));
            move(fitted.topLeft());
        }
    }
    QWidget::setVisible(visible);
}

} // namespace platform
