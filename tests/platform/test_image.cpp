// The image control: AutoSize, Stretch and Center, clipping by the parent, repainting on
// progress, one MouseDown per press (the second press of a double click included; for the left
// button at its release, unless it dragged) and the drag.

#include "platform/errors/ErrorReport.h"
#include "platform/controls/Image.h"

#include "bitmap_fixture.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using platform::TImage;

namespace {

void LoadPicture(TImage& view, int width, int height)
{
    // The folder and the file in it are deleted when this function returns, so whatever the view
    // draws afterwards comes from what LoadFromFile has already read.
    const QTemporaryDir dir;
    const QString path = fixture::WriteFile(dir, QStringLiteral("p.bmp"), fixture::CoordinateBitmap(width, height));
    view.Picture()->LoadFromFile(path);
}

// Gathers the four getters into one value, so a single QCOMPARE checks position and size together
// and a failure prints both rectangles.
QRect Bounds(const TImage& view) { return QRect(view.Left(), view.Top(), view.Width(), view.Height()); }

// Records the mouse events a widget receives.
class MouseLog : public QObject {
public:
    QList<QEvent::Type> types;
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            types << event->type();
            break;
        default:
            break;
        }
        // Returning false lets the event go on to the widget, so the log observes without changing
        // how the view reacts.
        return false;
    }
};

// A picture whose first draw fails, as a damaged JPEG does.
class FailingGraphic : public platform::TGraphic {
public:
    // Both sides are non-zero, so the failure comes from Draw and not from an empty picture.
    int Width() const override { return 4; }
    int Height() const override { return 4; }
    void Draw(QPainter&, const QRect&) override
    {
        // The counter goes up before the throw, so the first call fails and later ones return
        // without drawing anything. A second report in the test could therefore not come from a
        // second failing draw.
        if (draws_++ == 0)
            throw platform::Exception(QStringLiteral("JPEG error #42"));
    }
    // A clone starts with its own count of 0 and so fails on its own first draw, whatever this
    // object has done.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<FailingGraphic>(); }

private:
    int draws_ = 0;
};

// Counts paint events reaching the watched widget and passes them on, so the widget still paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not run as a test:
// it supplies the rows for the slot of the same name without the suffix, which then runs once for
// each row.
class TestImage : public QObject {
    Q_OBJECT
private slots:
    void autoSizeKeepsNaturalSizeOnEveryBoundsChange();
    void autoSizeSwitchingAndNewPictures();
    void drawingModes_data();
    void drawingModes();
    void negativePositionIsClippedByParent();
    void incrementalDisplayRepaintsOnProgress_data();
    void incrementalDisplayRepaintsOnProgress();
    void failedDrawIsReportedAfterThePaint();
    void mouseDownOncePerPress_data();
    void mouseDownOncePerPress();
    void leftDragOrClick_data();
    void leftDragOrClick();
    void doubleClickGivesTwoMouseDowns_data();
    void doubleClickGivesTwoMouseDowns();
};

void TestImage::autoSizeKeepsNaturalSizeOnEveryBoundsChange()
{
    QWidget parent;
    TImage view(&parent);
    view.SetBounds(5, 6, 225, 185);
    QCOMPARE(Bounds(view), QRect(5, 6, 225, 185)); // off: as asked
    LoadPicture(view, 3, 2);
    QCOMPARE(Bounds(view), QRect(5, 6, 225, 185)); // off: a new picture changes nothing

    view.SetAutoSize(true);
    QCOMPARE(Bounds(view), QRect(5, 6, 3, 2));
    // With AutoSize on, a size request falls back to the picture's 3 x 2, while the position
    // setters below still take effect.
    view.SetWidth(1);
    QCOMPARE(Bounds(view), QRect(5, 6, 3, 2));
    view.SetHeight(100);
    QCOMPARE(Bounds(view), QRect(5, 6, 3, 2));
    view.SetLeft(-7);
    QCOMPARE(Bounds(view), QRect(-7, 6, 3, 2));
    view.SetTop(-8);
    QCOMPARE(Bounds(view), QRect(-7, -8, 3, 2));
    // One call mixes both cases: the position 40, 50 is taken and the size 600 x 500 is dropped.
    view.SetBounds(40, 50, 600, 500);
    QCOMPARE(Bounds(view), QRect(40, 50, 3, 2));

    view.SetAutoSize(false);
    QCOMPARE(Bounds(view), QRect(40, 50, 3, 2)); // switching off changes nothing
    // With AutoSize off, the size setters work again, although the view still holds the same
    // picture.
    view.SetWidth(614);
    view.SetHeight(460);
    QCOMPARE(Bounds(view), QRect(40, 50, 614, 460));

    TImage empty(&parent);
    empty.SetBounds(1, 2, 225, 185);
    empty.SetAutoSize(true);
    QCOMPARE(Bounds(empty), QRect(1, 2, 0, 0)); // no picture: 0 x 0
}

void TestImage::autoSizeSwitchingAndNewPictures()
{
    QWidget parent;
    TImage view(&parent);
    view.SetBounds(10, 20, 1, 1);
    view.SetAutoSize(true);
    // No picture is loaded yet, so switching AutoSize on shrinks the 1 x 1 view to nothing but
    // keeps its position.
    QCOMPARE(Bounds(view), QRect(10, 20, 0, 0));
    LoadPicture(view, 4, 3); // a new picture applies the natural size at once
    QCOMPARE(Bounds(view), QRect(10, 20, 4, 3));

    // A picture with a side of 0 leaves the view as it is until its bounds change.
    const QTemporaryDir dir;
    view.Picture()->LoadFromFile(fixture::WriteFile(dir, QStringLiteral("e.bmp"), QByteArray()));
    QCOMPARE(Bounds(view), QRect(10, 20, 4, 3));
    // Only the left edge is asked to move, yet this bounds change also applies the size that the
    // empty picture held back: 4 x 3 becomes 0 x 0.
    view.SetLeft(11);
    QCOMPARE(Bounds(view), QRect(11, 20, 0, 0));

    // A copy into the view is a new picture too.
    TImage other;
    LoadPicture(other, 7, 5);
    // The other control has no AutoSize and no parent. Only its picture is copied, and the view
    // then takes the size 7 x 5 at its own position 11, 20.
    view.Picture()->Assign(*other.Picture());
    QCOMPARE(Bounds(view), QRect(11, 20, 7, 5));
}

void TestImage::drawingModes_data()
{
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("center");
    QTest::addColumn<QRect>("shown"); // where the 2 x 2 picture appears in the 6 x 6 view
    QTest::newRow("plain: natural size at the top left") << false << false << QRect(0, 0, 2, 2);
    QTest::newRow("centred") << false << true << QRect(2, 2, 2, 2);
    QTest::newRow("stretched") << true << false << QRect(0, 0, 6, 6);
    QTest::newRow("stretched, centre has no effect") << true << true << QRect(0, 0, 6, 6);
}

void TestImage::drawingModes()
{
    QFETCH(bool, stretch);
    QFETCH(bool, center);
    QFETCH(QRect, shown);
    TImage view;
    view.SetBounds(0, 0, 6, 6);
    view.SetStretch(stretch);
    view.SetCenter(center);
    LoadPicture(view, 2, 2);
    // Grabbing renders the view without showing it. The size check that follows also ensures that
    // one image pixel stands for one view unit, which the pixel loop relies on.
    const QImage out = view.grab().toImage();
    QCOMPARE(out.size(), QSize(6, 6));
    // Side of the square that one picture pixel fills: 6 / 2 = 3 when stretched, 2 / 2 = 1 at
    // natural size.
    const int scale = shown.width() / 2;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const QRgb got = out.pixel(x, y);
            // Inside the shown area the view pixel is mapped back to its picture pixel: stretched,
            // 4, 1 gives 4 / 3 = 1 and 1 / 3 = 0, so picture pixel 1, 0. Outside it, only the blue
            // channel must differ from the picture's, so the test does not depend on the exact
            // background colour.
            if (shown.contains(x, y))
                QCOMPARE(got, fixture::CoordinateColour((x - shown.x()) / scale, (y - shown.y()) / scale));
            else
                QVERIFY2(qBlue(got) != qBlue(fixture::CoordinateColour(0, 0)),
                    qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestImage::negativePositionIsClippedByParent()
{
    QWidget parent;
    parent.resize(10, 10);
    TImage view(&parent);
    view.SetStretch(true);
    LoadPicture(view, 2, 2);
    view.SetBounds(-2, -4, 6, 6); // 3 x 3 blocks; only the lower right part lies in the parent
    const QImage out = parent.grab().toImage();
    // View pixel 2, 4 lies in block 2 / 3 = 0 across and 4 / 3 = 1 down, hence picture pixel 0, 1.
    QCOMPARE(out.pixel(0, 0), fixture::CoordinateColour(0, 1)); // view 2, 4
    QCOMPARE(out.pixel(1, 0), fixture::CoordinateColour(1, 1)); // view 3, 4
    QCOMPARE(out.pixel(3, 1), fixture::CoordinateColour(1, 1)); // view 5, 5
    QVERIFY(out.pixel(4, 0) != fixture::CoordinateColour(1, 1)); // beyond the view
    // Parent row 2 would be view row 6, one below the view's last row, 5.
    QVERIFY(out.pixel(0, 2) != fixture::CoordinateColour(0, 1));
}

void TestImage::incrementalDisplayRepaintsOnProgress_data()
{
    QTest::addColumn<bool>("incremental");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestImage::incrementalDisplayRepaintsOnProgress()
{
    QFETCH(bool, incremental);
    TImage view;
    view.SetBounds(0, 0, 20, 20);
    view.SetIncrementalDisplay(incremental);
    LoadPicture(view, 2, 2);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Paints still pending from showing the window are handled here, before the counter is
    // installed, so they cannot be mistaken for a repaint caused by progress.
    QCoreApplication::processEvents();
    PaintCounter counter;
    view.installEventFilter(&counter);
    // Progress is signalled by hand, with no load running, so this call is the only intended cause
    // of a repaint.
    view.Picture()->Graphic()->OnProgress();
    QCoreApplication::processEvents();
    // Only whether a paint happened is compared, since the number of paint events is not part of
    // the rule.
    QCOMPARE(counter.paints > 0, incremental);
}

void TestImage::failedDrawIsReportedAfterThePaint()
{
    QStringList reports;
    platform::SetErrorSink([&](const QString&, const QString& text) { reports << text; });
    TImage view;
    view.SetBounds(0, 0, 8, 8);
    view.Picture()->SetGraphic(std::make_unique<FailingGraphic>());
    // Grabbing paints at once, inside this call, so the first draw has already failed when the
    // next line looks at the reports.
    view.grab();
    QVERIFY(reports.isEmpty()); // not from inside the paint
    // The report is delivered from the event loop. Its text ends in a full stop that the
    // exception's message does not have.
    QCoreApplication::processEvents();
    QCOMPARE(reports, QStringList{QStringLiteral("JPEG error #42.")});
    view.grab();
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 1);
    // The sink refers to the local list of reports, so it is removed before that list goes out of
    // scope.
    platform::SetErrorSink(nullptr);
}

void TestImage::mouseDownOncePerPress_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("mouseDowns");
    QTest::newRow("left") << Qt::LeftButton << 1;
    QTest::newRow("right") << Qt::RightButton << 1;
    QTest::newRow("middle") << Qt::MiddleButton << 1;
    // The back button is the negative case: its press and release give no MouseDown at all.
    QTest::newRow("back") << Qt::BackButton << 0;
}

void TestImage::mouseDownOncePerPress()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, mouseDowns);
    TImage view;
    view.SetBounds(0, 0, 40, 30);
    QSignalSpy spy(&view, &TImage::MouseDown);
    QTest::mousePress(&view, button, Qt::ShiftModifier, QPoint(7, 9));
    QTest::mouseRelease(&view, button, Qt::ShiftModifier, QPoint(7, 9));
    // Counted after the release, because the left button reports only then.
    QCOMPARE(spy.count(), mouseDowns);
    // With no signal recorded there is no spy[0] to read, so the arguments are checked only for
    // buttons that report: button, modifiers, then x and y.
    if (mouseDowns) {
        QCOMPARE(spy[0][0].value<Qt::MouseButton>(), button);
        QCOMPARE(spy[0][1].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
        QCOMPARE(spy[0][2].toInt(), 7);
        QCOMPARE(spy[0][3].toInt(), 9);
    }
}

// A left press is a click when it moves no more than the platform's drag distance, else a drag
// whose reports add up to the whole distance and that ends with no click.
void TestImage::leftDragOrClick_data()
{
    // The smallest distance that counts as a drag. With a platform distance of 10 this is 11, so
    // far - 1 is still a click and far is not.
    const int far = QGuiApplication::styleHints()->startDragDistance() + 1;
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<int>("mouseDowns");
    QTest::newRow("still") << QList<QPoint>{} << 1;
    QTest::newRow("within the drag distance") << QList<QPoint>{{far - 1, 0}} << 1;
    QTest::newRow("just past it") << QList<QPoint>{{far, 0}} << 0;
    // Once past the distance the press stays a drag, even when it is released close to where it
    // began.
    QTest::newRow("out and back") << QList<QPoint>{{0, far + 5}, {2, 1}} << 0;
    QTest::newRow("a long drag") << QList<QPoint>{{3, 3}, {10, -4}, {40, -25}} << 0;
}

void TestImage::leftDragOrClick()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(int, mouseDowns);
    TImage view;
    view.SetBounds(0, 0, 200, 200);
    QSignalSpy downs(&view, &TImage::MouseDown);
    QSignalSpy drags(&view, &TImage::Dragged);
    const QPoint from(100, 100);
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    // Each point is an offset from the press position, not from the point before it.
    for (const QPoint step : path) {
        // A move is caused by no button, so the left one appears only among the buttons held.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + step), view.mapToGlobal(QPointF(from + step)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    // The release happens at the last point moved to, so it adds no distance of its own.
    const QPoint end = from + (path.isEmpty() ? QPoint() : path.last());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, end);
    QCOMPARE(downs.count(), mouseDowns);
    QPointF dragged;
    for (const QList<QVariant>& report : drags)
        dragged += report[0].toPointF();
    // The sum must include the stretch covered before the drag was recognised: the long drag ends
    // at 140, 75 and must add up to 40, -25. A click must add up to zero, even when the mouse
    // moved a little.
    QCOMPARE(dragged, mouseDowns ? QPointF() : QPointF(end - from));
}

void TestImage::doubleClickGivesTwoMouseDowns_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
}

void TestImage::doubleClickGivesTwoMouseDowns()
{
    QFETCH(Qt::MouseButton, button);
    QWidget window;
    window.resize(100, 100);
    TImage view(&window);
    view.SetBounds(10, 10, 50, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MouseLog log;
    view.installEventFilter(&log);
    QSignalSpy spy(&view, &TImage::MouseDown);

    // Through the window system: two quick clicks, as a user double-clicks.
    QTest::mouseDClick(window.windowHandle(), button, {}, QPoint(30, 30));
    // The second press arrives as a double click event and not as a press, so a control that
    // handled presses alone would miss it.
    QCOMPARE(log.types, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[1][0].value<Qt::MouseButton>(), button);
    // The click at x 30 in the window is 20 in the view, whose left edge is at 10.
    QCOMPARE(spy[1][2].toInt(), 20);

    // The same sequence sent straight to the view.
    spy.clear();
    const QPointF at(5, 6);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
             QEvent::MouseButtonRelease}) {
        // At a release the button is no longer among those held, while at a press or double click
        // it is.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    // The view gives two MouseDowns from the events alone, without the window system's part in
    // forming the double click.
    QCOMPARE(spy.count(), 2);
}

QTEST_MAIN(TestImage)
#include "test_image.moc"
