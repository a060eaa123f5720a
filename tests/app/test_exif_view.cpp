// Photos carrying an EXIF orientation are shown upright in the main window: the view's size, fit,
// centring and pixels are those of the upright picture.

#include "MainWindowFixture.h"

#include "platform/controls/Image.h"

#include "../support/JpegEncode.h"
#include "../support/Render.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QColor kTopLeft(220, 30, 30), kTopRight(30, 200, 40), kBottomLeft(40, 60, 220), kBottomRight(230, 220, 40);

// 800 x 600 stored pixels in four quadrants of distinct colours.
QByteArray QuadrantJpeg(int orientation)
{
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 400, 300, kTopLeft);
    painter.fillRect(400, 0, 400, 300, kTopRight);
    painter.fillRect(0, 300, 400, 300, kBottomLeft);
    painter.fillRect(400, 300, 400, 300, kBottomRight);
    painter.end();
    return glimora_test::WithExif(glimora_test::EncodeJpeg(image, 95), glimora_test::OrientationTiff(orientation));
}

// JPEG colours: near, not exact.
bool Near(QRgb pixel, const QColor& colour)
{
    return glimora_test::Near(pixel, colour.rgb(), 24);
}

} // namespace

class TestExifView : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        for (int orientation = 1; orientation <= 8; ++orientation) {
            QFile file(pictures_.filePath(QStringLiteral("o%1.jpg").arg(orientation)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QuadrantJpeg(orientation));
        }
    }

    // On the 614 x 524 panel: 800 x 600 upright is fitted by its width, 600 x 800 upright by its
    // height, each centred. The corners are where an upright photo has them.
    void uprightInTheView_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QRect>("view");
        QTest::addColumn<QList<QColor>>("corners"); // top left, top right, bottom left, bottom right
        const QColor tl = kTopLeft, tr = kTopRight, bl = kBottomLeft, br = kBottomRight;
        const QRect wide(0, 32, 614, 460), tall(110, 0, 393, 524);
        QTest::newRow("1") << 1 << wide << QList<QColor>{tl, tr, bl, br};
        QTest::newRow("2") << 2 << wide << QList<QColor>{tr, tl, br, bl};
        QTest::newRow("3") << 3 << wide << QList<QColor>{br, bl, tr, tl};
        QTest::newRow("4") << 4 << wide << QList<QColor>{bl, br, tl, tr};
        QTest::newRow("5") << 5 << tall << QList<QColor>{tl, bl, tr, br};
        QTest::newRow("6") << 6 << tall << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("7") << 7 << tall << QList<QColor>{br, tr, bl, tl};
        QTest::newRow("8") << 8 << tall << QList<QColor>{tr, br, tl, bl};
    }
    void uprightInTheView()
    {
        QFETCH(int, orientation);
        QFETCH(QRect, view);
        QFETCH(QList<QColor>, corners);
        Window window(pictures_.path());
        window.Select(QStringLiteral("o%1.jpg").arg(orientation));
        ShowsUpright(window, view, corners);
    }

    // Ctrl+R turns the shown photo clockwise on top of its orientation, Ctrl+Shift+R the other
    // way, each fitted again; the next selection shows the photo as its orientation alone has it.
    void turnedOnTopOfTheOrientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("keys"); // R: Ctrl+R, L: Ctrl+Shift+R
        QTest::addColumn<QRect>("view");
        QTest::addColumn<QList<QColor>>("corners");
        const QColor tl = kTopLeft, tr = kTopRight, bl = kBottomLeft, br = kBottomRight;
        const QRect wide(0, 32, 614, 460), tall(110, 0, 393, 524);
        QTest::newRow("1, clockwise") << 1 << "R" << tall << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("1, counter-clockwise") << 1 << "L" << tall << QList<QColor>{tr, br, tl, bl};
        QTest::newRow("1, four turns") << 1 << "RRRR" << wide << QList<QColor>{tl, tr, bl, br};
        QTest::newRow("6, clockwise") << 6 << "R" << wide << QList<QColor>{br, bl, tr, tl};
        QTest::newRow("6, clockwise undone") << 6 << "RL" << tall << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("3, half a turn") << 3 << "LL" << wide << QList<QColor>{tl, tr, bl, br};
    }
    void turnedOnTopOfTheOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(QString, keys);
        QFETCH(QRect, view);
        QFETCH(QList<QColor>, corners);
        Window window(pictures_.path());
        const QString name = QStringLiteral("o%1.jpg").arg(orientation);
        window.Select(name);
        const QRect unturned = window.View();
        window.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        for (const QChar key : keys)
            QTest::keyClick(window.form.get(), Qt::Key_R,
                key == QLatin1Char('L') ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        ShowsUpright(window, view, corners);

        window.Select(QStringLiteral("o%1.jpg").arg(orientation % 8 + 1));
        window.Select(name);
        QCOMPARE(window.View(), unturned);
        QCOMPARE(window.form->Image1->Picture()->Turns(), 0);
    }

private:
    // The view has these bounds and shows these colours at its corners (top left, top right,
    // bottom left, bottom right).
    static void ShowsUpright(Window& window, const QRect& view, const QList<QColor>& corners)
    {
        QCOMPARE(window.View(), view);
        platform::TImage& image = *window.form->Image1;
        image.Picture()->Complete();
        QImage shown;
        const QPoint points[] = {{4, 4}, {view.width() - 5, 4}, {4, view.height() - 5},
            {view.width() - 5, view.height() - 5}};
        QTRY_VERIFY((shown = image.grab().toImage()).size() == view.size()
            && Near(shown.pixel(points[3]), corners[3]));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(Near(shown.pixel(points[i]), corners[i]),
                qPrintable(QStringLiteral("corner %1 is %2").arg(i).arg(shown.pixel(points[i]), 0, 16)));
        QVERIFY(window.reports.isEmpty());
    }
};

QTEST_MAIN(TestExifView)
#include "test_exif_view.moc"
