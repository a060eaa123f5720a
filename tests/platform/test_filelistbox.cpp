#include "platform/errors/ErrorReport.h"
#include "platform/files/FolderWatch.h"
#include "platform/navigation/FileListBox.h"

#include "../support/FolderLists.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QAction>
#include <QMenu>

#include <fcntl.h>
#include <sys/stat.h>

using glimora_test::kShowsWithin;
using glimora_test::WatchesOf;
using platform::TFileListBox;

namespace {

void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// The program's mask.
const QString kMask = QStringLiteral("*.jpg;*.jpeg;*.bmp");

QString Name(const char* name)
{
    return QString::fromUtf8(name);
}

// A list showing a folder of its own with these files, the way the main window has it.
struct ShownList {
    QTemporaryDir tmp;
    TFileListBox list;

    explicit ShownList(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            Touch(tmp.filePath(Name(name)));
        list.SetMask(kMask);
        list.SetDirectory(tmp.path());
        list.resize(183, 200);
        list.show();
    }
    QString Path(const char* name) const { return tmp.filePath(Name(name)); }
    QListView* View() const { return list.findChild<QListView*>(QStringLiteral("FileListView")); }
    void Click(int row) const
    {
        QListView* view = View();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    }
    // The folders the list watches.
    QStringList Watched() const
    {
        QStringList folders;
        for (const platform::FolderWatch* watch : list.findChildren<platform::FolderWatch*>())
            folders << watch->WatchedFolders();
        return folders;
    }
};

// A file of size bytes last modified seconds after a fixed moment.
void MakeFile(const QString& path, int size, int seconds)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(QByteArray(size, 'x'));
    file.close();
    const timespec time{1700000000 + seconds, 0};
    const timespec times[2] = {time, time};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Chooses an order the way the user does, through the list's context menu.
void Choose(TFileListBox& list, const char* action)
{
    auto* chosen = list.SortMenu()->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(chosen, action);
    chosen->trigger();
    QVERIFY(chosen->isChecked());
}

// Files whose sizes and times tie in pairs, so each order tells ties apart by name.
struct SortFixture {
    const char* name;
    int size;
    int seconds;
};
const SortFixture kSortFiles[] = {
    {"b.jpg", 30, 100}, {"A.jpg", 10, 300}, {"c.bmp", 10, 100}, {"d.jpeg", 20, 200}};

// The files above in the list's folder, listed.
void FillWithSortFiles(ShownList& shown)
{
    for (const SortFixture& file : kSortFiles)
        MakeFile(shown.Path(file.name), file.size, file.seconds);
    shown.list.Refresh();
}

} // namespace

class TestFileListBox : public QObject {
    Q_OBJECT
private slots:
    void listsMatchingRegularFilesSortedWithoutCase()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        for (const char* name : {"photo.JPG", "scan.Bmp", "photo.jpeg", "photo.tif", ".y.jpg", "b.jpg", "Apple.BMP",
                 "notes.jpg.txt", "jpg"})
            Touch(dir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(QDir(dir).mkdir(QStringLiteral("x.jpg")));
        QVERIFY(QFile::link(dir + "/photo.JPG", dir + "/link.jpg"));
        QVERIFY(QFile::link(dir + "/x.jpg", dir + "/folderlink.jpg"));
        QVERIFY(QFile::link(dir + "/missing", dir + "/dead.jpg"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "/pipe.bmp").constData(), 0600), 0);

        TFileListBox list;
        list.SetMask(kMask);
        list.SetDirectory(dir);
        list.show();

        QCOMPARE(list.Items(), QStringList({"Apple.BMP", "b.jpg", "link.jpg", "photo.jpeg", "photo.JPG", "scan.Bmp"}));
        QCOMPARE(list.Count(), 6);
        QCOMPARE(list.Item(4), QStringLiteral("photo.JPG"));
        QCOMPARE(list.Item(6), QString());
        QCOMPARE(QDir::currentPath(), dir);
        QCOMPARE(list.Directory(), dir);

        // A new mask lists again at once.
        list.SetMask(QStringLiteral("*.tif"));
        QCOMPARE(list.Items(), QStringList({"photo.tif"}));
    }

    // Each name alone in a folder, listed or not under the program's mask.
    void matchesTheMask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("jpg") << "photo.jpg" << true;
        QTest::newRow("JPG") << "photo.JPG" << true;
        QTest::newRow("jpeg") << "photo.jpeg" << true;
        QTest::newRow("JPEG") << "photo.JPEG" << true;
        QTest::newRow("Jpeg") << "photo.Jpeg" << true;
        QTest::newRow("bmp") << "scan.Bmp" << true;
        QTest::newRow("two dots") << "photo.2026.jpeg" << true;
        QTest::newRow("longer than jpeg") << "photo.jpegx" << false;
        QTest::newRow("longer than jpg") << "photo.jpgx" << false;
        QTest::newRow("jpe") << "photo.jpe" << false;
        QTest::newRow("jpeg backup") << "photo.jpeg.bak" << false;
        QTest::newRow("bare extension") << "jpeg" << false;
        QTest::newRow("hidden jpeg") << ".photo.jpeg" << false;
        QTest::newRow("tif") << "photo.tif" << false;
    }
    void matchesTheMask()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QTemporaryDir tmp;
        Touch(tmp.filePath(name));
        TFileListBox list;
        list.SetMask(kMask);
        list.SetDirectory(tmp.path());
        list.show();
        QCOMPARE(list.Items(), listed ? QStringList({name}) : QStringList());
    }

    void jpegFilesSortWithTheRest()
    {
        ShownList shown({"c.JPEG", "b.jpg", "A.bmp", "b.jpeg", "a.JPG", "B.Bmp"});
        QVERIFY(QDir(shown.tmp.path()).mkdir(QStringLiteral("folder.jpeg")));
        shown.list.Refill();
        QCOMPARE(shown.list.Items(), QStringList({"A.bmp", "a.JPG", "B.Bmp", "b.jpeg", "b.jpg", "c.JPEG"}));
    }

    void refillsOnlyOnceShownAndOnlyForAnotherFolder()
    {
        QTemporaryDir tmp;
        const QString a = tmp.path() + "/Pics";
        const QString b = tmp.path() + "/pics";
        QVERIFY(QDir().mkdir(a) && QDir().mkdir(b));
        Touch(a + "/one.jpg");
        const QString launch = QDir::currentPath();

        TFileListBox list;
        list.SetMask(kMask);
        QList<int> reported;
        connect(&list, &TFileListBox::Change, this, [&] { reported << list.ItemIndex(); });

        list.SetDirectory(a);
        QCOMPARE(list.Directory(), a);
        QCOMPARE(list.Count(), 0);
        QVERIFY(reported.isEmpty());
        QCOMPARE(QDir::currentPath(), launch);

        list.show();
        QCOMPARE(reported, QList<int>({-1}));
        QCOMPARE(list.Items(), QStringList({"one.jpg"}));
        list.hide();
        list.show();
        QCOMPARE(reported.size(), 1);

        // The same folder again: the list is not read, a new file stays absent.
        Touch(a + "/two.jpg");
        list.SetDirectory(a);
        list.SetDirectory(a + "/");
        QCOMPARE(reported.size(), 1);
        QCOMPARE(list.Items(), QStringList({"one.jpg"}));

        // Folders differing in case are different folders here; a hidden list still refills.
        list.hide();
        list.SetItemIndex(0);
        list.SetDirectory(b);
        QCOMPARE(reported, QList<int>({-1, -1}));
        QCOMPARE(list.Count(), 0);
        QCOMPARE(QDir::currentPath(), b);

        list.SetDirectory(a);
        QCOMPARE(reported, QList<int>({-1, -1, -1}));
        QCOMPARE(list.Items(), QStringList({"one.jpg", "two.jpg"}));
    }

    void aFolderThatCannotBeEnteredLeavesNoRows()
    {
        QStringList seen;
        platform::SetErrorSink([&](const QString&, const QString& text) { seen << text; });
        QTemporaryDir tmp;
        Touch(tmp.path() + "/a.jpg");
        TFileListBox list;
        list.SetDirectory(tmp.path() + "/gone");
        list.show();
        QCOMPARE(seen, QStringList({"Path not found."}));
        QCOMPARE(list.Count(), 0);
        platform::SetErrorSink({});

        list.SetDirectory(tmp.path());
        QCOMPARE(list.Count(), 1);
        QString thrown;
        try {
            list.SetDirectory(tmp.path() + "/a.jpg");
        } catch (const platform::Exception& error) {
            thrown = error.Message();
        }
        QCOMPARE(thrown, QStringLiteral("Path not found"));
        QCOMPARE(list.Count(), 0);
    }

    void reportsOnlyUserSelectionsOfANewRow()
    {
        QTemporaryDir tmp;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            Touch(tmp.path() + QLatin1Char('/') + QLatin1String(name));
        TFileListBox list;
        list.SetMask(kMask);
        list.SetDirectory(tmp.path());
        list.resize(183, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        auto* view = list.findChild<QListView*>(QStringLiteral("FileListView"));
        QVERIFY(view);
        QList<int> reported;
        connect(&list, &TFileListBox::Change, this, [&] { reported << list.ItemIndex(); });
        const auto rect = [&](int row) { return view->visualRect(view->model()->index(row, 0)); };
        const auto click = [&](int row) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect(row).center()); };
        QCOMPARE(rect(0).height(), 13);

        // From no selection the first arrow key selects the first row.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(reported, QList<int>({0}));

        click(2);
        QCOMPARE(reported, QList<int>({0, 2}));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rect(2).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect(4).bottomLeft() + QPoint(5, 30));
        QCOMPARE(list.ItemIndex(), 2);
        click(2);
        QCOMPARE(reported, QList<int>({0, 2}));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rect(2).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect(4).bottomLeft() + QPoint(5, 30));
        QCOMPARE(list.ItemIndex(), 2);

        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(reported, QList<int>({0, 2, 3, 2, 1}));

        // The program's own selection is silent, and the next user selection is compared
        // with the last reported one, not with the program's.
        list.SetItemIndex(4);
        QCOMPARE(list.ItemIndex(), 4);
        list.SetItemIndex(1);
        QCOMPARE(reported.size(), 5);
        click(1);
        QCOMPARE(reported.size(), 5);
        list.SetItemIndex(3);
        click(3);
        QCOMPARE(reported, QList<int>({0, 2, 3, 2, 1, 3}));
        list.SetItemIndex(-1);
        QCOMPARE(list.ItemIndex(), -1);
    }
    // Files added, removed and renamed on disk show within a second, without a refill asked for.
    void followsItsFolderOnDisk()
    {
        ShownList shown({"b.jpg"});
        QCOMPARE(shown.Watched(), WatchesOf(shown.tmp.path()));
        Touch(shown.Path("a.JPEG"));
        Touch(shown.Path("c.bmp"));
        Touch(shown.Path("notes.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"a.JPEG", "b.jpg", "c.bmp"}), kShowsWithin);
        QVERIFY(QFile::rename(shown.Path("a.JPEG"), shown.Path("d.jpeg")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"b.jpg", "c.bmp", "d.jpeg"}), kShowsWithin);
        QVERIFY(QFile::remove(shown.Path("b.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"c.bmp", "d.jpeg"}), kShowsWithin);
        // Renamed to a name the mask leaves out, and back.
        QVERIFY(QFile::rename(shown.Path("c.bmp"), shown.Path("c.bmp.bak")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"d.jpeg"}), kShowsWithin);
        QVERIFY(QFile::rename(shown.Path("c.bmp.bak"), shown.Path("c.bmp")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"c.bmp", "d.jpeg"}), kShowsWithin);
    }

    // A copy of many files, each arriving while the event loop runs, is a few refills, not one
    // for each file: the list waits for a quiet moment, or at most a short bound.
    void aBurstOfFilesIsAFewRefills()
    {
        ShownList shown({});
        QSignalSpy refills(shown.View()->model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(&shown.list, &TFileListBox::Change);
        QElapsedTimer copying;
        copying.start();
        for (int i = 0; i < 1000; ++i) {
            Touch(shown.tmp.filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
            QCoreApplication::processEvents();
        }
        const qint64 copied = copying.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Count(), 1000, kShowsWithin);
        // At most one refill per bound's worth of copying, and one after it.
        QVERIFY2(refills.count() <= 2 + copied / 400,
            qPrintable(QStringLiteral("%1 refills in %2 ms").arg(refills.count()).arg(copied)));
        QCOMPARE(changes.count(), 0);
    }

    // A refill from disk keeps the selected file selected at its new row, reports nothing, and
    // the file counts as the reported one still: selecting it again reports nothing either.
    void keepsTheSelectedFileWithoutAReport()
    {
        ShownList shown({"b.jpg", "d.jpg"});
        QVERIFY(QTest::qWaitForWindowExposed(&shown.list));
        QList<int> reported;
        connect(&shown.list, &TFileListBox::Change, this, [&] { reported << shown.list.ItemIndex(); });
        shown.Click(1);
        QCOMPARE(reported, QList<int>({1}));

        Touch(shown.Path("a.jpg"));
        Touch(shown.Path("c.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Count(), 4, kShowsWithin);
        QCOMPARE(shown.list.ItemIndex(), 3);
        QCOMPARE(shown.list.Item(3), QStringLiteral("d.jpg"));
        shown.Click(3);
        QCOMPARE(reported, QList<int>({1}));

        // A refresh that finds nothing new leaves the rows alone.
        QSignalSpy refills(shown.View()->model(), &QAbstractItemModel::modelReset);
        shown.list.Refresh();
        QCOMPARE(refills.count(), 0);

        // The selected file goes: one report, with no row selected.
        QVERIFY(QFile::remove(shown.Path("d.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(reported, QList<int>({1, -1}), kShowsWithin);
        QCOMPARE(shown.list.Items(), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
        // From no selection the next user selection reports, whatever row it is.
        shown.Click(1);
        QCOMPARE(reported, QList<int>({1, -1, 1}));
    }

    void sortsByTheChosenOrder_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("direction");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("name up") << QByteArray("SortByName") << QByteArray("SortAscending")
                                 << QStringList{"A.jpg", "b.jpg", "c.bmp", "d.jpeg"};
        QTest::newRow("name down") << QByteArray("SortByName") << QByteArray("SortDescending")
                                   << QStringList{"d.jpeg", "c.bmp", "b.jpg", "A.jpg"};
        // Without a reader of the photo's own date the modification time serves.
        QTest::newRow("date taken up") << QByteArray("SortByDateTaken") << QByteArray("SortAscending")
                                       << QStringList{"b.jpg", "c.bmp", "d.jpeg", "A.jpg"};
        QTest::newRow("date taken down") << QByteArray("SortByDateTaken") << QByteArray("SortDescending")
                                         << QStringList{"A.jpg", "d.jpeg", "b.jpg", "c.bmp"};
        QTest::newRow("modified up") << QByteArray("SortByModified") << QByteArray("SortAscending")
                                     << QStringList{"b.jpg", "c.bmp", "d.jpeg", "A.jpg"};
        QTest::newRow("modified down") << QByteArray("SortByModified") << QByteArray("SortDescending")
                                       << QStringList{"A.jpg", "d.jpeg", "b.jpg", "c.bmp"};
        QTest::newRow("size up") << QByteArray("SortBySize") << QByteArray("SortAscending")
                                 << QStringList{"A.jpg", "c.bmp", "d.jpeg", "b.jpg"};
        QTest::newRow("size down") << QByteArray("SortBySize") << QByteArray("SortDescending")
                                   << QStringList{"b.jpg", "d.jpeg", "A.jpg", "c.bmp"};
    }

    // Each order from the menu sorts the rows at once; the selected file stays selected at its
    // new row with no report, and the menu shows the choice.
    void sortsByTheChosenOrder()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, direction);
        QFETCH(QStringList, rows);
        ShownList shown({});
        FillWithSortFiles(shown);
        QCOMPARE(shown.list.Items(), QStringList({"A.jpg", "b.jpg", "c.bmp", "d.jpeg"}));
        shown.Click(2);
        QCOMPARE(shown.list.Item(shown.list.ItemIndex()), QStringLiteral("c.bmp"));
        QSignalSpy reports(&shown.list, &TFileListBox::Change);

        Choose(shown.list, direction.constData());
        Choose(shown.list, key.constData());
        QCOMPARE(shown.list.Items(), rows);
        QCOMPARE(shown.list.Item(shown.list.ItemIndex()), QStringLiteral("c.bmp"));
        QCOMPARE(reports.count(), 0);
        // The row the user selects next reports only when it differs from the file's new row.
        shown.Click(int(rows.indexOf(QStringLiteral("c.bmp"))));
        QCOMPARE(reports.count(), 0);
    }

    // The date taken comes from the reader the list is given, ties again by name.
    void sortsByTheDateTakenItIsGiven()
    {
        ShownList shown({});
        FillWithSortFiles(shown);
        shown.list.SetDateTakenKey([](int, const std::string& name) -> std::int64_t {
            return name == "d.jpeg" ? 1 : name == "A.jpg" ? 3
                                                          : 2;
        });
        Choose(shown.list, "SortByDateTaken");
        Choose(shown.list, "SortDescending");
        QCOMPARE(shown.list.Items(), QStringList({"A.jpg", "b.jpg", "c.bmp", "d.jpeg"}));
        Choose(shown.list, "SortAscending");
        QCOMPARE(shown.list.Items(), QStringList({"d.jpeg", "b.jpg", "c.bmp", "A.jpg"}));
    }

    // The order holds for every later listing: a change on disk keeps it and the selected
    // file, another folder is listed in it too (with no row selected, as after every refill).
    void theOrderHoldsForLaterListings()
    {
        ShownList shown({});
        FillWithSortFiles(shown);
        Choose(shown.list, "SortBySize");
        Choose(shown.list, "SortDescending");
        shown.Click(0);
        QCOMPARE(shown.list.Item(0), QStringLiteral("b.jpg"));
        QSignalSpy reports(&shown.list, &TFileListBox::Change);

        MakeFile(shown.Path("e.jpg"), 40, 0);
        MakeFile(shown.Path("a0.bmp"), 10, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(),
            QStringList({"e.jpg", "b.jpg", "d.jpeg", "A.jpg", "a0.bmp", "c.bmp"}), kShowsWithin);
        QCOMPARE(shown.list.Item(shown.list.ItemIndex()), QStringLiteral("b.jpg"));
        QCOMPARE(reports.count(), 0);

        QTemporaryDir other;
        MakeFile(other.filePath(QStringLiteral("small.jpg")), 1, 0);
        MakeFile(other.filePath(QStringLiteral("big.jpg")), 9, 0);
        shown.list.SetDirectory(other.path());
        QCOMPARE(shown.list.Items(), QStringList({"big.jpg", "small.jpg"}));
        QCOMPARE(shown.list.ItemIndex(), -1);
        QCOMPARE(reports.count(), 1);
    }

    void gesturesOpenTheSortMenu_data()
    {
        QTest::addColumn<int>("gesture");
        QTest::newRow("right click") << 0;
        QTest::newRow("Shift+F10") << 1;
        QTest::newRow("Menu key") << 2;
    }

    // The menu opens without holding the event loop; choosing from it is the test above.
    void gesturesOpenTheSortMenu()
    {
        QFETCH(int, gesture);
        ShownList shown({"a.jpg", "b.jpg"});
        QVERIFY(QTest::qWaitForWindowExposed(&shown.list));
        QListView* view = shown.View();
        view->setFocus();
        QMenu* menu = shown.list.SortMenu();
        QVERIFY(!menu->isVisible());
        if (gesture == 0) {
            // Through the window, where a right button's press becomes a context menu request.
            const QPoint at = view->viewport()->mapTo(&shown.list, view->visualRect(view->model()->index(1, 0)).center());
            QTest::mouseClick(shown.list.windowHandle(), Qt::RightButton, {}, at);
        } else if (gesture == 1)
            QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        else
            QTest::keyClick(view, Qt::Key_Menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("SortByName"))->isChecked());
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("SortAscending"))->isChecked());
        menu->hide();
    }

    // Only the folder shown is watched (with the folder above it, for its own entry); the
    // watch moves with the folder.
    void watchesOnlyTheShownFolder()
    {
        ShownList shown({"a.jpg"});
        QTemporaryDir other;
        Touch(other.filePath(QStringLiteral("x.jpg")));
        shown.list.SetDirectory(other.path());
        QCOMPARE(shown.Watched(), WatchesOf(other.path()));
        Touch(other.filePath(QStringLiteral("y.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.list.Items(), QStringList({"x.jpg", "y.jpg"}), kShowsWithin);

        // A list not shown yet lists and watches nothing.
        TFileListBox hidden;
        hidden.SetDirectory(other.path());
        hidden.Refresh();
        QCOMPARE(hidden.Count(), 0);
        QVERIFY(hidden.findChild<platform::FolderWatch*>()->WatchedFolders().isEmpty());
    }

    // The shown folder removed: the list empties, and reports when its selected file went.
    void aRemovedFolderEmptiesTheList()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("card"));
        QVERIFY(QDir().mkdir(folder));
        Touch(folder + "/a.jpg");
        TFileListBox list;
        list.SetMask(kMask);
        list.SetDirectory(folder);
        list.show();
        list.SetItemIndex(0);
        QSignalSpy changes(&list, &TFileListBox::Change);
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kShowsWithin);
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.ItemIndex(), -1);

        // Made again under the same name: the list takes up its watch of it.
        QVERIFY(QDir().mkdir(folder));
        list.Refresh();
        Touch(folder + "/b.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(list.Items(), QStringList({"b.jpg"}), kShowsWithin);
    }

    // A folder moved away and made again under its name, then listed again: the list watches
    // the new one, not the old one it had watched wherever that went.
    void aFolderMadeAgainIsWatchedWhenListedAgain()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("card"));
        QVERIFY(QDir().mkdir(folder));
        TFileListBox list;
        list.SetMask(kMask);
        list.SetDirectory(folder);
        list.show();
        QVERIFY(QDir().rename(folder, tmp.filePath(QStringLiteral("card.old"))));
        QVERIFY(QDir().mkdir(folder));
        list.Refill();
        Touch(folder + "/new.jpg");
        Touch(tmp.filePath(QStringLiteral("card.old/old.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(list.Items(), QStringList({"new.jpg"}), kShowsWithin);
    }
};

QTEST_MAIN(TestFileListBox)
#include "test_filelistbox.moc"
