#include "platform/picture/PixelBuffer.h"

#include <QtTest>

using platform::AllocateRgb32Image;

// Large pixel buffers: the last one released serves the next picture of a like size.
class TestPixelBuffer : public QObject {
    Q_OBJECT
private slots:
    void likeSizesReuseTheLastBuffer()
    {
        const uchar* first = nullptr;
        {
            QImage image = AllocateRgb32Image(2000, 1000);
            QCOMPARE(image.size(), QSize(2000, 1000));
            QCOMPARE(image.format(), QImage::Format_RGB32);
            image.fill(Qt::red);
            first = image.constBits();
        }
        {
            QImage same = AllocateRgb32Image(2000, 1000);
            QCOMPARE(same.constBits(), first);
            same.fill(Qt::green); // the reused pages are writable again after being lazily freed
            QCOMPARE(same.pixel(1999, 999), QColor(Qt::green).rgb());
        }
        {
            QImage slightlySmaller = AllocateRgb32Image(2000, 900);
            QCOMPARE(slightlySmaller.constBits(), first);
        }
        {
            // Half the size would waste too much: a fresh buffer, and the spare goes back.
            QImage half = AllocateRgb32Image(1000, 900);
            QVERIFY(half.constBits() != first);
        }
    }

    void copiesKeepTheirPixels()
    {
        QImage kept;
        {
            QImage image = AllocateRgb32Image(1500, 1000);
            image.fill(Qt::blue);
            kept = image; // shares the buffer, which must not go to the next picture
        }
        QImage next = AllocateRgb32Image(1500, 1000);
        QVERIFY(next.constBits() != kept.constBits());
        next.fill(Qt::yellow);
        QCOMPARE(kept.pixel(0, 0), QColor(Qt::blue).rgb());
    }

    void impossibleSizeIsOutOfMemory()
    {
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, AllocateRgb32Image(60000, 60000 * 8));
    }
};

QTEST_GUILESS_MAIN(TestPixelBuffer)
#include "test_pixel_buffer.moc"
