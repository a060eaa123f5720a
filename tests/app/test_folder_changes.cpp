// The main window's lists follow the folder on disk, and F5 lists it again at once.

#include "BmpFixture.h"
#include "MainWindowFixture.h"

#include "app/main.h"
#include "platform/controls/Image.h"
#include "platform/controls/ToolBar.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/FileListBox.h"

#include "../support/CannotRun.h"
#include "../support/FolderLists.h"
#include "../support/PermissionsBind.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using glimora_test::kShowsWithin;
using glimora_test::Rows;

namespace {

// The mounts made here stay in a mount namespace of the test's own, which the system lets a
// process make only while it has one thread: before main.
const bool kOwnMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

} // namespace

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

    // The shown folder made unreadable counts as gone: the lists move up to the folder holding
    // it, without an error. A row picked before they have moved tells that its file cannot be
    // opened; the picture before stays with the message.
    void anUnreadableFolderCountsAsGone()
    {
        const QString card = Path(QStringLiteral("card"));
        QVERIFY(QDir().mkdir(card));
        QVERIFY(WriteSolidBmp(card + "/blue.bmp", 300, 200, Qt::blue));
        QVERIFY(WriteSolidBmp(card + "/red.bmp", 640, 480, Qt::red));
        const ReachableByAll reachable(Native(folder_.path()).toStdString());
        Window window(card);
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("red.bmp"));

        QCOMPARE(::chmod(Native(card).constData(), 0), 0);
        {
            const ProcessPermissionsBind bind; // the load reads on a worker
            if (!bind.Binds()) {
                ::chmod(Native(card).constData(), 0755);
                CANNOT_RUN("permissions cannot be made to deny reading here");
            }
            window.ClickRow(0);
            QTRY_COMPARE_WITH_TIMEOUT(window.reports, QStringList({"Cannot open file blue.bmp."}), kShowsWithin);
            QCOMPARE(form.Image1->Picture()->Width(), 640);
            QTRY_COMPARE_WITH_TIMEOUT(form.DirectoryListBox1->Directory(), folder_.path(), kShowsWithin);
            QCOMPARE(form.FileListBox1->Directory(), folder_.path());
            QCOMPARE(form.FileListBox1->Items(), QStringList({"a.bmp", "c.bmp"}));
            QVERIFY(!form.ToolButton_Print->isEnabled());
        }
        QCOMPARE(::chmod(Native(card).constData(), 0755), 0);
        QCOMPARE(window.reports.size(), 1);
    }

    // A file system mounted over the shown folder shows in the lists, and what it covered shows
    // again once it is unmounted.
    void aMountOverTheShownFolderShows()
    {
        if (!kOwnMounts)
            CANNOT_RUN("no mount namespace of its own here (it takes the superuser)");
        const QString shown = Path(QStringLiteral("shown"));
        const QString other = Path(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(shown + "/under") && QDir().mkpath(other + "/over"));
        QVERIFY(WriteSolidBmp(shown + "/old.bmp", 300, 200));
        QVERIFY(WriteSolidBmp(other + "/new.bmp", 300, 200));
        Window window(shown);
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("old.bmp"));

        QCOMPARE(::mount(Native(other).constData(), Native(shown).constData(), nullptr, MS_BIND, nullptr), 0);
        QTRY_COMPARE_WITH_TIMEOUT(form.FileListBox1->Items(), QStringList({"new.bmp"}), kShowsWithin);
        QCOMPARE(Rows(*form.DirectoryListBox1).last(), QStringLiteral("over"));
        QCOMPARE(form.DirectoryListBox1->Directory(), shown);
        QVERIFY(!form.ToolButton_Print->isEnabled());
        // The lists watch the mounted folder now.
        QVERIFY(WriteSolidBmp(other + "/more.bmp", 300, 200));
        QTRY_COMPARE_WITH_TIMEOUT(form.FileListBox1->Items(), QStringList({"more.bmp", "new.bmp"}), kShowsWithin);

        // Lazily: the lists' folder, the program's current folder, holds it until they move off it.
        QCOMPARE(::umount2(Native(shown).constData(), MNT_DETACH), 0);
        QTRY_COMPARE_WITH_TIMEOUT(form.FileListBox1->Items(), QStringList({"old.bmp"}), kShowsWithin);
        QCOMPARE(Rows(*form.DirectoryListBox1).last(), QStringLiteral("under"));
        QVERIFY(window.reports.isEmpty());
    }
};

QTEST_MAIN(TestFolderChanges)
#include "test_folder_changes.moc"
