#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using platform::TFileListBox;

namespace {

void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

const QString kMask = QStringLiteral("*.jpg;*.bmp");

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

        QCOMPARE(list.Items(), QStringList({"Apple.BMP", "b.jpg", "link.jpg", "photo.JPG", "scan.Bmp"}));
        QCOMPARE(list.Count(), 5);
        QCOMPARE(list.Item(3), QStringLiteral("photo.JPG"));
        QCOMPARE(list.Item(5), QString());
        QCOMPARE(QDir::currentPath(), dir);
        QCOMPARE(list.Directory(), dir);

        // A new mask lists again at once.
        list.SetMask(QStringLiteral("*.tif"));
        QCOMPARE(list.Items(), QStringList({"photo.tif"}));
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
};

QTEST_MAIN(TestFileListBox)
#include "test_filelistbox.moc"
