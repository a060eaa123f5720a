/*
 * Centres a form on its screen the first time it is shown, and leaves its position alone on later
 * shows.
 */
#include "platform/Form.h"

#include "platform/Align.h"

#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace platform {

QPoint ScreenCentrePosition(const QSize& screen, const QSize& outer)
{
    // A window larger than the screen starts at 0, not at a negative offset that would hide its
    // top left corner.
    return QPoint(std::max(0, (screen.width() - outer.width()) / 2),
                  std::max(0, (screen.height() - outer.height()) / 2));
}

TForm::TForm(QWidget* parent) : QWidget(parent), arranger_(new TAlignArranger(this))
{
    setAutoFillBackground(true);
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (positioned_ || event->spontaneous())
        return;
    positioned_ = true;
    if (!screenCenter_ || !screen())
        return;
    QSize outer = frameGeometry().size();
    // Equal sizes mean no frame is known yet, so an assumed one is added.
    if (outer == size())
        outer += DefaultFrameExtra;
    move(ScreenCentrePosition(screen()->geometry().size(), outer) + screen()->geometry().topLeft());
}

} // namespace platform
