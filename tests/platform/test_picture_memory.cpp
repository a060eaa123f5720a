// The memory of pictures as one account: what selections take comes back when they are let go,
// and under a tight memory cgroup big pictures are refused or decoded at the screen's scale
// rather than taking memory the cgroup does not have.

#include "platform/errors/ErrorReport.h"
#include "platform/picture/DecodeAhead.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/Picture.h"
#include "platform/picture/Scheduler.h"
#include "platform/picture/PixelBuffer.h"

#include "../support/JpegEncode.h"
#include "bitmap_fixture.h"
#include "fake_cgroups.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using platform::TDecodeAhead;
using platform::TPicture;

namespace {

QByteArray BitmapBytes(int width, int height, unsigned seed)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!glimora_test::PhotoLikeImage(width, height, seed).save(&buffer, "BMP"))
        qFatal("cannot write a bitmap");
    return buffer.data();
}

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
qint64 StatusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    qFatal("no %s in /proc/self/status", field);
}

// What is counted once the releases asked for so far, and those they lead to, have run.
std::size_t SettledBytesInUse()
{
    platform::BytesInUse(); // file bytes no one holds any more go to the release thread
    platform::WaitForReleases();
    return platform::BytesInUse();
}

// Starts the peak resident size (VmHWM) afresh from the present size.
void ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("cannot reset the peak resident size");
}

platform::ScreenNeed ScreenNeedFit(QSize box)
{
    return [box](QSize natural) { return natural.scaled(box, Qt::KeepAspectRatio).boundedTo(natural); };
}

} // namespace

class TestPictureMemory : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList reports_;

    // Draws the picture until its decode, if it has one, has ended and its thread let it go.
    static bool DrawWhole(const TPicture& picture, QSize size)
    {
        QImage target(size, QImage::Format_RGB32);
        {
            QPainter painter(&target);
            picture.DrawStretched(painter, target.rect());
        }
        const auto* jpeg = dynamic_cast<const platform::TJPEGImage*>(picture.Graphic());
        return !jpeg
            || QTest::qWaitFor([&] { return !jpeg->Decoding() && platform::Scheduler::Shared().Running(platform::Priority::Shown) == 0; }, 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        platform::SetErrorSink([this](const QString&, const QString& text) { reports_ << text; });
    }

    void init() { reports_.clear(); }

    // Two hundred selections of JPEGs and bitmaps of many sizes, drawn, with decode-ahead on the
    // next two: once the last picture and the work ahead are gone, the memory counted (pixel
    // buffers, file bytes, the spare of each) is what it was before the first, the spares of
    // like pictures included.
    void selectionsGiveBackWhatTheyTook()
    {
        const QList<QSize> jpegSizes = {{1024, 768}, {640, 480}, {1600, 1200}, {333, 257}, {2000, 1500}};
        const QList<QSize> bitmapSizes = {{800, 600}, {1200, 900}, {301, 199}};
        QStringList paths;
        for (int i = 0; i < jpegSizes.size(); ++i) {
            const QSize size = jpegSizes[i];
            paths << fixture::WriteFile(dir_, QStringLiteral("photo%1.jpg").arg(i),
                glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(size.width(), size.height(), unsigned(i + 1)), 85));
            if (i < bitmapSizes.size())
                paths << fixture::WriteFile(dir_, QStringLiteral("scan%1.bmp").arg(i),
                    BitmapBytes(bitmapSizes[i].width(), bitmapSizes[i].height(), unsigned(i + 7)));
        }
        // The first photo's pixels (3 MB) are kept as the pixels' spare at either end, and the
        // biggest scan's file (3.2 MB, read whole when decoded ahead) as the files' spare: the
        // only file of over 2 MB.
        const QString first = paths.first();
        platform::ReadPictureFile(QFile::encodeName(paths[3]), platform::ProbeBitmapFile);
        {
            TPicture picture;
            picture.LoadFromFile(first);
            QVERIFY(DrawWhole(picture, QSize(200, 150)));
        }
        platform::WaitForReleases();
        const std::size_t start = SettledBytesInUse();
        QVERIFY(start >= std::size_t(1024 * 768 * 4));
        QCOMPARE(start - platform::PixelMemoryInUse(), std::size_t(4) << 20); // the file's, rounded up

        {
            auto picture = std::make_unique<TPicture>();
            auto ahead = std::make_unique<TDecodeAhead>();
            picture->SetDecodeAhead(ahead.get());
            for (int i = 0; i <= 200; ++i) {
                const int at = i % int(paths.size());
                const QString path = i == 200 ? first : paths[at];
                picture->LoadFromFile(path);
                QVERIFY(DrawWhole(*picture, QSize(200, 150)));
                QVERIFY(platform::BytesInUse() >= std::size_t(picture->Width()) * std::size_t(picture->Height()) * 4);
                ahead->SetNeighbours({QFile::encodeName(paths[(at + 1) % paths.size()]), QFile::encodeName(paths[(at + 2) % paths.size()])});
                if (i % 3 == 0) // now and then the neighbours are ready before the next selection
                    QVERIFY(ahead->WaitIdle(60000));
            }
            QVERIFY(reports_.isEmpty());
            // The work ahead goes first: the shown picture's pixels are the last released, and
            // become the spare.
            ahead.reset();
            picture.reset();
        }
        QTRY_COMPARE_WITH_TIMEOUT(SettledBytesInUse(), start, 30000);
    }

    // A process whose cgroup allows 600 MB beyond what it takes now browses three 96-megapixel
    // JPEGs (384 MB of pixels each), with decode-ahead on: on the screen each shows decoded at
    // the screen's scale, and a copy of every pixel (a print) fails with "Out of memory". Neither
    // the memory counted nor the resident size ever grows by more than the cgroup allows.
    void bigPicturesStayWithinTheCgroup()
    {
        const QString made = dir_.filePath(QStringLiteral("96mp.jpg"));
        QVERIFY(glimora_test::EncodeJpegRows(QFile::encodeName(made).constData(), 12000, 8000, 75,
            [](int, unsigned char* rgb) { std::memset(rgb, 0x80, 12000 * 3); }));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << dir_.filePath(QStringLiteral("96mp-%1.jpg").arg(i));
            QVERIFY(QFile::copy(made, paths.last()));
        }
        const qint64 allowed = qint64(600) << 20, used = StatusBytes("VmRSS:");
        const FakeCgroups cgroups(used + allowed, used);
        QVERIFY(platform::AvailableMemory() <= std::size_t(allowed));

        const std::size_t countedBefore = SettledBytesInUse();
        platform::ResetPeakBytesInUse();
        ResetPeakResident();
        const qint64 residentBefore = StatusBytes("VmRSS:");
        {
            const auto need = ScreenNeedFit(QSize(1000, 700));
            TDecodeAhead ahead;
            ahead.SetScreenNeed(need);
            TPicture picture;
            picture.SetScreenNeed(need);
            picture.SetDecodeAhead(&ahead);
            for (int i = 0; i < paths.size(); ++i) {
                picture.LoadFromFile(paths[i]);
                QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(12000, 8000));
                QVERIFY(DrawWhole(picture, QSize(1000, 666)));
                const auto* jpeg = dynamic_cast<const platform::TJPEGImage*>(picture.Graphic());
                QVERIFY(jpeg);
                QCOMPARE(jpeg->DecodedSize(), QSize(1500, 1000));
                QCOMPARE(jpeg->RowsDecoded(), 1000);

                const std::unique_ptr<platform::TGraphic> whole = picture.Graphic()->WholeCopy();
                platform::Failure failure;
                try {
                    whole->Complete();
                } catch (const std::exception& error) {
                    failure = platform::Failure::Of(error);
                }
                QCOMPARE(failure.kind, platform::ErrorKind::OutOfMemory);
                QCOMPARE(failure.message, QStringLiteral("Out of memory"));

                QList<QByteArray> next;
                for (const QString& path : paths.mid(i + 1))
                    next << QFile::encodeName(path);
                ahead.SetNeighbours(next);
                QVERIFY(ahead.WaitIdle(60000));
            }
            QVERIFY2(reports_.isEmpty(), qPrintable(reports_.join(QLatin1Char('\n'))));
        }
        const std::size_t countedPeak = platform::PeakBytesInUse();
        const qint64 residentPeak = StatusBytes("VmHWM:");
        qInfo("counted: %zu MB at most above %zu MB; resident: %lld MB at most above %lld MB (allowed %lld MB)",
            (countedPeak - std::min(countedPeak, countedBefore)) >> 20, countedBefore >> 20,
            (residentPeak - residentBefore) >> 20, residentBefore >> 20, allowed >> 20);
        QVERIFY(countedPeak <= countedBefore + std::size_t(allowed));
        QVERIFY(residentPeak - residentBefore <= allowed);
    }
};

QTEST_MAIN(TestPictureMemory)
#include "test_picture_memory.moc"
