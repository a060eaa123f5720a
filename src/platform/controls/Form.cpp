/*
 * A form arranges its children through its own arranger and settles its position once, the first
 * time it is shown as a window.
 */
#include "platform/controls/Form.h"

#include "platform/controls/AccessibleRoles.h"
#include "platform/controls/Align.h"

#include <QScreen>

#include <algorithm>

namespace platform {

QPoint ScreenCentrePosition(const QSize& screen, const QSize& outer)
{
    // An 807 x 595 window on a 1920 x 1080 screen goes to (556, 242).
    return QPoint(std::max(0, (screen.width() - outer.width()) / 2),
                  std::max(0, (screen.height() - outer.height()) / 2));
}

TForm::TForm(QWidget* parent) : QWidget(parent), arranger_(new TAlignArranger(this))
{
    setAutoFillBackground(true);
    InstallAccessibleRoles();
}

void TForm::setVisible(bool visible)
{
    if (visible && !positioned_ && isWindow()) {
        // Set even without ScreenCenter, so turning that on after the first showing moves nothing.
        positioned_ = true;
        if (screenCenter_ && screen()) {
            QSize outer = frameGeometry().size();
            // Equal sizes mean that no frame is known yet.
            if (outer == size())
                outer += DefaultFrameExtra;
            const QRect area = screen()->geometry();
            move(area.topLeft() + ScreenCentrePosition(area.size(), outer));
        }
    }
    QWidget::setVisible(visible);
}

} // namespace platform
