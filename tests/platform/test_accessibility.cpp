#include "platform/controls/FocusMark.h"
#include "platform/controls/Form.h"
#include "platform/controls/Image.h"
#include "platform/controls/Shape.h"
#include "platform/controls/ToolBar.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/navigation/FileListBox.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace platform;

namespace {

QAccessible::Role RoleOf(QWidget* widget)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->role() : QAccessible::NoRole;
}

} // namespace

// What assistive technology learns of our own controls, and the focus mark of the navigation
// controls.
class TestAccessibility : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

private slots:
    void initTestCase() { QVERIFY(folder_.isValid()); }

    // The toolbar is a tool bar; a separator is a separator whenever it became one; the buttons keep Qt's button
    // interface with its press action; the image control and the shape are graphics.
    void rolesOfOwnControls()
    {
        QWidget window;
        auto* bar = new TToolBar(&window);
        auto* button = new TToolButton(bar);
        bar->AddControl(button);
        auto* separator = new TToolButton(bar);
        separator->SetStyle(TToolButtonStyle::tbsSeparator);
        bar->AddControl(separator);
        auto* later = new TToolButton(bar);
        bar->AddControl(later);
        QCOMPARE(RoleOf(later), QAccessible::Button); // an interface made before the change
        later->SetStyle(TToolButtonStyle::tbsSeparator);
        auto* image = new TImage(&window);
        auto* shape = new TShape(&window);

        QCOMPARE(RoleOf(bar), QAccessible::ToolBar);
        QCOMPARE(RoleOf(button), QAccessible::Button);
        QVERIFY(QAccessible::queryAccessibleInterface(button)->actionInterface());
        QCOMPARE(RoleOf(separator), QAccessible::Separator);
        QCOMPARE(RoleOf(image), QAccessible::Graphic);
        QCOMPARE(RoleOf(shape), QAccessible::Graphic);
        QCOMPARE(RoleOf(later), QAccessible::Separator);

        // A form is a window, named by its caption.
        TForm form;
        form.setWindowTitle(QStringLiteral("Caption"));
        QCOMPARE(RoleOf(&form), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(&form)->text(QAccessible::Name), QStringLiteral("Caption"));
    }

    // The drop-down list is named by its accessible name, its value is the current row, and
    // its one child is the list that drops down.
    void comboBoxNamedAndValued()
    {
        TFocusComboBox combo;
        combo.addItems({QStringLiteral("/ [root]"), QStringLiteral("/home")});
        combo.setCurrentIndex(1);
        combo.setAccessibleName(QStringLiteral("Drives"));
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&combo);
        QCOMPARE(interface->role(), QAccessible::ComboBox);
        QCOMPARE(interface->text(QAccessible::Name), QStringLiteral("Drives"));
        QCOMPARE(interface->text(QAccessible::Value), QStringLiteral("/home"));
        QCOMPARE(interface->childCount(), 1);
        QAccessibleInterface* rows = interface->child(0);
        QVERIFY(rows);
        QCOMPARE(rows->object(), combo.view());
        QCOMPARE(interface->indexOfChild(rows), 0);
        QCOMPARE(rows->childCount(), 2);
        QVERIFY(interface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    // Each navigation control draws a highlight-coloured frame while it has the focus, also a
    // list without a current row, and none without the focus.
    void focusMark_data()
    {
        QTest::addColumn<std::function<QWidget*(QWidget*)>>("make");
        QTest::newRow("drive selector") << std::function<QWidget*(QWidget*)>([](QWidget* parent) {
            auto* drives = new TDriveComboBox(parent);
            drives->SetDrives({{QStringLiteral("/"), QStringLiteral("root"), DriveKind::Fixed}});
            return drives;
        });
        QTest::newRow("folder list") << std::function<QWidget*(QWidget*)>([this](QWidget* parent) {
            auto* folders = new TDirectoryListBox(parent);
            folders->SetDirectory(folder_.path());
            return folders;
        });
        QTest::newRow("file list without a current row") << std::function<QWidget*(QWidget*)>([this](QWidget* parent) {
            auto* files = new TFileListBox(parent);
            files->SetDirectory(folder_.path());
            return files;
        });
    }
    void focusMark()
    {
        QFETCH(std::function<QWidget*(QWidget*)>, make);
        QWidget window;
        window.resize(300, 200);
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(0, 150, 50, 20);
        QWidget* control = make(&window);
        control->setGeometry(10, 10, 180, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* inner = control->focusProxy();
        QVERIFY(inner);

        const QColor highlight = window.palette().color(QPalette::Active, QPalette::Highlight);
        const auto edges = [&] {
            const QImage shot = inner->grab().toImage();
            const int w = shot.width(), h = shot.height();
            return QList<QColor>{shot.pixelColor(0, h / 2), shot.pixelColor(w - 1, h / 2), shot.pixelColor(w / 2, 0),
                shot.pixelColor(w / 2, h - 1), shot.pixelColor(1, h / 2)};
        };
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        for (const QColor& edge : edges())
            QVERIFY2(edge != highlight, qPrintable(edge.name()));

        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inner->hasFocus());
        for (const QColor& edge : edges())
            QCOMPARE(edge.name(), highlight.name());

        other->setFocus();
        QTRY_VERIFY(!inner->hasFocus());
        QVERIFY(edges().constFirst() != highlight);
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
