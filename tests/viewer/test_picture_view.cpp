// The picture view component on an image control over a 614 x 524 panel: which rows it decodes
// ahead, the fit, zoom and centring it gives the view, and its loads, which run while the thread
// that shows them stays free: a newer load overtakes an older one, whose result is dropped.

#include "../app/BmpFixture.h"
#include "../support/LoadGate.h"

#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/DecodeAhead.h"
#include "platform/picture/Scheduler.h"
#include "viewer/PictureView.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using viewer::TPictureView;

namespace {

// A panel with the view inside, as the main window has them, and the component over both.
struct Stage {
    platform::TPanel panel;
    platform::TImage* image = new platform::TImage(&panel);
    std::unique_ptr<TPictureView> view;
    QStringList reports;

    explicit Stage(bool decodeAhead = false)
    {
        panel.resize(614, 524);
        image->setGeometry(128, 96, 225, 185);
        view = std::make_unique<TPictureView>(*image, panel, decodeAhead);
        platform::SetErrorSink([this](const QString&, const QString& text) { reports << text; });
    }
    ~Stage()
    {
        view.reset();
        platform::SetErrorSink({});
    }

    // Starts the load of the file and waits until its result has been applied.
    void ShowAndWait(const QString& path)
    {
        QSignalSpy ended(view.get(), &TPictureView::LoadEnded);
        view->Show(QFile::encodeName(path), QFileInfo(path).fileName());
        QVERIFY(ended.wait(30000));
    }

    // Starts the load of a file whose load the gate holds, and waits until it is held.
    void ShowHeld(const LoadGate& gate, const QString& path)
    {
        view->SetLoadFunction(gate.Function());
        view->Show(QFile::encodeName(path), QFileInfo(path).fileName());
        QVERIFY(gate.WaitHeld());
    }

    QRect Bounds() const { return image->geometry(); }
    int PictureWidth() const { return image->Picture()->Width(); }
};

} // namespace

class TestPictureView : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

    QString Picture(int width, int height) const
    {
        return pictures_.filePath(QStringLiteral("p%1x%2.bmp").arg(width).arg(height));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        for (const QSize size : {QSize(1024, 768), QSize(300, 200), QSize(40, 30), QSize(768, 1024), QSize(2000, 500)})
            QVERIFY(WriteSolidBmp(Picture(size.width(), size.height()), size.width(), size.height()));
        QFile broken(pictures_.filePath(QStringLiteral("broken.bmp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("XX this is no bitmap at all, but long enough to hold its headers.............");
    }

    void neighbourRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("first pick") << 0 << -1 << 5 << QList<int>{1} << false;
        QTest::newRow("moving down") << 3 << 2 << 5 << QList<int>{4, 2} << false;
        QTest::newRow("moving up") << 2 << 3 << 5 << QList<int>{1, 3} << false;
        QTest::newRow("jumped up") << 1 << 4 << 5 << QList<int>{0, 2} << false;
        QTest::newRow("same row again") << 2 << 2 << 5 << QList<int>{3, 1} << false;
        QTest::newRow("last row, moving down") << 4 << 3 << 5 << QList<int>{3} << false;
        QTest::newRow("first row, moving up") << 0 << 1 << 5 << QList<int>{1} << false;
        QTest::newRow("only row") << 0 << -1 << 1 << QList<int>{} << false;
        QTest::newRow("no selection") << -1 << 2 << 5 << QList<int>{} << false;
        // Wrapping, as the slideshow goes on from the last row to the first.
        QTest::newRow("wrap: last row, moving down") << 4 << 3 << 5 << QList<int>{0, 3} << true;
        QTest::newRow("wrap: first row, moving up") << 0 << 1 << 5 << QList<int>{4, 1} << true;
        QTest::newRow("wrap: middle") << 2 << 1 << 5 << QList<int>{3, 1} << true;
        QTest::newRow("wrap: two rows") << 1 << 0 << 2 << QList<int>{0} << true;
        QTest::newRow("wrap: only row") << 0 << -1 << 1 << QList<int>{} << true;
    }
    void neighbourRows()
    {
        QFETCH(int, index);
        QFETCH(int, last);
        QFETCH(int, count);
        QFETCH(QList<int>, rows);
        QFETCH(bool, wrap);
        QCOMPARE(viewer::NeighbourRows(index, last, count, wrap), rows);
    }

    // The component hands the work ahead the rows beside the selection, the row in the direction
    // of travel first; after a new listing, the first row once the window has settled, unless a
    // row was selected meanwhile. While a load runs, the old neighbours stay until it has ended,
    // since the load may take its picture from them.
    void neighboursFollowTheSelection()
    {
        Stage stage(true);
        QVERIFY(stage.view->DecodeAhead());
        const QStringList names = {QStringLiteral("p1024x768.bmp"), QStringLiteral("p300x200.bmp"),
            QStringLiteral("p40x30.bmp"), QStringLiteral("p768x1024.bmp")};
        int selected = -1;
        stage.view->SetRows({[&] { return selected; }, [&] { return int(names.size()); },
            [&](int row) { return QFile::encodeName(pictures_.filePath(names[row])); }});
        const auto paths = [&](QList<int> rows) {
            QList<QByteArray> list;
            for (int row : rows)
                list << QFile::encodeName(pictures_.filePath(names[row]));
            return list;
        };

        stage.view->RowsChanged();
        QCOMPARE(stage.view->Neighbours(), QList<QByteArray>());
        QTRY_COMPARE(stage.view->Neighbours(), paths({0}));

        selected = 2;
        stage.view->RowsChanged();
        QCOMPARE(stage.view->Neighbours(), paths({3, 1}));
        selected = 1;
        stage.view->RowsChanged();
        QCOMPARE(stage.view->Neighbours(), paths({0, 2}));

        // A new listing, then a selection before the settling is over: the first row is not taken.
        selected = -1;
        stage.view->RowsChanged();
        selected = 3;
        stage.view->RowsChanged();
        QCOMPARE(stage.view->Neighbours(), paths({2}));

        LoadGate gate(names[1]);
        stage.view->SetLoadFunction(gate.Function());
        QSignalSpy ended(stage.view.get(), &TPictureView::LoadEnded);
        selected = 1;
        stage.view->Show(QFile::encodeName(pictures_.filePath(names[1])), names[1]);
        stage.view->RowsChanged();
        QCOMPARE(stage.view->Neighbours(), paths({2}));
        gate.Open();
        QVERIFY(ended.wait(30000));
        QCOMPARE(stage.view->Neighbours(), paths({0, 2}));
    }

    void zoomAndCentring_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<bool>("autoSize");
        QTest::addColumn<QString>("presses"); // L and R
        QTest::addColumn<QRect>("zoomed");
        QTest::newRow("fitted by width, shrunk twice")
            << QSize(1024, 768) << QRect(0, 32, 614, 460) << false << "RR" << QRect(123, 124, 368, 276);
        QTest::newRow("fitted by height, enlarge stops")
            << QSize(768, 1024) << QRect(110, 0, 393, 524) << false << "L" << QRect(110, 0, 393, 524);
        QTest::newRow("natural, enlarged up to the fit")
            << QSize(300, 200) << QRect(157, 162, 300, 200) << true << "LLL" << QRect(0, 57, 614, 409);
    }
    // The fit and the zoom work on the image control's bounds, which are their whole state.
    void zoomAndCentring()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, shown);
        QFETCH(bool, autoSize);
        QFETCH(QString, presses);
        QFETCH(QRect, zoomed);
        Stage stage;
        stage.ShowAndWait(Picture(picture.width(), picture.height()));
        QCOMPARE(stage.Bounds(), shown);
        QCOMPARE(stage.image->AutoSize(), autoSize);
        for (const QChar press : presses)
            stage.view->Zoom(press == QLatin1Char('L') ? Qt::LeftButton : Qt::RightButton);
        QCOMPARE(stage.Bounds(), zoomed);
        QVERIFY(!stage.image->AutoSize());

        // A panel resize only centres the view at its size.
        stage.panel.resize(400, 300);
        stage.view->PanelResized();
        QCOMPARE(stage.Bounds().size(), zoomed.size());
        QCOMPARE(stage.Bounds().topLeft(), QPoint((400 - zoomed.width()) / 2, (300 - zoomed.height()) / 2));
        QVERIFY(stage.reports.isEmpty());
    }

    void turnedFit_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("turns");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<bool>("autoSize");
        const QRect wide(0, 32, 614, 460), high(110, 0, 393, 524);
        for (int turns = 0; turns < 4; ++turns) {
            const bool odd = turns % 2;
            QTest::addRow("wider, %d turns", turns) << QSize(1024, 768) << turns << (odd ? high : wide) << false;
            QTest::addRow("higher, %d turns", turns) << QSize(768, 1024) << turns << (odd ? wide : high) << false;
            QTest::addRow("far wider, %d turns", turns)
                << QSize(2000, 500) << turns << (odd ? QRect(241, 0, 131, 524) : QRect(0, 185, 614, 153)) << false;
            QTest::addRow("smaller, %d turns", turns)
                << QSize(300, 200) << turns << (odd ? QRect(207, 112, 200, 300) : QRect(157, 162, 300, 200)) << true;
        }
    }
    // Each turn fits the turned picture as a selection of it would, from any zoom.
    void turnedFit()
    {
        QFETCH(QSize, picture);
        QFETCH(int, turns);
        QFETCH(QRect, shown);
        QFETCH(bool, autoSize);
        Stage stage;
        stage.ShowAndWait(Picture(picture.width(), picture.height()));
        for (int i = 0; i < turns; ++i) {
            stage.view->Zoom(Qt::RightButton);
            stage.view->Turn(1);
        }
        QCOMPARE(stage.Bounds(), shown);
        QCOMPARE(stage.image->AutoSize(), autoSize);
        QCOMPARE(stage.image->Picture()->Turns(), turns);
        QVERIFY(stage.reports.isEmpty());
    }

    // The click zoom steps from the turned picture; a turn back undoes the turn; a turn while a
    // load runs or without a picture does nothing; the next picture comes unturned.
    void turnLastsUntilTheNextPicture()
    {
        Stage stage;
        stage.view->Turn(1);
        QCOMPARE(stage.Bounds(), QRect(128, 96, 225, 185));
        stage.ShowAndWait(Picture(1024, 768));
        stage.view->Turn(1);
        stage.view->Zoom(Qt::RightButton);
        QCOMPARE(stage.Bounds(), QRect(150, 52, 314, 419)); // as a 768 x 1024 picture shrinks
        stage.view->Turn(-1);
        QCOMPARE(stage.Bounds(), QRect(0, 32, 614, 460));
        QCOMPARE(stage.image->Picture()->Turns(), 0);

        stage.view->Turn(-1);
        LoadGate gate(QStringLiteral("p300x200.bmp"));
        QSignalSpy ended(stage.view.get(), &TPictureView::LoadEnded);
        stage.ShowHeld(gate, Picture(300, 200));
        const QRect waiting = stage.Bounds();
        stage.view->Turn(1);
        QCOMPARE(stage.Bounds(), waiting);
        QCOMPARE(stage.image->Picture()->Turns(), 3);
        gate.Open();
        QVERIFY(ended.wait(30000));
        QCOMPARE(stage.Bounds(), QRect(157, 162, 300, 200));
        QCOMPARE(stage.image->Picture()->Turns(), 0);
        QVERIFY(stage.reports.isEmpty());
    }

    // A press while a load runs acts once the load has ended, on the new picture, as if the load
    // had been quick; a newer selection leaves nothing for a press made before it to act on.
    void pressesWaitForTheLoad()
    {
        Stage stage;
        stage.ShowAndWait(Picture(1024, 768));
        LoadGate gate(QStringLiteral("p300x200.bmp"));
        QSignalSpy ended(stage.view.get(), &TPictureView::LoadEnded);
        stage.ShowHeld(gate, Picture(300, 200));
        const QRect waiting = stage.Bounds(); // the old picture's natural size, until the load ends
        QCOMPARE(waiting, QRect(0, 32, 1024, 768));
        stage.view->Zoom(Qt::LeftButton);
        QCOMPARE(stage.Bounds(), waiting);
        gate.Open();
        QVERIFY(ended.wait(30000));
        QCOMPARE(stage.Bounds(), QRect(96, 121, 422, 281)); // 300 x 200 enlarged once

        LoadGate second(QStringLiteral("p1024x768.bmp"));
        stage.ShowHeld(second, Picture(1024, 768));
        stage.view->Zoom(Qt::RightButton);
        stage.view->SetLoadFunction(platform::LoadPicture);
        stage.view->Show(QFile::encodeName(Picture(40, 30)), QStringLiteral("p40x30.bmp"));
        QVERIFY(ended.wait(30000));
        QCOMPARE(stage.Bounds(), QRect(287, 247, 40, 30));
        second.Open();
        QVERIFY(second.WaitPassed(1));
        QVERIFY(SettleLoads());
        QCOMPARE(stage.Bounds(), QRect(287, 247, 40, 30));
        QCOMPARE(ended.count(), 2);
    }

    // A stalled load holds up neither the thread nor a newer load: the newer picture shows, and
    // the stalled one's result, when it comes, is dropped. The busy cursor shows while a load
    // has run for a while and goes when it ends; the picture says it loads meanwhile.
    void newerLoadOvertakesAStalledOne()
    {
        Stage stage;
        stage.ShowAndWait(Picture(40, 30));
        LoadGate gate(QStringLiteral("p1024x768.bmp"));
        QSignalSpy shown(stage.view.get(), &TPictureView::Shown);
        QSignalSpy ended(stage.view.get(), &TPictureView::LoadEnded);
        stage.ShowHeld(gate, Picture(1024, 768));
        QVERIFY(stage.view->Loading());
        QVERIFY(stage.image->Picture()->Loading());
        QTRY_VERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

        stage.view->Show(QFile::encodeName(Picture(300, 200)), QStringLiteral("p300x200.bmp"));
        QVERIFY(ended.wait(30000));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("p300x200.bmp"));
        QCOMPARE(stage.Bounds(), QRect(157, 162, 300, 200));
        QVERIFY(!stage.view->Loading());
        QVERIFY(!stage.image->Picture()->Loading());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        gate.Open();
        QVERIFY(gate.WaitPassed(1));
        QVERIFY(SettleLoads());
        QCOMPARE(stage.PictureWidth(), 300);
        QCOMPARE(stage.Bounds(), QRect(157, 162, 300, 200));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(ended.count(), 1);
        QVERIFY(stage.reports.isEmpty());
    }

    // A cancelled load ends the wait at once and never shows.
    void cancelledLoadNeverShows()
    {
        Stage stage;
        stage.ShowAndWait(Picture(40, 30));
        LoadGate gate(QStringLiteral("p300x200.bmp"));
        QSignalSpy ended(stage.view.get(), &TPictureView::LoadEnded);
        stage.ShowHeld(gate, Picture(300, 200));
        stage.view->CancelLoad();
        QVERIFY(!stage.view->Loading());
        QVERIFY(!stage.image->Picture()->Loading());
        gate.Open();
        QVERIFY(gate.WaitPassed(1));
        QVERIFY(SettleLoads());
        QCOMPARE(stage.PictureWidth(), 40);
        QCOMPARE(ended.count(), 0);
    }

    // A failed load reports its message once and changes nothing else: the old picture stays,
    // the view keeps the size the start of the selection gave it, uncentred, with AutoSize on.
    void failedLoadChangesNothingButReports()
    {
        Stage stage;
        stage.ShowAndWait(Picture(1024, 768));
        stage.image->setAccessibleName(QStringLiteral("p1024x768.bmp")); // as the window describes it
        stage.image->setAccessibleDescription(QStringLiteral("1024 x 768"));
        QSignalSpy shown(stage.view.get(), &TPictureView::Shown);
        stage.ShowAndWait(pictures_.filePath(QStringLiteral("broken.bmp")));
        QCOMPARE(stage.reports, QStringList{QStringLiteral("Bitmap image is not valid.")});
        QCOMPARE(shown.count(), 0);
        // The old picture stays, but is not announced as the file now selected.
        QCOMPARE(stage.image->accessibleName(), QString());
        QCOMPARE(stage.image->accessibleDescription(), QString());
        QCOMPARE(stage.PictureWidth(), 1024);
        QCOMPARE(stage.Bounds(), QRect(0, 32, 1024, 768));
        QVERIFY(stage.image->AutoSize());
    }
};

QTEST_MAIN(TestPictureView)
#include "test_picture_view.moc"
