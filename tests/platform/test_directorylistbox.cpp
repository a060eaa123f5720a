#include "platform/navigation/DirectoryListBox.h"
#include "platform/ErrorReport.h"
#include "platform/navigation/FileListBox.h"

#include "../support/CannotRun.h"
#include "../support/PermissionsBind.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::TDirectoryListBox;
using platform::TFileListBox;

namespace {

QStringList Rows(const TDirectoryListBox& list)
{
    QStringList rows;
    for (int i = 0; i < list.Count(); ++i)
        rows << list.Item(i);
    return rows;
}

// Top/{Alpha, beta, gamma, .hidden, link -> gamma, file.txt, top.jpg}
struct Tree {
    QTemporaryDir tmp;
    QString top = tmp.path() + "/Top";

    Tree()
    {
        QDir().mkpath(top + "/.hidden");
        for (const char* name : {"beta", "Alpha", "gamma"})
            QDir(top).mkdir(QLatin1String(name));
        QFile::link(top + "/gamma", top + "/link");
        for (const char* name : {"/file.txt", "/top.jpg", "/beta/beta.jpg"}) {
            QFile file(top + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
        }
    }
    QStringList PathRows(const QString& folder) const
    {
        return QStringList({"/"}) + folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
};

// As the system delivers a double-click: a click, then the double-click press and its release.
void DoubleClick(QWidget* widget, QPoint pos)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

struct Linked {
    TDirectoryListBox dirs;
    TFileListBox files;
    Linked()
    {
        dirs.SetFileList(&files);
        files.SetMask(QStringLiteral("*.jpg;*.bmp"));
        files.show();
    }
};

} // namespace

class TestDirectoryListBox : public QObject {
    Q_OBJECT
private slots:
    void showsPathRowsThenVisibleSubfolders()
    {
        Tree tree;
        Linked lists;
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);
        lists.dirs.SetDirectory(tree.top);

        const QStringList path = tree.PathRows(tree.top);
        QCOMPARE(Rows(lists.dirs), path + QStringList({"Alpha", "beta", "gamma", "link"}));
        QCOMPARE(lists.dirs.ItemIndex(), path.size() - 1);
        QCOMPARE(lists.dirs.Directory(), tree.top);
        QCOMPARE(QDir::currentPath(), tree.top);
        QCOMPARE(lists.files.Directory(), tree.top);
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
        QCOMPARE(changed.count(), 1);

        // Open folder glyphs down the path, closed ones for the subfolders.
        const auto* view = lists.dirs.findChild<QListWidget*>(QStringLiteral("FolderListView"));
        const auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
        const QImage open = image(view->style()->standardIcon(QStyle::SP_DirOpenIcon));
        const QImage closed = image(view->style()->standardIcon(QStyle::SP_DirClosedIcon));
        QVERIFY(!open.isNull() && open != closed);
        for (int row = 0; row < view->count(); ++row)
            QCOMPARE(image(view->item(row)->icon()), row < path.size() ? open : closed);

        lists.dirs.SetDirectory(QStringLiteral("/"));
        QCOMPARE(lists.dirs.Item(0), QStringLiteral("/"));
        QCOMPARE(lists.dirs.ItemIndex(), 0);
        QCOMPARE(lists.files.Directory(), QStringLiteral("/"));
    }

    void resolvesFolderNames_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // below Top; "" for Top itself
        QTest::newRow("relative") << "beta" << "/beta";
        QTest::newRow("trailing slash") << "beta/" << "/beta";
        QTest::newRow("dots") << "./beta/../gamma" << "/gamma";
        QTest::newRow("absolute with slash") << "@/Alpha/" << "/Alpha";
        QTest::newRow("parent") << ".." << "@..";
        QTest::newRow("empty does nothing") << "" << "";
        QTest::newRow("same folder") << "@" << "";
    }
    void resolvesFolderNames()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);
        QSignalSpy refilled(&lists.files, &TFileListBox::Change);

        lists.dirs.SetDirectory(value.replace(QLatin1Char('@'), tree.top));
        const QString target = expected == QLatin1String("@..") ? tree.tmp.path() : tree.top + expected;
        QCOMPARE(lists.dirs.Directory(), target);
        QCOMPARE(QDir::currentPath(), target);
        QCOMPARE(lists.files.Directory(), target);
        QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(refilled.count(), expected.isEmpty() ? 0 : 1);
    }

    void entersRowsByDoubleClickAndEnterOnly()
    {
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.resize(183, 300);
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        auto* view = lists.dirs.findChild<QListWidget*>(QStringLiteral("FolderListView"));
        QVERIFY(view);
        const auto centre = [&](const QString& text) {
            const QList<QListWidgetItem*> found = view->findItems(text, Qt::MatchExactly);
            return found.isEmpty() ? QPoint() : view->visualItemRect(found.first()).center();
        };
        QCOMPARE(view->visualItemRect(view->item(0)).height(), 16);
        const int topRow = lists.dirs.ItemIndex();

        // A single click only moves the highlight.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre("beta"));
        QCOMPARE(lists.dirs.ItemIndex(), topRow + 2);
        QCOMPARE(lists.dirs.Directory(), tree.top);

        DoubleClick(view->viewport(), centre("beta"));
        QCOMPARE(lists.dirs.Directory(), tree.top + "/beta");
        QCOMPARE(lists.files.Items(), QStringList({"beta.jpg"}));
        QCOMPARE(lists.dirs.ItemIndex(), topRow + 1);

        // Enter on the path row of Top goes back up.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre("Top"));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(lists.dirs.Directory(), tree.top);
        QCOMPARE(lists.dirs.ItemIndex(), topRow);
    }

    void enteringTheCurrentFolderDoesNothing()
    {
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.show();
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);
        QSignalSpy refilled(&lists.files, &TFileListBox::Change);
        QFile added(tree.top + "/added.jpg");
        QVERIFY(added.open(QIODevice::WriteOnly));

        lists.dirs.OpenRow(lists.dirs.ItemIndex());
        auto* view = lists.dirs.findChild<QListWidget*>(QStringLiteral("FolderListView"));
        DoubleClick(view->viewport(), view->visualItemRect(view->currentItem()).center());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(refilled.count(), 0);
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
    }

    void failedEntryChangesNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("vanished") << "beta" << "Path not found";
        QTest::newRow("a file") << "file.txt" << "Path not found";
        QTest::newRow("no tilde expansion") << "~" << "Path not found";
        QTest::newRow("access denied") << "gamma" << "File access denied";
    }
    void failedEntryChangesNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        const QStringList rows = Rows(lists.dirs);
        QDir(tree.top + "/beta").removeRecursively();
        ::chmod(QFile::encodeName(tree.top + "/gamma").constData(), 0);

        QString thrown;
        {
            const PermissionsBind bind;
            if (message == QLatin1String("File access denied") && ::faccessat(AT_FDCWD, "gamma", X_OK, AT_EACCESS) == 0) {
                ::chmod(QFile::encodeName(tree.top + "/gamma").constData(), 0700);
                CANNOT_RUN("permissions cannot be made to deny access here");
            }
            try {
                lists.dirs.SetDirectory(folder);
            } catch (const platform::Exception& error) {
                thrown = error.Message();
            }
        }
        ::chmod(QFile::encodeName(tree.top + "/gamma").constData(), 0700);
        QCOMPARE(thrown, message);
        QCOMPARE(lists.dirs.Directory(), tree.top);
        QCOMPARE(Rows(lists.dirs), rows);
        QCOMPARE(lists.files.Directory(), tree.top);
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
        QCOMPARE(QDir::currentPath(), tree.top);
    }

    void doubleClickReportsAFailure()
    {
        QStringList seen;
        platform::SetErrorSink([&](const QString&, const QString& text) { seen << text; });
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        QDir(tree.top + "/beta").removeRecursively();
        auto* view = lists.dirs.findChild<QListWidget*>(QStringLiteral("FolderListView"));
        const QPoint beta = view->visualItemRect(view->findItems("beta", Qt::MatchExactly).first()).center();
        DoubleClick(view->viewport(), beta);
        QCOMPARE(seen, QStringList({"Path not found."}));
        QCOMPARE(lists.dirs.Directory(), tree.top);
        platform::SetErrorSink({});
    }
};

QTEST_MAIN(TestDirectoryListBox)
#include "test_directorylistbox.moc"
