/*
 * Lays out buttons and other widgets in one row and paints an etched line above them. The bar
 * holds the image list and the button size, and a button reaches the list through its parent
 * widget, so it has an image once it sits on a bar with a list. A change of size, style or
 * membership ends in Arrange, which places the controls afresh from the left.
 */
#include "platform/controls/ToolBar.h"

#include "platform/controls/AccessibleRoles.h"
#include "platform/controls/ImageList.h"

#include <QAccessible>
#include <QPainter>

namespace platform {

TToolButton::TToolButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus);
    InstallAccessibleRoles();
}

void TToolButton::SetStyle(TToolButtonStyle style)
{
    style_ = style;
    // The role comes with the interface, which Qt keeps once made: the next one takes the new style.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // A separator keeps its own width where a button takes the bar's, so a new style can move the
    // controls after it.
    if (auto* bar = qobject_cast<TToolBar*>(parentWidget()))
        bar->Arrange();
    update();
}

void TToolButton::SetImageIndex(int index)
{
    imageIndex_ = index;
    UpdateImage();
}

void TToolButton::UpdateImage()
{
    auto* bar = qobject_cast<TToolBar*>(parentWidget());
    TImageList* images = bar ? bar->Images() : nullptr;
    if (!images || style_ == TToolButtonStyle::tbsSeparator) {
        setIcon(QIcon());
        return;
    }
    setIconSize(QSize(images->Width(), images->Height()));
    setIcon(images->Icon(imageIndex_));
}

void TToolButton::paintEvent(QPaintEvent* event)
{
    // A separator paints nothing, yet Arrange still gives it its width, which leaves the gap.
    if (style_ == TToolButtonStyle::tbsSeparator)
        return;
    QToolButton::paintEvent(event);
}

TToolBar::TToolBar(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleRoles();
}

void TToolBar::SetButtonSize(int width, int height)
{
    buttonWidth_ = width;
    buttonHeight_ = height;
    Arrange();
}

void TToolBar::SetImages(TImageList* images)
{
    images_ = images;
    for (QWidget* control : controls_)
        if (auto* button = qobject_cast<TToolButton*>(control))
            button->UpdateImage();
}

void TToolBar::AddControl(QWidget* control)
{
    // The parent comes first: UpdateImage looks for the image list through parentWidget.
    control->setParent(this);
    controls_.append(control);
    if (auto* button = qobject_cast<TToolButton*>(control))
        button->UpdateImage();
    Arrange();
}

void TToolBar::Arrange()
{
    int x = 0;
    for (QWidget* control : controls_) {
        // A hidden control takes no room; the row closes up at the next Arrange.
        if (control->isHidden())
            continue;
        auto* button = qobject_cast<TToolButton*>(control);
        if (button && button->Style() == TToolButtonStyle::tbsSeparator) {
            control->setGeometry(x, TopIndent, control->width(), buttonHeight_);
        } else if (button) {
            control->setGeometry(x, TopIndent, buttonWidth_, buttonHeight_);
        } else {
            // With buttons 22 high, a control 16 high sits at 2 + (22 - 16) / 2 = 5.
            control->setGeometry(x, TopIndent + (buttonHeight_ - control->height()) / 2, control->width(),
                control->height());
        }
        // Read back after setGeometry, which holds a widget to its minimum and maximum size.
        x += control->width();
    }
}

void TToolBar::paintEvent(QPaintEvent*)
{
    // The line along the top edge: a shadow over a highlight, as an etched edge.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

} // namespace platform
