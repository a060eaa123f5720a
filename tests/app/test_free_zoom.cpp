#include "BmpFixture.h"
#include "MainWindowFixture.h"
#include "../support/Wheel.h"

#include <QShortcut>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A bitmap of 1-pixel squares, black at the top-left corner, white beside it.
bool WriteCheckerboard(const QString& path, int width, int height)
{
    if (!WriteSolidBmp(path, width, height))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) // bottom-up rows
        for (int x = 0; x < width; ++x) {
            const char value = ((x + (height - 1 - y)) % 2) ? char(255) : char(0);
            std::fill_n(data.data() + 54 + y * rowBytes + x * 3, 3, value);
        }
    return file.seek(0) && file.write(data) == data.size();
}

// The colour of a pixel of the asymmetric fixture, which tells its place.
QRgb PlaceColour(int x, int y) { return qRgb(40 * x, 40 * y, 200); }

// Where the picture lies, in device pixels of the panel.
QRect Shown(const TForm_Glimora& form)
{
    if (const auto target = form.Image1->DeviceView())
        return *target;
    const qreal ratio = form.Bevel1->devicePixelRatioF();
    const QRect r = form.Image1->geometry();
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toRect();
}

QString Text(const QRect& r) { return QStringLiteral("%1x%2@%3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()); }

void Turn(TForm_Glimora& form, QPoint inPanel, int delta)
{
    TurnWheel(form.Image1, form.Image1->mapFrom(form.Bevel1, inPanel), delta);
}

// A left-button drag through the window system from a point of the panel along path (offsets
// from it), released at its end.
void Drag(TForm_Glimora& form, QPoint inPanel, const QList<QPoint>& path)
{
    QWindow* handle = form.windowHandle();
    const QPoint from = form.Bevel1->mapTo(&form, inPanel);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    for (const QPoint step : path)
        QTest::mouseMove(handle, from + step);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + path.last());
}

// The window active, the pointer over the file list, away from the picture.
void Activate(Window& window)
{
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QTest::mouseMove(window.form->windowHandle(), window.form->FileListBox1->mapTo(window.form.get(), QPoint(20, 20)));
    QTRY_VERIFY(!window.form->Image1->Pointer());
}

} // namespace

// The free zoom of the main window's picture view: the wheel around the pointer, the zoom keys,
// 1:1 on the screen's device pixels, the drag, and the zoom kept through a burst of pictures.
class TestFreeZoom : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        for (const QSize& size : {QSize(1024, 768), QSize(300, 200)})
            QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(size.width(), size.height())), size.width(),
                size.height()));
        QVERIFY(WriteSolidBmp(pictures_.filePath(QStringLiteral("shot2.bmp")), 1024, 768, Qt::red));
        QVERIFY(WriteCheckerboard(pictures_.filePath(QStringLiteral("checker.bmp")), 64, 48));
        QImage places(6, 4, QImage::Format_RGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                places.setPixel(x, y, PlaceColour(x, y));
        QVERIFY(places.save(pictures_.filePath(QStringLiteral("places.bmp")), "BMP"));
    }

    // Each turn of the wheel keeps the picture point under the pointer where it was (to the
    // device pixel the picture is placed on).
    void wheelKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QList<int>>("deltas");
        QTest::newRow("centre, notches up and down") << QPoint(307, 262) << QList<int>{120, 120, -120, 120};
        QTest::newRow("left, smooth wheel") << QPoint(60, 200) << QList<int>{120, 30, 30, 60, -15, 120};
        QTest::newRow("lower right, far in") << QPoint(560, 350) << QList<int>{120, 360, 600};
    }
    void wheelKeepsThePointUnderThePointer()
    {
        QFETCH(QPoint, at);
        QFETCH(QList<int>, deltas);
        Window window(pictures_.path());
        window.Select(PictureName(1024, 768));
        TForm_Glimora& form = *window.form;
        QCOMPARE(Text(Shown(form)), QStringLiteral("614x460@0,32"));
        // The point of the picture under the pointer, in picture pixels.
        double scale = 614.0 / 1024;
        const QPointF start((at.x() - 0) / scale, (at.y() - 32) / scale);
        for (const int delta : deltas) {
            Turn(form, at, delta);
            scale *= std::pow(1.25, delta / 120.0);
            const QRect r = Shown(form);
            QCOMPARE(r.width(), qRound(1024 * scale));
            // That point is still under the pointer; the picture lies on whole device pixels.
            const QPointF origin = QPointF(at) - start * scale;
            QVERIFY2(std::abs(r.x() - origin.x()) <= 1 && std::abs(r.y() - origin.y()) <= 1, qPrintable(Text(r)));
        }
        QCOMPARE(window.reports, QStringList());
    }

    // Ctrl+1 shows one picture pixel on one device pixel: a checkerboard of 1-pixel squares
    // grabbed at the view's pixel ratio has 1-device-pixel squares, with nothing smoothed.
    void oneToOneIsExact()
    {
        Window window(pictures_.path());
        const QByteArray expected = qgetenv("GLIMORA_EXPECT_RATIO");
        if (!expected.isEmpty())
            QCOMPARE(window.form->devicePixelRatioF(), expected.toDouble());
        window.Select(QStringLiteral("checker.bmp"));
        TForm_Glimora& form = *window.form;
        Activate(window);
        QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
        QTRY_VERIFY(form.Image1->DeviceView().has_value());
        const QRect target = *form.Image1->DeviceView();
        QCOMPARE(target.size(), QSize(64, 48));
        const QImage grabbed = form.Image1->grab().toImage();
        QCOMPARE(grabbed.devicePixelRatio(), form.devicePixelRatioF());
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb pixel = grabbed.pixel(target.x() + x, target.y() + y);
                const QRgb want = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                if ((pixel & 0xffffff) != (want & 0xffffff))
                    QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 is %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
        QCOMPARE(window.reports, QStringList());
    }

    void oneToOneShowsTheTurnedPixels_data()
    {
        QTest::addColumn<bool>("clockwise");
        QTest::newRow("Ctrl+R") << true;
        QTest::newRow("Ctrl+Shift+R") << false;
    }
    // On a turned picture the click zoom steps from the turned size, 1:1 puts each pixel where
    // the turn takes it, and Ctrl+0 goes back to the turned picture's fit.
    void oneToOneShowsTheTurnedPixels()
    {
        QFETCH(bool, clockwise);
        Window window(pictures_.path());
        window.Select(QStringLiteral("places.bmp"));
        TForm_Glimora& form = *window.form;
        Activate(window);
        const Qt::KeyboardModifiers turn = clockwise ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
        QTest::keyClick(&form, Qt::Key_R, turn);
        QCOMPARE(window.View(), QRect(305, 259, 4, 6));
        form.PictureView1->Zoom(Qt::RightButton);
        QCOMPARE(window.View(), QRect(272, 210, 69, 104)); // the smallest step of a 4 x 6 picture
        QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
        QTRY_VERIFY(form.Image1->DeviceView().has_value());
        const QRect target = *form.Image1->DeviceView();
        QCOMPARE(target.size(), QSize(4, 6));
        const QImage grabbed = form.Image1->grab().toImage();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x) {
                const QRgb want = clockwise ? PlaceColour(y, 3 - x) : PlaceColour(5 - y, x);
                const QRgb pixel = grabbed.pixel(target.x() + x, target.y() + y);
                if ((pixel & 0xffffff) != (want & 0xffffff))
                    QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 is %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
        QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(window.View(), QRect(305, 259, 4, 6));
        QCOMPARE(window.reports, QStringList());
    }

    // A drag pans by exactly its distance and makes no zoom step; a press that moves no more
    // than the drag distance is a click and makes one.
    void dragPansWithoutAZoomStep()
    {
        Window window(pictures_.path());
        window.Select(PictureName(1024, 768));
        TForm_Glimora& form = *window.form;
        Activate(window);
        QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier); // 1:1, around the picture's centre
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-205,-122"));

        Drag(form, {300, 300}, {{3, -2}, {20, -15}, {40, -30}});
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-165,-152"));

        // Held at the edges: the picture does not leave the panel empty.
        Drag(form, {300, 300}, {{100, 100}, {200, 200}});
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@0,0"));

        window.Select(PictureName(300, 200)); // shown at 157,162
        Drag(form, {307, 262}, {{1, 0}});
        QCOMPARE(Text(Shown(form)), QStringLiteral("422x281@96,121"));
        QCOMPARE(window.reports, QStringList());
    }

    // The zoom keys: with Ctrl anywhere in the window, alone while the view has the focus (which
    // Tab gives it after the file list); in the file list the keys alone stay the list's.
    void zoomKeys()
    {
        Window window(pictures_.path());
        window.Select(PictureName(1024, 768));
        TForm_Glimora& form = *window.form;
        Activate(window);
        QWidget* list = form.FileListBox1->focusProxy();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_1);
        QCOMPARE(Text(Shown(form)), QStringLiteral("614x460@0,32"));

        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Image1));

        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* shown;
        };
        const Step steps[] = {
            {Qt::Key_Plus, Qt::NoModifier, "768x576@-77,-26"}, // around the panel's centre
            {Qt::Key_Equal, Qt::ControlModifier, "959x720@-173,-98"},
            {Qt::Key_Minus, Qt::NoModifier, "768x576@-77,-26"},
            {Qt::Key_0, Qt::NoModifier, "614x460@0,32"}, // the fit, as a selection gives it
            {Qt::Key_1, Qt::NoModifier, "1024x768@-205,-122"},
            {Qt::Key_Minus, Qt::ControlModifier, "819x614@-103,-46"},
            {Qt::Key_0, Qt::ControlModifier, "614x460@0,32"},
            {Qt::Key_1, Qt::ControlModifier, "1024x768@-205,-122"},
        };
        for (const Step& step : steps) {
            QTest::keyClick(form.Image1, step.key, step.modifiers);
            QCOMPARE(Text(Shown(form)), QString::fromLatin1(step.shown));
        }
        QVERIFY(!form.Image1->AutoSize());

        // 1:1 around the pointer while it is over the picture.
        QTest::keyClick(form.Image1, Qt::Key_0);
        QTest::mouseMove(form.windowHandle(), form.Bevel1->mapTo(&form, QPoint(100, 100)));
        QTRY_VERIFY(form.Image1->Pointer());
        QTest::keyClick(form.Image1, Qt::Key_1);
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-67,-14"));
        QCOMPARE(window.reports, QStringList());
    }

    // Ctrl+K keeps the zoom's scale and place from one picture to the next; off at first.
    void keepZoomThroughABurst()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        const auto zoomAndPan = [&] {
            Activate(window);
            QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
            Drag(form, {300, 300}, {{10, 10}, {60, 30}});
            QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-145,-92"));
        };
        window.Select(PictureName(1024, 768));
        zoomAndPan();
        window.Select(QStringLiteral("shot2.bmp"));
        QCOMPARE(Text(Shown(form)), QStringLiteral("614x460@0,32"));

        QTest::keyClick(&form, Qt::Key_K, Qt::ControlModifier);
        window.Select(PictureName(1024, 768));
        zoomAndPan();
        window.Select(QStringLiteral("shot2.bmp"));
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-145,-92"));
        // Also when the next selection comes before the last one has loaded.
        window.ClickRow(static_cast<int>(form.FileListBox1->Items().indexOf(PictureName(1024, 768))));
        window.Select(QStringLiteral("shot2.bmp"));
        QCOMPARE(Text(Shown(form)), QStringLiteral("1024x768@-145,-92"));
        // A smaller picture at the same scale is centred where it does not fill the panel.
        window.Select(PictureName(300, 200));
        QCOMPARE(Text(Shown(form)), QStringLiteral("300x200@157,162"));

        Activate(window);
        QTest::keyClick(&form, Qt::Key_K, Qt::ControlModifier);
        window.Select(PictureName(1024, 768));
        QCOMPARE(Text(Shown(form)), QStringLiteral("614x460@0,32"));
        QCOMPARE(window.reports, QStringList());
    }
};

QTEST_MAIN(TestFreeZoom)
#include "test_free_zoom.moc"
