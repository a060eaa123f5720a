// The main window's lists follow the folder on disk, and F5 lists it again at once.

#include "BmpFixture.h"
#include "MainWindowFixture.h"

#include "app/main.h"
#include "platform/controls/Image.h"
#include "platform/controls/ToolBar.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/FileListBox.h"

#include "../support/FolderLists.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using glimora_test::kShowsWithin;
using glimora_test::Rows;

class TestFolderChanges : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    QString Path(const QString& name) const { return folder_.filePath(name); }

private slots:
    void init()
    {
        QVERIFY(folder_.isValid());
        for (const QString& name : QDir(folder_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY(QFileInfo(Path(name)).isDir() ? QDir(Path(name)).removeRecursively() : QFile::remove(Path(name)));
        QVERIFY(WriteSolidBmp(Path(QStringLiteral("a.bmp")), 300, 200));
        QVERIFY(WriteSolidBmp(Path(QStringLiteral("c.bmp")), 1024, 768));
    }

    // A file copied in shows; the selected picture stays selected and on view, with no
    // change report, so it is neither loaded again nor are the print buttons touched.
    void aNewFileKeepsTheSelectedPicture()
    {
        Window window(folder_.path());
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("c.bmp"));
        QVERIFY(form.ToolButton_Print->isEnabled());
        QSignalSpy changes(form.FileListBox1, &platform::TFileListBox::Change);
        QSignalSpy pictures(form.Image1->Picture(), &platform::TPicture::Changed);

        QVERIFY(WriteSolidBmp(Path(QStringLiteral("b.bmp")), 640, 480));
        QTRY_COMPARE_WITH_TIMEOUT(form.FileListBox1->Items(), QStringList({"a.bmp", "b.bmp", "c.bmp"}), kShowsWithin);
        QCOMPARE(form.FileListBox1->ItemIndex(), 2);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(pictures.count(), 0);
        QVERIFY(form.ToolButton_Print->isEnabled() && form.ToolButton_PrintSetup->isEnabled());
        QCOMPARE(window.View(), QRect(0, 32, 614, 460));
        QVERIFY(window.reports.isEmpty());
    }

    // The selected file deleted: the list reports a change with no selection, which disables
    // printing; the picture stays on view.
    void theSelectedFileDeletedDisablesPrinting()
    {
        Window window(folder_.path());
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("a.bmp"));
        QCOMPARE(window.View(), QRect(157, 162, 300, 200));
        QSignalSpy changes(form.FileListBox1, &platform::TFileListBox::Change);

        QVERIFY(QFile::remove(Path(QStringLiteral("a.bmp"))));
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kShowsWithin);
        QCOMPARE(form.FileListBox1->ItemIndex(), -1);
        QCOMPARE(form.FileListBox1->Items(), QStringList({"c.bmp"}));
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QVERIFY(!form.ToolButton_PrintSetup->isEnabled());
        QCOMPARE(form.Image1->Picture()->Width(), 300);
        QCOMPARE(window.View(), QRect(157, 162, 300, 200));
        QVERIFY(window.reports.isEmpty());
    }

    // F5 lists the folder and its subfolders again at once, before any watch could.
    void f5ListsAgainAtOnce()
    {
        Window window(folder_.path());
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("c.bmp"));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QSignalSpy changes(form.FileListBox1, &platform::TFileListBox::Change);
        QVERIFY(WriteSolidBmp(Path(QStringLiteral("b.jpeg")), 10, 10));
        QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("sub")));

        QTest::keyClick(&form, Qt::Key_F5);
        QCOMPARE(form.FileListBox1->Items(), QStringList({"a.bmp", "b.jpeg", "c.bmp"}));
        QCOMPARE(form.FileListBox1->ItemIndex(), 2);
        QCOMPARE(Rows(*form.DirectoryListBox1).last(), QStringLiteral("sub"));
        QCOMPARE(changes.count(), 0);

        // The selected file gone: F5 reports it at once.
        QVERIFY(QFile::remove(Path(QStringLiteral("c.bmp"))));
        QTest::keyClick(&form, Qt::Key_F5);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(form.FileListBox1->ItemIndex(), -1);
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QVERIFY(window.reports.isEmpty());
    }

    // The shown folder removed: the lists move up to the folder holding it, without an error.
    void theShownFolderRemovedMovesUp()
    {
        const QString card = Path(QStringLiteral("card"));
        QVERIFY(QDir().mkdir(card));
        QVERIFY(WriteSolidBmp(card + "/x.bmp", 300, 200));
        Window window(card);
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("x.bmp"));

        QVERIFY(QDir(card).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(form.DirectoryListBox1->Directory(), folder_.path(), kShowsWithin);
        QCOMPARE(form.FileListBox1->Directory(), folder_.path());
        QCOMPARE(form.FileListBox1->Items(), QStringList({"a.bmp", "c.bmp"}));
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QCOMPARE(form.Image1->Picture()->Width(), 300);
        QVERIFY(window.reports.isEmpty());
    }
};

QTEST_MAIN(TestFolderChanges)
#include "test_folder_changes.moc"
