#include "printing/PrintGeometry.h"

#include <QtTest>

using printing::PrintRect;
using printing::PrintSizeFor;

class TestPrintGeometry : public QObject {
    Q_OBJECT
private slots:
    void printSize_data()
    {
        QTest::addColumn<int>("pictureWidth");
        QTest::addColumn<int>("pictureHeight");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("640x480 at 600 dpi") << 640 << 480 << 600 << 600 << 96 << 4000 << 3000;
        QTest::newRow("1024x768") << 1024 << 768 << 600 << 600 << 96 << 6400 << 4800;
        QTest::newRow("width across, height down") << 640 << 480 << 600 << 300 << 96 << 4000 << 1500;
        QTest::newRow("120 ppi screen") << 640 << 480 << 600 << 600 << 120 << 3200 << 2400;
        QTest::newRow("truncates") << 333 << 251 << 600 << 600 << 96 << 2081 << 1568;
        QTest::newRow("no picture") << 0 << 0 << 600 << 600 << 96 << 0 << 0;
        // Products past 32 bits wrap like the hardware's; such pictures are outside the design
        // but must not be undefined.
        QTest::newRow("32-bit product") << 2000000 << 1 << 1200 << 1200 << 96 << -19739242 << 12;
    }
    void printSize()
    {
        QFETCH(int, pictureWidth);
        QFETCH(int, pictureHeight);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(int, ppi);
        QFETCH(int, width);
        QFETCH(int, height);
        const printing::PrintSize size = PrintSizeFor(pictureWidth, pictureHeight, dpiX, dpiY, ppi);
        QCOMPARE(size.width, width);
        QCOMPARE(size.height, height);
    }

    void printRect_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("print");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::newRow("640x480 at 1") << QSize(4760, 6779) << QSize(3992, 2995) << 384 << 1892 << 4376 << 4887;
        QTest::newRow("640x480 at 1/2") << QSize(4760, 6779) << QSize(1996, 1487) << 1382 << 2646 << 3378 << 4133;
        QTest::newRow("odd difference") << QSize(4760, 6779) << QSize(987, 743) << 1886 << 3018 << 2873 << 3761;
        QTest::newRow("full width") << QSize(4760, 6779) << QSize(4760, 3542) << 0 << 1618 << 4760 << 5160;
        QTest::newRow("taller than page") << QSize(6779, 4760) << QSize(6779, 5089) << 0 << -164 << 6779 << 4925;
        QTest::newRow("wider than page") << QSize(4760, 6779) << QSize(6800, 6779) << -1020 << 0 << 5780 << 6779;
        QTest::newRow("odd negative halves toward zero") << QSize(100, 100) << QSize(103, 100) << -1 << 0 << 102 << 100;
        QTest::newRow("empty picture") << QSize(4760, 6779) << QSize(0, 0) << 2380 << 3389 << 2380 << 3389;
    }
    void printRect()
    {
        QFETCH(QSize, page);
        QFETCH(QSize, print);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, right);
        QFETCH(int, bottom);
        const QRect rect = PrintRect(page.width(), page.height(), print.width(), print.height());
        QCOMPARE(rect.left(), left);
        QCOMPARE(rect.top(), top);
        QCOMPARE(rect.left() + rect.width(), right);
        QCOMPARE(rect.top() + rect.height(), bottom);
    }
};

QTEST_GUILESS_MAIN(TestPrintGeometry)
#include "test_print_geometry.moc"
