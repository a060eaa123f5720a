/*
 * Checks how the platform's windows and controls place themselves and how a failed picture load is
 * reported to the user. Centring and keeping a frame inside an area are plain calculations, tested
 * with rows of numbers and no window. The form, panel and arranger tests use real widgets, and the
 * form test takes its sizes from the screen it runs on. The error test sends a real failed load
 * through Guarded and the message box sink, while an event filter on the application records the
 * box and closes it.
 */
#include "platform/controls/Align.h"
#include "platform/controls/ErrorBox.h"
#include "platform/controls/Form.h"
#include "platform/controls/Panel.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// What the message boxes shown said; each is closed as soon as it shows.
class BoxWatch : public QObject {
public:
    QStringList seen; // "text|informative text"

    // Installed on the application, so it sees the events of all its objects and finds the box
    // without being handed a pointer to it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show) {
            seen << box->text() + QLatin1Char('|') + box->informativeText();
            // The box is still being shown at this point, so accept() is queued until its event
            // loop runs. With the box as the context object, the call is dropped if the box is
            // destroyed first.
            QTimer::singleShot(0, box, &QMessageBox::accept);
        }
        // False lets the event go on to the box, which still has to show.
        return false;
    }
};

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    // A failed load's report: the message as it stands, and below it which file and why.
    void errorBoxNamesTheFileAndTheReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // 0x54 0x68 are the letters "Th" that the note starts with.
        QTest::newRow("text file as JPEG") << "notes.jpg" << QByteArray("This is a note, not a picture.\n")
                                           << "JPEG error #53.|notes.jpg: not a JPEG file: starts with 0x54 0x68";
        // The length is given because the bytes contain NULs. The 20 bytes are the 14-byte file
        // header, the info header's size (0x28 = 40) and half of the width; 14 + 40 gives the 54
        // in the message.
        QTest::newRow("bitmap cut inside its header")
            << "cut.bmp" << QByteArray("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0", 20)
            << "Stream read error.|cut.bmp: the file ends inside its headers (20 of at least 54 bytes)";
        // Refused by its name, so the text below the message is the file alone, with no reason
        // after it.
        QTest::newRow("unknown extension") << "photo.jpgx" << QByteArray("x")
                                           << "Unknown picture file extension (.jpgx)|photo.jpgx";
    }

    void errorBoxNamesTheFileAndTheReason()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        BoxWatch watch;
        // Must be in place before the error is reported, or the modal box would wait for a click
        // and the test would hang.
        qApp->installEventFilter(&watch);
        platform::ReportErrorsInMessageBoxes();
        // The failure is thrown inside Guarded, which hands it to the error sink. A QVERIFY that
        // fails in the lambda leaves just the lambda; the list of boxes then stays empty and the
        // comparison at the end fails too.
        platform::Guarded([&] {
            const platform::LoadResult result = platform::LoadPicture(QFile::encodeName(file.fileName()));
            QVERIFY(result.failure);
            result.failure.Throw();
        });
        // Put back before the comparison, because a failing QCOMPARE returns at once and later
        // tests would keep the message box sink.
        platform::SetDefaultErrorSink({});
        qApp->removeEventFilter(&watch);
        QCOMPARE(watch.seen, QStringList{shown});
    }

    void screenCentre_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("position");
        // Half the free space, rounded down: (1280 - 807) / 2 = 236.5 gives 236, and (1024 - 595)
        // / 2 = 214.5 gives 214.
        QTest::newRow("1280x1024") << QSize(1280, 1024) << QSize(807, 595) << QPoint(236, 214);
        QTest::newRow("odd remainder") << QSize(1366, 768) << QSize(807, 595) << QPoint(279, 86);
        // 800 - 807 is negative, so the left edge goes to 0 to keep it on the screen; the height
        // still has 5 to spare, which gives 2.
        QTest::newRow("screen narrower, raised to 0") << QSize(800, 600) << QSize(807, 595) << QPoint(0, 2);
        QTest::newRow("both too small") << QSize(640, 480) << QSize(807, 595) << QPoint(0, 0);
        QTest::newRow("print dialog, odd on both axes") << QSize(1920, 1080) << QSize(519, 342) << QPoint(700, 369);
    }
    void screenCentre()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, outer);
        QFETCH(QPoint, position);
        QCOMPARE(platform::ScreenCentrePosition(screen, outer), position);
    }

    void keepInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("kept");
        const QRect hd(0, 0, 1920, 1080);
        QTest::newRow("fits: unchanged") << QRect(556, 242, 807, 595) << hd << QRect(556, 242, 807, 595);
        QTest::newRow("fills the area exactly") << QRect(0, 0, 1920, 1080) << hd << QRect(0, 0, 1920, 1080);
        // Twice the scale on 1920 x 1080 leaves 960 x 540 for a 807 x 595 frame.
        QTest::newRow("taller than the area") << QRect(76, 0, 807, 595) << QRect(0, 0, 960, 540)
                                              << QRect(76, 0, 807, 540);
        QTest::newRow("both larger") << QRect(0, 0, 807, 595) << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480);
        // Moved without a change of size: 1920 - 519 = 1401 and 1080 - 342 = 738.
        QTest::newRow("past the right and bottom edges") << QRect(1500, 900, 519, 342) << hd
                                                         << QRect(1401, 738, 519, 342);
        QTest::newRow("above and left of the area") << QRect(-30, -20, 519, 342) << hd << QRect(0, 0, 519, 342);
        // A panel along the top: the area starts below it.
        QTest::newRow("area below a panel") << QRect(556, 0, 807, 1080) << QRect(0, 32, 1920, 1048)
                                            << QRect(556, 32, 807, 1048);
        // The limit is the area's own left edge, not 0: x goes from 1800 to 1920, and the frame
        // then fits.
        QTest::newRow("second screen to the right") << QRect(1800, 100, 807, 595) << QRect(1920, 0, 1280, 1024)
                                                    << QRect(1920, 100, 807, 595);
        // An empty area gives an empty rectangle, not the frame unchanged.
        QTest::newRow("nothing to keep in") << QRect(10, 10, 807, 595) << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0);
    }
    void keepInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, kept);
        QCOMPARE(platform::KeepInside(frame, area), kept);
    }

    // A window first shown on a screen too small for it is made smaller and kept inside the
    // screen; one that fits keeps its size.
    void formStartsInsideItsScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        platform::TForm large;
        large.SetScreenCenter(true);
        // Too wide by 100 but only half as high as the area, so the width alone should shrink.
        large.resize(area.width() + 100, area.height() / 2);
        large.show();
        QVERIFY(QTest::qWaitForWindowExposed(&large));
        // The size is that of the form without its frame, so room for the frame's borders is taken
        // off the available width.
        QCOMPARE(large.size(), QSize(area.width() - platform::TForm::DefaultFrameExtra.width(), area.height() / 2));
        QVERIFY(area.contains(large.frameGeometry()));

        platform::TForm small;
        small.SetScreenCenter(true);
        small.resize(area.width() / 2, area.height() / 2);
        small.show();
        QCOMPARE(small.size(), QSize(area.width() / 2, area.height() / 2));
        QVERIFY(area.contains(small.frameGeometry()));
    }

    // The panel reports each change of its size once, whether hidden or shown, and never a
    // move alone.
    void panelReportsSizeChanges()
    {
        platform::TForm form;
        auto* panel = new platform::TPanel(&form);
        QSignalSpy resized(panel, &platform::TPanel::Resize);
        // The form is not shown yet. Qt holds back the resize event of a hidden widget until it
        // shows, so the signal cannot depend on that event alone.
        platform::SetControlBounds(panel, QRect(0, 0, 200, 100));
        QCOMPARE(resized.count(), 1);
        platform::SetControlBounds(panel, QRect(10, 10, 200, 100));
        QCOMPARE(resized.count(), 1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Showing the form delivers the resize event held back since the panel was hidden; the
        // size was already reported, so the count must stay at 1.
        QCOMPARE(resized.count(), 1);
        panel->resize(150, 100);
        QCOMPARE(resized.count(), 2);
        // Position and height change in one call, which must give one signal.
        platform::SetControlBounds(panel, QRect(0, 0, 150, 90));
        QCOMPARE(resized.count(), 3);
    }

    // Aligned children in the order top, left, client, each kind in the order added; a hidden
    // child takes no room; a container smaller than its fixed children gives no negative sizes.
    void arrangerPlacesChildren()
    {
        platform::TForm form;
        form.resize(300, 200);
        // The client is added first although it is placed last, to show that the kind of alignment
        // decides before the order of adding.
        auto* client = new QWidget(&form);
        auto* left = new QWidget(&form);
        left->resize(50, 10);
        auto* top1 = new QWidget(&form);
        top1->resize(10, 20);
        auto* top2 = new QWidget(&form);
        top2->resize(10, 30);
        form.Arranger()->Add(client, platform::TAlign::alClient);
        form.Arranger()->Add(left, platform::TAlign::alLeft);
        form.Arranger()->Add(top1, platform::TAlign::alTop);
        form.Arranger()->Add(top2, platform::TAlign::alTop);
        // The two top children take 20 + 30 = 50 of the height, which leaves 150 for the left
        // child; its width of 50 leaves 250 for the client. No Realign() comes before these
        // checks, so adding a child must place it.
        QCOMPARE(top1->geometry(), QRect(0, 0, 300, 20));
        QCOMPARE(top2->geometry(), QRect(0, 20, 300, 30));
        QCOMPARE(left->geometry(), QRect(0, 50, 50, 150));
        QCOMPARE(client->geometry(), QRect(50, 50, 250, 150));

        // The form is never shown here, so isVisible() is false for all the children; the arranger
        // has to tell a child hidden on purpose from one whose parent is not showing.
        top1->hide();
        form.Arranger()->Realign();
        QCOMPARE(top2->geometry(), QRect(0, 0, 300, 30));
        QCOMPARE(client->geometry(), QRect(50, 30, 250, 170));

        // The remaining top child needs 30 of 20 and the left child 50 of 40, so both remainders
        // would be -10 and must become 0. The fixed children keep their own measure, even beyond
        // the form's edge.
        form.resize(40, 20);
        form.Arranger()->Realign();
        QCOMPARE(client->size(), QSize(0, 0));
        QCOMPARE(left->geometry(), QRect(0, 30, 50, 0));
    }
};

// With Qt Widgets in the build, this main makes a QApplication, which the forms and message boxes
// need.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
