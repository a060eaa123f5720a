#include "printing/PrintLayout.h"

#include <QtTest>

#include <climits>

using namespace printing;

class TestPrintLayout : public QObject {
    Q_OBJECT
private slots:
    void pageRect_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("A4 upright") << 4760 << 6779 << QRect(49, 3, 217, 310);
        QTest::newRow("A4 turned") << 6779 << 4760 << QRect(3, 49, 310, 217);
        QTest::newRow("square takes the landscape branch") << 5000 << 5000 << QRect(3, 3, 310, 310);
        // 2875 / 3565 x 310 is exactly 250 in extended precision (249 through a double).
        QTest::newRow("whole product") << 2875 << 3565 << QRect(33, 3, 250, 310);
        QTest::newRow("whole product turned") << 3565 << 2875 << QRect(3, 33, 310, 250);
        // Narrower than 1 : 310 would give a side of 0; it stays 1 pixel.
        QTest::newRow("thin upright") << 10 << 4000 << QRect(157, 3, 1, 310);
        QTest::newRow("thin turned") << 4000 << 10 << QRect(3, 157, 310, 1);
    }
    void pageRect()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(QRect, rect);
        QCOMPARE(PageRect(pageWidth, pageHeight), rect);
    }

    void extendedPrecisionDecides()
    {
        // The quotient rounded to a double would lose the whole number.
        QCOMPARE(int(double(2875) / 3565 * 310), 249);
        QCOMPARE(TruncQuotientTimes(2875, 3565, 310), 250);
    }

    void thumbnailSize_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("printWidth");
        QTest::addColumn<int>("printHeight");
        QTest::addColumn<QSize>("size");
        QTest::newRow("fits: each side by its own page ratio") << 4760 << 6779 << 4000 << 3000 << QSize(182, 137);
        QTest::newRow("fits turned") << 6779 << 4760 << 4000 << 3000 << QSize(182, 136);
        // Equal to the page width is not strictly less: fitted along the longer side
        // (fitting would have given 217 x 137).
        QTest::newRow("width equal to page") << 4760 << 6779 << 4760 << 3000 << QSize(217, 136);
        QTest::newRow("height equal to page") << 4760 << 6779 << 1000 << 6779 << QSize(45, 310);
        QTest::newRow("too wide, wider than high") << 4760 << 6779 << 6400 << 4800 << QSize(217, 162);
        QTest::newRow("too big, square counts as upright") << 4760 << 6779 << 5000 << 5000 << QSize(310, 310);
        QTest::newRow("too big turned, longer than the rectangle") << 6779 << 4760 << 6400 << 4800 << QSize(310, 232);
        QTest::newRow("too big turned") << 6779 << 4760 << 18750 << 12500 << QSize(310, 206);
        QTest::newRow("no picture") << 4760 << 6779 << 0 << 0 << QSize(0, 0);
    }
    void thumbnailSize()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(int, printWidth);
        QFETCH(int, printHeight);
        QFETCH(QSize, size);
        const QSize rect = PageRect(pageWidth, pageHeight).size();
        QCOMPARE(ThumbnailSize(pageWidth, pageHeight, printWidth, printHeight, rect), size);
    }

    void centreOn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("odd difference") << QSize(45, 34) << QRect(49, 3, 217, 310) << QPoint(135, 141);
        // (217 - 310) div 2 is -46, not -47.
        QTest::newRow("wider than the rectangle") << QSize(310, 310) << QRect(49, 3, 217, 310) << QPoint(3, 3);
        QTest::newRow("higher than the rectangle") << QSize(310, 232) << QRect(3, 49, 310, 217) << QPoint(3, 42);
    }
    void centreOn()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, rect);
        QFETCH(QPoint, at);
        QCOMPARE(CentreOn(size, rect), at);
    }

    void scaledSize_data()
    {
        QTest::addColumn<QSize>("base");
        QTest::addColumn<int>("k");
        QTest::addColumn<QSize>("rect");
        QTest::addColumn<QSize>("size"); // invalid: refused
        const QSize upright(217, 310);
        QTest::newRow("1/4 drops the remainder") << QSize(45, 34) << -2 << upright << QSize(11, 8);
        QTest::newRow("1/2 drops the remainder") << QSize(45, 34) << -1 << upright << QSize(22, 17);
        QTest::newRow("1") << QSize(45, 34) << 0 << upright << QSize(45, 34);
        QTest::newRow("2") << QSize(45, 34) << 1 << upright << QSize(90, 68);
        QTest::newRow("4") << QSize(45, 34) << 2 << upright << QSize(180, 136);
        QTest::newRow("width equal to the side is accepted") << QSize(217, 10) << 0 << upright << QSize(217, 10);
        QTest::newRow("height equal to the side is accepted") << QSize(10, 155) << 1 << upright << QSize(20, 310);
        QTest::newRow("too wide") << QSize(91, 68) << 2 << upright << QSize();
        QTest::newRow("too high") << QSize(10, 156) << 1 << upright << QSize();
        QTest::newRow("1 refused when the base is wider") << QSize(310, 310) << 0 << upright << QSize();
    }
    void scaledSize()
    {
        QFETCH(QSize, base);
        QFETCH(int, k);
        QFETCH(QSize, rect);
        QFETCH(QSize, size);
        const std::optional<QSize> scaled = ScaledSize(base, k, rect);
        QCOMPARE(scaled.has_value(), size.isValid());
        if (scaled)
            QCOMPARE(*scaled, size);
    }

    void readBack_data()
    {
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<QSize>("rect");
        QTest::addColumn<QSize>("size");
        QTest::newRow("slightly below the print size") << QSize(182, 137) << 4760 << 6779 << QSize(217, 310)
                                                       << QSize(3992, 2995);
        QTest::newRow("wider than the page") << QSize(310, 310) << 4760 << 6779 << QSize(217, 310) << QSize(6800, 6779);
        QTest::newRow("whole rectangle is the page") << QSize(310, 217) << 6779 << 4760 << QSize(310, 217)
                                                     << QSize(6779, 4760);
        QTest::newRow("empty thumbnail") << QSize(0, 0) << 4760 << 6779 << QSize(217, 310) << QSize(0, 0);
        // A 1-pixel side of a thin page reads back as the whole page.
        QTest::newRow("thin page") << QSize(1, 0) << 10 << 4000 << QSize(1, 310) << QSize(10, 0);
        // The products are 32-bit: 310 x 7000000 wraps to -2124967296 before the division.
        QTest::newRow("product past 32 bits wraps") << QSize(310, 1) << 7000000 << 1 << QSize(310, 1)
                                                    << QSize(-6854733, 1);
    }
    void readBack()
    {
        QFETCH(QSize, thumbnail);
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(QSize, rect);
        QFETCH(QSize, size);
        QCOMPARE(ReadBack(thumbnail, pageWidth, pageHeight, rect), size);
    }

    void degeneratePagesStayDefined()
    {
        // No printable area at all: nothing to divide by, and no value out of range.
        const QRect rect = PageRect(0, 0);
        QCOMPARE(rect.size(), QSize(310, 1));
        QCOMPARE(ThumbnailSize(0, 0, 0, 0, rect.size()), QSize(0, 1));
        QCOMPARE(ThumbnailSize(0, 0, 640, 0, rect.size()), QSize(310, 0));
        QCOMPARE(ReadBack(QSize(310, 1), 0, 0, rect.size()), QSize(0, 0));
    }
};

QTEST_GUILESS_MAIN(TestPrintLayout)
#include "test_printlayout.moc"
