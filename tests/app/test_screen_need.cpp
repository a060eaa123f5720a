// The main view decodes a JPEG only as far as the panel can show it: the scale chosen from the
// picture, the panel and the screen's pixel ratio; a larger panel decodes again, a smaller one
// does not; pictures decoded ahead are decoded at the same scale.

#include "MainWindowFixture.h"

#include "viewer/PictureView.h"
#include "viewer/ScreenNeed.h"
#include "platform/picture/DecodeAhead.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/PictureFile.h"

#include "../support/JpegEncode.h"
#include "../support/Wheel.h"

#include <QTemporaryDir>
#include <QtTest>

class TestScreenNeed : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

    static platform::TJPEGImage* Shown(Window& window)
    {
        return dynamic_cast<platform::TJPEGImage*>(window.form->Image1->Picture()->Graphic());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        const QByteArray photo = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(2400, 1600), 85);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            QFile file(pictures_.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(photo);
        }
        // A decode ahead serves only a file whose last change lies in an earlier tick of the file
        // system's clock than its open: the tests below start once that holds.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const QByteArray path = QFile::encodeName(pictures_.filePath(QLatin1String(name)));
            QTRY_VERIFY(platform::PictureFile(path).Identity().settled);
        }
    }

    void scale_data()
    {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("need");
        QTest::addColumn<int>("scale");
        QTest::newRow("24 MP, design panel") << QSize(6000, 4000) << QSize(614, 524) << 1.0 << QSize(614, 409) << 1;
        QTest::newRow("24 MP, pixel ratio 2") << QSize(6000, 4000) << QSize(614, 524) << 2.0 << QSize(1228, 818) << 2;
        QTest::newRow("24 MP, pixel ratio 1.25")
            << QSize(6000, 4000) << QSize(614, 524) << 1.25 << QSize(768, 512) << 2;
        QTest::newRow("24 MP, full HD panel") << QSize(6000, 4000) << QSize(1735, 1000) << 1.0 << QSize(1735, 1156) << 3;
        QTest::newRow("24 MP portrait") << QSize(4000, 6000) << QSize(614, 524) << 1.0 << QSize(349, 524) << 1;
        QTest::newRow("24 MP portrait, 4K panel")
            << QSize(4000, 6000) << QSize(3655, 2000) << 1.0 << QSize(1333, 2000) << 3;
        // Landscape but relatively taller than the panel: the fit overflows the panel's height.
        QTest::newRow("800 x 700 overflows") << QSize(800, 700) << QSize(614, 524) << 1.0 << QSize(614, 537) << 7;
        // Smaller than the panel: the click zoom can enlarge it to the fit, so all of it.
        QTest::newRow("300 x 200 enlarges") << QSize(300, 200) << QSize(614, 524) << 1.0 << QSize(300, 200) << 8;
        QTest::newRow("96 MP, pixel ratio 3") << QSize(12000, 8000) << QSize(614, 524) << 3.0 << QSize(1842, 1227) << 2;
        QTest::newRow("5000 x 10") << QSize(5000, 10) << QSize(614, 524) << 1.0 << QSize(614, 1) << 1;
        QTest::newRow("no picture") << QSize(0, 0) << QSize(614, 524) << 1.0 << QSize(0, 0) << 1;
    }

    void scale()
    {
        QFETCH(QSize, natural);
        QFETCH(QSize, panel);
        QFETCH(double, ratio);
        QFETCH(QSize, need);
        QFETCH(int, scale);
        QCOMPARE(viewer::ScreenNeedFor(natural, panel, ratio), need);
        QCOMPARE(platform::jpeg::ScaleFor(natural.width(), natural.height(), need.width(), need.height()), scale);
    }

    // 2400 x 1600 in the 614 x 524 panel needs 614 x 409: 3/8 (900 x 600). A panel of 1200 x 900
    // needs 1200 x 800: 4/8, decoded again; back at the first size nothing is decoded again.
    void panelDecidesTheScale()
    {
        Window window(pictures_.path());
        window.Select(QStringLiteral("a.jpg"));
        platform::TJPEGImage* shown = Shown(window);
        QVERIFY(shown);
        QTRY_VERIFY(shown->DecodedSize() == QSize(900, 600) && !shown->Decoding());
        QCOMPARE(shown->DecodeScale(), 3);

        window.ResizePanel(1200, 900);
        QCOMPARE(shown->DecodeScale(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!shown->Decoding(), 60000);
        QCOMPARE(shown->DecodedSize(), QSize(1200, 800));

        // The neighbour's decode ahead may start meanwhile, so the shown picture itself is asked.
        window.ResizePanel(614, 524);
        QCoreApplication::processEvents();
        QCOMPARE(shown->DecodeScale(), 4);
        QVERIFY(!shown->Decoding());
        QCOMPARE(shown->DecodedSize(), QSize(1200, 800));
        QCOMPARE(window.View().size(), QSize(614, 409)); // the view keeps its size, only centred
        QVERIFY(window.reports.isEmpty());
    }

    // The free zoom asks for the pixels it shows: one wheel notch (768 device pixels wide) is
    // still covered by 3/8; 1:1 decodes the whole picture, once.
    void zoomDecodesWhatItShows()
    {
        Window window(pictures_.path());
        window.Select(QStringLiteral("a.jpg"));
        platform::TJPEGImage* shown = Shown(window);
        QVERIFY(shown);
        QTRY_VERIFY(shown->DecodedSize() == QSize(900, 600) && !shown->Decoding());

        TForm_Glimora& form = *window.form;
        const QPointF centre(form.Image1->rect().center());
        TurnWheel(form.Image1, centre, 120);
        QCOMPARE(form.Image1->DeviceView()->width(), 768);
        form.Image1->repaint();
        QCOMPARE(shown->DecodeScale(), 3);

        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(shown->DecodeScale(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(!shown->Decoding(), 60000);
        QCOMPARE(shown->DecodedSize(), QSize(2400, 1600));
        const int started = platform::JpegDecodesStarted();
        TurnWheel(form.Image1, form.Image1->mapFrom(form.Bevel1, QPoint(307, 262)), 120);
        form.Image1->repaint();
        QCOMPARE(platform::JpegDecodesStarted(), started);
        QVERIFY(window.reports.isEmpty());
    }

    // The neighbour is decoded ahead at the screen's scale and serves its selection.
    void decodedAheadAtTheScreensScale()
    {
        Window window(pictures_.path());
        window.Select(QStringLiteral("a.jpg"));
        QTRY_VERIFY(!Shown(window)->Decoding());
        // The view names its neighbours once the selection has settled; then b is decoded ahead.
        QTRY_VERIFY(window.form->PictureView1->DecodeAhead()->Expects(QFile::encodeName(pictures_.filePath(QStringLiteral("b.jpg")))));
        QVERIFY(window.form->PictureView1->DecodeAhead()->WaitIdle(30000));
        const int started = platform::JpegDecodesStarted();
        window.Select(QStringLiteral("b.jpg"));
        QCOMPARE(platform::JpegDecodesStarted(), started); // its decode ahead serves
        QCOMPARE(Shown(window)->DecodeScale(), 3);
        QTRY_VERIFY(!Shown(window)->Decoding());
        QCOMPARE(Shown(window)->DecodedSize(), QSize(900, 600));
        QVERIFY(window.reports.isEmpty());
    }
};

QTEST_MAIN(TestScreenNeed)
#include "test_screen_need.moc"
