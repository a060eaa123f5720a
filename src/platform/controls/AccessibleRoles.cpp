#include "platform/controls/AccessibleRoles.h"

#include "platform/controls/FocusMark.h"
#include "platform/controls/Form.h"
#include "platform/controls/Image.h"
#include "platform/controls/Shape.h"
#include "platform/controls/ToolBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>

namespace platform {

namespace {

// A drop-down list: named by its accessible name, valued by its current row; its one child is
// the list of rows that drops down.
class ComboBoxInterface : public QAccessibleWidget {
public:
    explicit ComboBoxInterface(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == Combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            Combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// Qt asks the factories for each class of an object, the most derived first; an answer of
// nullptr lets it go on to the base classes, so a tool button that is no separator keeps
// Qt's own button interface with its press action.
QAccessibleInterface* ControlInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String(TToolButton::staticMetaObject.className())) {
        auto* button = static_cast<TToolButton*>(object);
        if (button->Style() == TToolButtonStyle::tbsSeparator)
            return new QAccessibleWidget(button, QAccessible::Separator);
        return nullptr;
    }
    if (className == QLatin1String(TFocusComboBox::staticMetaObject.className()))
        return new ComboBoxInterface(static_cast<QComboBox*>(object));
    if (className == QLatin1String(TForm::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String(TToolBar::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    if (className == QLatin1String(TImage::staticMetaObject.className())
        || className == QLatin1String(TShape::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void InstallAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(&ControlInterface);
        return true;
    }();
    (void)installed;
}

} // namespace platform
