#include "BmpFixture.h"
#include "MainWindowFixture.h"

#include "app/Keys.h"
#include "app/KeysForm.h"
#include "platform/controls/ToolBar.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"

#include <QAccessible>
#include <QFile>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QAccessibleInterface* Accessible(QWidget* widget)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    if (!interface)
        qFatal("no accessible interface");
    return interface;
}

// The main window with focus, ready for shortcuts.
void Activate(Window& window)
{
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
}

} // namespace

// The main window by keyboard and for assistive technology: the toolbar's shortcuts, tooltips
// and names, the names of the navigation controls and of the picture view.
class TestKeyboard : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(640, 480)), 640, 480));
        QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(300, 200)), 300, 200));
        QFile broken(pictures_.filePath(QStringLiteral("zz-broken.bmp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("BM not a bitmap");
    }

    // Each command button's tooltip is its name with its shortcut; the name alone is what
    // assistive technology hears. The separators between them are separators.
    void toolbarNamesAndRoles()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        const QList<std::tuple<platform::TToolButton*, QString, QString>> buttons = {
            {form.ToolButton_PrintSetup, QStringLiteral("Printer setup"), QStringLiteral("Printer setup (Ctrl+Shift+P)")},
            {form.ToolButton_Print, QStringLiteral("Print"), QStringLiteral("Print (Ctrl+P)")},
            {form.ToolButton3, QStringLiteral("Exit"), QStringLiteral("Exit (Ctrl+Q)")}};
        for (const auto& [button, name, tooltip] : buttons) {
            QCOMPARE(button->toolTip(), tooltip);
            QCOMPARE(Accessible(button)->text(QAccessible::Name), name);
            QCOMPARE(Accessible(button)->role(), QAccessible::Button);
        }
        for (platform::TToolButton* separator : {form.ToolButton4, form.ToolButton2, form.ToolButton1})
            QCOMPARE(Accessible(separator)->role(), QAccessible::Separator);

        // The navigation controls are met through their focusable inner controls.
        const QList<std::tuple<QWidget*, QString, QAccessible::Role>> navigation = {
            {form.DriveComboBox1, QStringLiteral("Drives"), QAccessible::ComboBox},
            {form.DirectoryListBox1, QStringLiteral("Folders"), QAccessible::List},
            {form.FileListBox1, QStringLiteral("Pictures"), QAccessible::List}};
        for (const auto& [control, name, role] : navigation) {
            QAccessibleInterface* inner = Accessible(control->focusProxy());
            QCOMPARE(inner->text(QAccessible::Name), name);
            QCOMPARE(inner->role(), role);
        }
    }

    // The picture view is named after the shown file with its natural size, from the first
    // load on; a file that fails to load clears the name and description, so that the picture
    // still shown is not announced as the file now selected.
    void pictureViewNamedAfterTheShownFile()
    {
        Window window(pictures_.path());
        QAccessibleInterface* view = Accessible(window.form->Image1);
        QCOMPARE(view->role(), QAccessible::Graphic);
        QCOMPARE(view->text(QAccessible::Name), QStringLiteral("No picture"));
        QCOMPARE(view->text(QAccessible::Description), QString());

        window.Select(PictureName(640, 480));
        QCOMPARE(view->text(QAccessible::Name), PictureName(640, 480));
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("640 x 480"));
        Activate(window);
        QTest::keyClick(window.form.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("480 x 640"));
        window.Select(PictureName(300, 200));
        QCOMPARE(view->text(QAccessible::Name), PictureName(300, 200));
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("300 x 200"));

        window.Select(QStringLiteral("zz-broken.bmp"));
        QCOMPARE(window.reports.size(), 1);
        QCOMPARE(view->text(QAccessible::Name), QString());
        QCOMPARE(view->text(QAccessible::Description), QString());
    }

    // A shortcut clicks its button while the button is enabled and does nothing while it is
    // disabled; Ctrl+Shift+P is not taken for Ctrl+P.
    void shortcutsClickEnabledButtons()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        // Only the clicks are watched here, not the commands they start.
        for (QWidget* button : {form.ToolButton_PrintSetup, form.ToolButton_Print, form.ToolButton3})
            QObject::disconnect(button, nullptr, &form, nullptr);
        QSignalSpy setup(form.ToolButton_PrintSetup, &QAbstractButton::clicked);
        QSignalSpy print(form.ToolButton_Print, &QAbstractButton::clicked);
        QSignalSpy exit(form.ToolButton3, &QAbstractButton::clicked);
        Activate(window);

        // No picture yet: both print buttons are disabled; a click on an enabled button shows
        // it pressed at once, so a shortcut that was taken would show now.
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!form.ToolButton_Print->isDown());
        QVERIFY(!form.ToolButton_PrintSetup->isDown());
        QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(exit.count(), 1);
        QCOMPARE(print.count() + setup.count(), 0);

        window.Select(PictureName(640, 480));
        Activate(window);
        QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(print.count(), 1);
        QCOMPARE(setup.count(), 0);
        QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(setup.count(), 1);
        QCOMPARE(print.count(), 1);
        QCOMPARE(exit.count(), 1);
    }

    // F1 shows the list of keys beside the main window, from the file list too; it lists every
    // row of the key table, every shortcut the window answers among them; Esc closes it.
    void keysWindowListsEveryKey()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        Activate(window);
        form.FileListBox1->setFocus();
        QTest::keyClick(form.FileListBox1->focusProxy(), Qt::Key_F1);
        QTRY_VERIFY(form.Form_Keys && form.Form_Keys->isVisible());
        QVERIFY(form.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(form.Form_Keys));

        QTableWidget* table = form.Form_Keys->Table_Keys;
        QCOMPARE(Accessible(table)->role(), QAccessible::Table);
        QCOMPARE(Accessible(table)->text(QAccessible::Name), QStringLiteral("Keys and gestures"));
        const QList<app::KeyRow>& rows = app::KeyTable();
        QCOMPARE(table->rowCount(), rows.size());
        QStringList listed;
        for (int row = 0; row < table->rowCount(); ++row) {
            QCOMPARE(table->item(row, 0)->text(), rows[row].keys);
            QCOMPARE(table->item(row, 1)->text(), rows[row].action);
            listed << table->item(row, 0)->text();
            for (const QKeySequence& key : QKeySequence::listFromString(rows[row].keys, QKeySequence::PortableText))
                listed << key.toString(QKeySequence::PortableText);
        }
        QList<QKeySequence> used;
        for (const QShortcut* shortcut : form.findChildren<QShortcut*>())
            used << shortcut->keys();
        for (const platform::TToolButton* button : {form.ToolButton_PrintSetup, form.ToolButton_Print, form.ToolButton3})
            used << button->shortcut();
        for (const QKeySequence& key : used)
            QVERIFY2(listed.contains(key.toString(QKeySequence::PortableText)), qPrintable(key.toString()));
        for (const char* keys : {"Shift+F10", "Esc", "Tab"})
            QVERIFY2(listed.join(QLatin1String(", ")).contains(QLatin1String(keys)), keys);

        QTest::keyClick(table, Qt::Key_Escape);
        QTRY_VERIFY(!form.Form_Keys->isVisible());
        QVERIFY(form.isVisible());
        QCOMPARE(window.reports, QStringList());
    }

    // The README's list of keys is the key table, row for row.
    void readmeListsTheKeyTable()
    {
        QFile readme(QStringLiteral(GLIMORA_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype start = text.indexOf(QLatin1String("\n## Keys\n"));
        QVERIFY(start >= 0);
        const qsizetype end = text.indexOf(QLatin1String("\n## "), start + 1);
        QStringList rows;
        for (const QString& line : text.mid(start, end - start).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("| ")) && !line.startsWith(QLatin1String("| Keys |")))
                rows << line;
        }
        QStringList expected;
        for (const app::KeyRow& row : app::KeyTable())
            expected << QStringLiteral("| %1 | %2 |").arg(row.keys, row.action);
        QCOMPARE(rows, expected);
    }

    // Ctrl+Q closes the window as the exit button does, also from the file list.
    void exitShortcutClosesTheWindow()
    {
        Window window(pictures_.path());
        Activate(window);
        window.form->FileListBox1->setFocus();
        QTest::keyClick(window.form->FileListBox1->focusProxy(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window.form->isVisible());
        QCOMPARE(window.reports, QStringList());
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
