/*
 * Drives a folder list and the file list linked to it over real temporary folders, checking what a
 * user sees and what the process's current folder becomes. Most tests build a folder tree on disk,
 * link the two lists, move with SetDirectory, OpenRow or simulated mouse and keys, then compare
 * rows, highlight, file names and signal counts. A move has to carry the folder list, the file
 * list and the current folder along together, while a failed one leaves all three as they were.
 * Later tests change the disk behind the lists and wait for their folder watches to catch up. The
 * current folder belongs to the process, so it carries over from one test to the next.
 */
#include "platform/navigation/DirectoryListBox.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"
#include "platform/files/FolderWatch.h"

#include "../support/CannotRun.h"
#include "../support/FolderLists.h"
#include "../support/PermissionsBind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using glimora_test::kShowsWithin;
using glimora_test::Rows;
using glimora_test::WatchesOf;
using platform::TDirectoryListBox;
using platform::TFileListBox;

namespace {

// Top/{Alpha, beta, gamma, .hidden, link -> gamma, file.txt, top.jpg}
struct Tree {
    // Declared before top, whose initialiser reads tmp.path(). Its destructor deletes the whole
    // tree from disk.
    QTemporaryDir tmp;
    QString top = tmp.path() + "/Top";

    Tree()
    {
        // mkpath also makes Top itself, which the mkdir calls below need, since mkdir creates a
        // single level.
        QDir().mkpath(top + "/.hidden");
        for (const char* name : {"beta", "Alpha", "gamma"})
            QDir(top).mkdir(QLatin1String(name));
        // The link is called "link" and points to gamma, so the folder list has a symbolic link to
        // a folder to show beside the real ones.
        QFile::link(top + "/gamma", top + "/link");
        // The files stay empty, as only their names matter here. beta/beta.jpg needs the beta
        // folder made above, so this loop comes last.
        for (const char* name : {"/file.txt", "/top.jpg", "/beta/beta.jpg"}) {
            QFile file(top + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
        }
    }
    // The rows expected for the path down to folder: "/tmp/x/Top" gives "/", "tmp", "x", "Top".
    // Splitting leaves an empty piece before the leading slash, which SkipEmptyParts drops. The
    // folder's own row is therefore at size() - 1, here 3.
    QStringList PathRows(const QString& folder) const
    {
        return QStringList({"/"}) + folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
};

// Finds the inner view by its object name, and gives null when no child has that name.
QListView* FolderView(TDirectoryListBox& list)
{
    return list.findChild<QListView*>(QStringLiteral("FolderListView"));
}

// The centre of the first row showing text (a null point when there is none).
QPoint RowCentre(QListView* view, const QString& text)
{
    // The search starts at row 0 and stops at the first hit, so a path row wins over a subfolder
    // of the same name further down.
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
        Qt::MatchExactly);
    // visualRect is in the viewport's coordinates, so clicks at this point go to view->viewport()
    // and not to the view.
    return found.isEmpty() ? QPoint() : view->visualRect(found.first()).center();
}

// As the system delivers a double-click: a click, then the double-click press and its release.
void DoubleClick(QWidget* widget, QPoint pos)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// Collects the folders of every watch below the list, so a comparison with the expected set also
// fails on a watch left over from an earlier folder.
QStringList Watched(const QObject& list)
{
    QStringList folders;
    for (const platform::FolderWatch* watch : list.findChildren<platform::FolderWatch*>())
        folders << watch->WatchedFolders();
    return folders;
}

// The two lists wired together as the tests use them. Members are destroyed in reverse order, so
// the file list goes first and the folder list outlives the list it was given.
struct Linked {
    TDirectoryListBox dirs;
    TFileListBox files;
    Linked()
    {
        // Only the file list is shown here. Tests that need painting or clicks show the folder
        // list themselves, which lets the first test look at it before it is painted.
        dirs.SetFileList(&files);
        files.SetMask(QStringLiteral("*.jpg;*.bmp"));
        files.show();
    }
};

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the one it is
// named after. Tests set a folder of their own before checking anything, because the current
// folder left by the previous test is still in force.
class TestDirectoryListBox : public QObject {
    Q_OBJECT
private slots:
    void showsPathRowsThenVisibleSubfolders()
    {
        Tree tree;
        Linked lists;
        // Connected before the move, so the count of 1 below covers that move in full.
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);
        lists.dirs.SetDirectory(tree.top);

        const QStringList path = tree.PathRows(tree.top);
        // "Alpha" comes before "beta" without regard to case, the link counts as a folder, and
        // .hidden and the plain files are left out.
        QCOMPARE(Rows(lists.dirs), path + QStringList({"Alpha", "beta", "gamma", "link"}));
        QCOMPARE(lists.dirs.ItemIndex(), path.size() - 1);
        QCOMPARE(lists.dirs.Directory(), tree.top);
        QCOMPARE(QDir::currentPath(), tree.top);
        QCOMPARE(lists.files.Directory(), tree.top);
        // file.txt fails the mask and beta.jpg lies one level down, so top.jpg is the one file
        // left.
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
        QCOMPARE(changed.count(), 1);

        // Open folder glyphs down the path, closed ones for the subfolders, once the list has
        // been painted; until then empty places of the same size, so the names do not move.
        const QListView* view = FolderView(lists.dirs);
        // Asks the model anew on each call, because the icon behind a row changes once the list
        // has been painted.
        const auto glyph = [view](int row) { return view->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>(); };
        // QIcon has no equality operator, so icons are compared by the pixels they draw at size
        // 16.
        const auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
        const QImage open = image(view->style()->standardIcon(QStyle::SP_DirOpenIcon));
        const QImage closed = image(view->style()->standardIcon(QStyle::SP_DirClosedIcon));
        QVERIFY(!open.isNull() && open != closed);
        // The placeholder is offered 64 x 64 but must report the real glyph's size, otherwise the
        // names would shift when the glyphs arrive.
        QCOMPARE(glyph(0).actualSize(QSize(64, 64)), open.size());
        QCOMPARE(image(glyph(0)).pixel(8, 8), qRgba(0, 0, 0, 0));
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        QTRY_COMPARE(image(glyph(0)), open);
        for (int row = 0; row < lists.dirs.Count(); ++row)
            QCOMPARE(image(glyph(row)), row < path.size() ? open : closed);

        // At the root the path is the single row "/", which is also the folder's own row, hence
        // index 0.
        lists.dirs.SetDirectory(QStringLiteral("/"));
        QCOMPARE(lists.dirs.Item(0), QStringLiteral("/"));
        QCOMPARE(lists.dirs.ItemIndex(), 0);
        QCOMPARE(lists.files.Directory(), QStringLiteral("/"));
    }

    // Both lists sort without case alike, accented capitals and names that are not UTF-8 too.
    void listsSortAlikeWithoutCase()
    {
        QTemporaryDir tmp;
        const QByteArray top = QFile::encodeName(tmp.path());
        // Each name becomes a folder and a .jpg file, so both lists sort the same set. "a\xFF" is
        // made before "a\xFE", so creation order cannot pass for sorted order.
        const QList<QByteArray> names = {"Éb", "b", "éa", "A", "a\xFF", "a\xFE", "_z", "Zed"};
        for (const QByteArray& name : names) {
            // The system calls take the raw bytes. Going through QString would lose \xFF and \xFE,
            // which are not valid UTF-8.
            QCOMPARE(::mkdir(top + "/" + name, 0755), 0);
            const int fd = ::open(top + "/" + name + ".jpg", O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        Linked lists;
        lists.dirs.SetDirectory(tmp.path());

        // Drops the path rows, which end with the folder's own row, and keeps the subfolders.
        QStringList folders = Rows(lists.dirs).mid(lists.dirs.ItemIndex() + 1);
        QStringList files = lists.files.Items();
        for (QString& file : files)
            file.chop(4);
        const QString bad(QChar::ReplacementCharacter);
        // '_' (0x5F) lies below 'a' (0x61) but above 'Z' (0x5A), so "_z" comes first when names
        // compare as lower case and would follow "Zed" as upper case. "éa" precedes "Éb" because
        // the accented letters count as equal and the second letter decides.
        QCOMPARE(folders, QStringList({"_z", "A", "a" + bad, "a" + bad, "b", "Zed", "éa", "Éb"}));
        QCOMPARE(files, folders);
        // Both names display alike, so their order can be told only from the native bytes: the
        // lower byte, \xFE, comes first.
        QCOMPARE(lists.files.NativeItem(2), QByteArray("a\xFE.jpg"));
        QCOMPARE(lists.files.NativeItem(3), QByteArray("a\xFF.jpg"));
    }

    // A folder whose name is not UTF-8 shows with U+FFFD and is entered by its own bytes.
    void entersFoldersWhoseNamesAreNotText()
    {
        QTemporaryDir tmp;
        const QByteArray top = QFile::encodeName(tmp.path());
        // The order matters: mkdir makes one level, so d\xFF has to exist before d\xFF/e\xFE.
        for (const QByteArray& name : {QByteArray("d\xFF"), QByteArray("d\xFE"), QByteArray("d\xFF/e\xFE")})
            QCOMPARE(::mkdir(top + "/" + name, 0755), 0);
        for (const QByteArray& name : {QByteArray("d\xFF/in.jpg"), QByteArray("d\xFE/other.jpg")}) {
            const int fd = ::open(top + "/" + name, O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        Linked lists;
        lists.dirs.SetDirectory(tmp.path());
        const int row = lists.dirs.ItemIndex() + 2; // d\xFE, then d\xFF
        QCOMPARE(lists.dirs.Item(row), QStringLiteral("d") + QChar::ReplacementCharacter);

        // Rows d\xFE and d\xFF show the same text, so entering by text could open the wrong one.
        // The file names tell them apart: in.jpg is in d\xFF, other.jpg in d\xFE.
        lists.dirs.OpenRow(row);
        const QByteArray inside = top + "/d\xFF";
        QCOMPARE(lists.dirs.NativeDirectory(), inside);
        // Directory() is text for display, with U+FFFD in place of the bad byte, and no longer
        // names the folder on disk. NativeDirectory() does.
        QCOMPARE(lists.dirs.Directory(), tmp.path() + "/d" + QChar::ReplacementCharacter);
        QCOMPARE(platform::NativeCurrentFolder(), inside);
        QCOMPARE(lists.files.NativeDirectory(), inside);
        QCOMPARE(lists.files.Items(), QStringList({"in.jpg"}));

        // Deeper, then back up by the path row of the folder that is not text.
        lists.dirs.OpenRow(lists.dirs.ItemIndex() + 1);
        QCOMPARE(platform::NativeCurrentFolder(), inside + "/e\xFE");
        QCOMPARE(lists.files.Count(), 0);
        // After the step down, the highlight is on the row of e\xFE, the last path row, so the row
        // before it is d\xFF.
        lists.dirs.OpenRow(lists.dirs.ItemIndex() - 1);
        QCOMPARE(platform::NativeCurrentFolder(), inside);
        QCOMPARE(lists.files.Items(), QStringList({"in.jpg"}));

        // Launched in such a folder, both lists start there.
        Linked launched;
        // No SetDirectory here: the new lists take up the process's current folder, which the step
        // back up left at d\xFF.
        QCOMPARE(launched.dirs.NativeDirectory(), inside);
        QCOMPARE(launched.dirs.Item(launched.dirs.ItemIndex()), QStringLiteral("d") + QChar::ReplacementCharacter);
        QCOMPARE(launched.files.Items(), QStringList({"in.jpg"}));
    }

    void resolvesFolderNames_data()
    {
        // "@" stands for Top's path, which is not known while the table is built, as each run
        // makes its own tree. The test replaces it.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // below Top; "" for Top itself
        QTest::newRow("relative") << "beta"
                                  << "/beta";
        QTest::newRow("trailing slash") << "beta/"
                                        << "/beta";
        QTest::newRow("dots") << "./beta/../gamma"
                              << "/gamma";
        QTest::newRow("absolute with slash") << "@/Alpha/"
                                             << "/Alpha";
        // The parent is not below Top, so the expected value "@.." is a marker the test turns into
        // the temporary folder itself.
        QTest::newRow("parent") << ".."
                                << "@..";
        QTest::newRow("empty does nothing") << ""
                                            << "";
        QTest::newRow("same folder") << "@"
                                     << "";
    }
    void resolvesFolderNames()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Tree tree;
        Linked lists;
        // The lists move to Top before the spies exist, so only the second move is counted. It
        // also makes Top the folder that relative values such as "beta" start from.
        lists.dirs.SetDirectory(tree.top);
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);
        QSignalSpy refilled(&lists.files, &TFileListBox::Change);

        lists.dirs.SetDirectory(value.replace(QLatin1Char('@'), tree.top));
        // "/beta" becomes Top + "/beta", and an empty expected value gives Top itself.
        const QString target = expected == QLatin1String("@..") ? tree.tmp.path() : tree.top + expected;
        QCOMPARE(lists.dirs.Directory(), target);
        QCOMPARE(QDir::currentPath(), target);
        QCOMPARE(lists.files.Directory(), target);
        // An empty expected value means the lists stay in Top, and then neither list may report
        // anything. A real move is reported once by each.
        QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(refilled.count(), expected.isEmpty() ? 0 : 1);
    }

    void entersRowsByDoubleClickAndEnterOnly()
    {
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        // Rows are 16 pixels high, so 300 pixels hold about 18 of them. The rows clicked have to
        // lie inside the viewport for the clicks to reach them.
        lists.dirs.resize(183, 300);
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        QListView* view = FolderView(lists.dirs);
        QVERIFY(view);
        // Worked out at each click, since entering a folder refills the list and moves the rows.
        const auto centre = [&](const QString& text) { return RowCentre(view, text); };
        QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 16);
        const int topRow = lists.dirs.ItemIndex();

        // A single click only moves the highlight.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre("beta"));
        // Alpha is at topRow + 1 and beta at topRow + 2.
        QCOMPARE(lists.dirs.ItemIndex(), topRow + 2);
        QCOMPARE(lists.dirs.Directory(), tree.top);

        DoubleClick(view->viewport(), centre("beta"));
        QCOMPARE(lists.dirs.Directory(), tree.top + "/beta");
        QCOMPARE(lists.files.Items(), QStringList({"beta.jpg"}));
        // beta has become a path row directly below Top, so the highlight is one row down from
        // where Top was.
        QCOMPARE(lists.dirs.ItemIndex(), topRow + 1);

        // Enter on the path row of Top goes back up.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre("Top"));
        // Enter acts on the highlighted row, so the click before it is needed to pick Top. Keys go
        // to the view, mouse events to its viewport.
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
        QSignalSpy reported(&lists.files, &TFileListBox::Change);
        // A refill that ends with the same files could pass without a Change signal, so the
        // model's reset is watched as well.
        QSignalSpy refilled(lists.files.findChild<QListView*>()->model(), &QAbstractItemModel::modelReset);

        // Tries both ways in, the direct call and the user's double-click, on the row of the
        // folder already shown.
        lists.dirs.OpenRow(lists.dirs.ItemIndex());
        QListView* view = FolderView(lists.dirs);
        DoubleClick(view->viewport(), view->visualRect(view->currentIndex()).center());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reported.count(), 0);
        QCOMPARE(refilled.count(), 0);
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
    }

    void failedEntryChangesNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("vanished") << "beta"
                                  << "Path not found";
        QTest::newRow("a file") << "file.txt"
                                << "Path not found";
        // "~" is taken as an ordinary name, and Top has no entry called that.
        QTest::newRow("no tilde expansion") << "~"
                                            << "Path not found";
        QTest::newRow("access denied") << "gamma"
                                       << "File access denied";
    }
    void failedEntryChangesNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        // Taken while beta still exists. The test runs no event loop before comparing, so the rows
        // are expected to name beta even after it has been deleted.
        const QStringList rows = Rows(lists.dirs);
        QDir(tree.top + "/beta").removeRecursively();
        ::chmod(QFile::encodeName(tree.top + "/gamma").constData(), 0);

        // The message is kept and compared only after gamma's mode is restored, because a failing
        // QCOMPARE returns from the test at once.
        QString thrown;
        {
            const PermissionsBind bind;
            // "gamma" resolves because SetDirectory made Top the current folder. AT_EACCESS asks
            // with the effective user, and one who may pass any permission bits, such as root,
            // would get in. The case cannot be tried then, so the mode is put back first.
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
        // The current folder must not have moved either, or later relative names would start from
        // the wrong place.
        QCOMPARE(QDir::currentPath(), tree.top);
    }

    void doubleClickReportsAFailure()
    {
        QStringList seen;
        // A double-click has no caller to catch an exception, so the failure arrives at the error
        // sink. The sink holds a reference to the local list seen and must not be called once that
        // is gone.
        platform::SetErrorSink([&](const QString&, const QString& text) { seen << text; });
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        QDir(tree.top + "/beta").removeRecursively();
        QListView* view = FolderView(lists.dirs);
        DoubleClick(view->viewport(), RowCentre(view, "beta"));
        // The sink's text ends with a full stop, which the message of the thrown exception does
        // not have.
        QCOMPARE(seen, QStringList({"Path not found."}));
        QCOMPARE(lists.dirs.Directory(), tree.top);
        platform::SetErrorSink({});
    }
    // Subfolders made, removed and renamed on disk show within a second; a highlighted
    // subfolder stays highlighted, and only the folder shown (with the one above) is watched.
    void followsItsSubfoldersOnDisk()
    {
        Tree tree;
        Linked lists;
        // Visits beta first, so that a watch not given up on leaving it would show in the
        // comparisons below.
        lists.dirs.SetDirectory(tree.top + "/beta");
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.resize(183, 300);
        lists.dirs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.dirs));
        QCOMPARE(Watched(lists.dirs), WatchesOf(tree.top));
        QCOMPARE(Watched(lists.files), WatchesOf(tree.top));
        QListView* view = FolderView(lists.dirs);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, RowCentre(view, "gamma"));
        const QStringList path = tree.PathRows(tree.top);
        QCOMPARE(lists.dirs.Item(lists.dirs.ItemIndex()), QStringLiteral("gamma"));
        QSignalSpy changed(&lists.dirs, &TDirectoryListBox::DirectoryChanged);

        QVERIFY(QDir(tree.top).mkdir(QStringLiteral("delta")));
        QVERIFY(QDir(tree.top).rename(QStringLiteral("Alpha"), QStringLiteral("omega")));
        QVERIFY(QDir(tree.top + "/beta").removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(Rows(lists.dirs), path + QStringList({"delta", "gamma", "link", "omega"}), kShowsWithin);
        // gamma was the third subfolder and is now the second, after delta, so the highlight has
        // to follow the name and not the row number.
        QCOMPARE(lists.dirs.Item(lists.dirs.ItemIndex()), QStringLiteral("gamma"));
        QCOMPARE(lists.dirs.Directory(), tree.top);
        // Reading the same folder again is not a move, so no DirectoryChanged is sent.
        QCOMPARE(changed.count(), 0);

        // The highlighted subfolder goes: the folder's own row is highlighted again.
        QVERIFY(QFile::remove(tree.top + "/link"));
        QVERIFY(QDir(tree.top + "/gamma").removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(Rows(lists.dirs), path + QStringList({"delta", "omega"}), kShowsWithin);
        QCOMPARE(lists.dirs.ItemIndex(), path.size() - 1);
    }

    // Each list hears only of the entries it shows: files coming and going, even without pause,
    // do not make the folder list read the folder again, nor subfolders the file list.
    void eachListHearsOfItsOwnEntries()
    {
        Tree tree;
        Linked lists;
        lists.dirs.SetDirectory(tree.top);
        lists.dirs.show();
        // Spies on the watches themselves, since a needless second reading would leave the rows
        // unchanged and go unseen there.
        QSignalSpy folderReports(lists.dirs.findChild<platform::FolderWatch*>(), &platform::FolderWatch::Changed);
        QSignalSpy fileReports(lists.files.findChild<platform::FolderWatch*>(), &platform::FolderWatch::Changed);

        QVERIFY(QDir(tree.top).mkdir(QStringLiteral("delta")));
        QTRY_VERIFY_WITH_TIMEOUT(Rows(lists.dirs).contains(QStringLiteral("delta")), kShowsWithin);
        QCOMPARE(folderReports.count(), 1);
        QCOMPARE(fileReports.count(), 0);

        // Each round makes a file, renames it away and back. The static QFile::rename leaves
        // file.fileName() alone, so the second rename restores the original name. After 200 rounds
        // there are 200 new files, and top.jpg makes 201.
        for (int i = 0; i < 200; ++i) {
            QFile file(tree.top + QStringLiteral("/new%1.jpg").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(QFile::rename(file.fileName(), tree.top + "/renamed.jpg"));
            QVERIFY(QFile::rename(tree.top + "/renamed.jpg", file.fileName()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(lists.files.Count(), 201, kShowsWithin);
        // Still the single report from delta: the 200 rounds touched files only.
        QCOMPARE(folderReports.count(), 1);
    }

    // The folder shown is removed: the lists move to the nearest folder above it that is
    // still there, with no error, and watch that one.
    void aRemovedFolderMovesTheListsUp()
    {
        QStringList seen;
        platform::SetErrorSink([&](const QString&, const QString& text) { seen << text; });
        Tree tree;
        Linked lists;
        QVERIFY(QDir().mkpath(tree.top + "/beta/deep/deeper"));
        lists.dirs.SetDirectory(tree.top + "/beta/deep/deeper");
        lists.dirs.show();
        QSignalSpy reported(&lists.files, &TFileListBox::Change);

        // Takes away the folder shown and the two above it, deep and beta, so the nearest one left
        // is Top, three levels up.
        QVERIFY(QDir(tree.top + "/beta").removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(lists.dirs.Directory(), tree.top, kShowsWithin);
        QCOMPARE(Rows(lists.dirs), tree.PathRows(tree.top) + QStringList({"Alpha", "gamma", "link"}));
        QCOMPARE(lists.files.Directory(), tree.top);
        QCOMPARE(lists.files.Items(), QStringList({"top.jpg"}));
        QCOMPARE(QDir::currentPath(), tree.top);
        QVERIFY(!reported.isEmpty());
        // The file list has been filled with another folder's files, so none is selected.
        QCOMPARE(lists.files.ItemIndex(), -1);
        QCOMPARE(Watched(lists.dirs), WatchesOf(tree.top));
        QVERIFY(seen.isEmpty());

        // F5 and the like find it gone at once.
        lists.dirs.SetDirectory(tree.top + "/Alpha");
        QVERIFY(QDir(tree.top + "/Alpha").removeRecursively());
        // Checked directly afterwards without waiting, so the move up must come from Refresh
        // itself and not from the watch.
        lists.dirs.Refresh();
        QCOMPARE(lists.dirs.Directory(), tree.top);
        QCOMPARE(lists.files.Directory(), tree.top);
        QVERIFY(seen.isEmpty());
        platform::SetErrorSink({});
    }
};

// Creates the QApplication that widgets need and runs the slots. The class has Q_OBJECT inside a
// .cpp file, so its moc output is included after it.
QTEST_MAIN(TestDirectoryListBox)
#include "test_directorylistbox.moc"
