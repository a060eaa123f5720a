// JPEG pictures: reference pixels, libjpeg's errors at load and during decoding, copies,
// incremental display, cancelled decodes, pictures too large for memory, and decodes scaled to
// what the screen needs.

#include "platform/errors/ErrorReport.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/Scheduler.h"

#include "../support/CannotRun.h"
#include "../support/EventQueue.h"
#include "../support/IccFixture.h"
#include "../support/JpegEncode.h"
#include "../support/MemoryLimit.h"
#include "../support/PeakMemory.h"
#include "../support/Render.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <jerror.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace platform;
using glimora_test::EncodeJpeg;
using glimora_test::MemoryLimit;
using glimora_test::PhotoLikeImage;
using glimora_test::TiffBlock;
using glimora_test::WithExif;

namespace {

const QString kTestData = QStringLiteral(GLIMORA_TESTDATA);

// The whole picture drawn 1:1 over a background no decoded pixel has here.
QImage Render(TGraphic& graphic, QColor background = QColor(1, 2, 3))
{
    return glimora_test::RenderGraphic(graphic, background);
}

// A draw into a small target (declared sizes may be huge).
void DrawSmall(TGraphic& graphic)
{
    QImage out(64, 64, QImage::Format_RGB32);
    QPainter painter(&out);
    graphic.Draw(painter, out.rect());
}

QImage RenderPicture(const TPicture& picture, QSize size)
{
    return glimora_test::RenderStretched(picture, size, QColor(1, 2, 3));
}

// djpeg's default decode of file as an RGB32 image (PGM for grey files, PPM otherwise), at
// scale / 8.
QImage DjpegReference(const QString& file, int scale = 8)
{
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), QStringLiteral("-scale"), QStringLiteral("%1/8").arg(scale), file});
    if (!djpeg.waitForFinished(60000) || djpeg.exitCode() != 0)
        return QImage();
    QImage image;
    image.loadFromData(djpeg.readAllStandardOutput(), "PPM");
    return image.convertToFormat(QImage::Format_RGB32);
}

QString FirstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel %1,%2 is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16)
                    .arg(expected.pixel(x, y), 8, 16);
    return QString();
}

// Four quadrants of distinct colours: which corner lands where shows every turn and mirror.
const QColor kTopLeft(220, 30, 30), kTopRight(30, 200, 40), kBottomLeft(40, 60, 220), kBottomRight(230, 220, 40);

QImage Quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, kTopLeft);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, kTopRight);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, kBottomLeft);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, kBottomRight);
    return image;
}

// JPEG colours: near, not exact.
bool Near(QRgb pixel, const QColor& colour)
{
    return glimora_test::Near(pixel, colour.rgb(), 24);
}

// The stored picture as a viewer shows it upright for an EXIF orientation, by Qt's own transforms.
QImage Upright(const QImage& stored, int orientation)
{
    switch (orientation) {
    case 2: return stored.mirrored(true, false);
    case 3: return stored.mirrored(true, true);
    case 4: return stored.mirrored(false, true);
    case 5: return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return stored.transformed(QTransform().rotate(90));
    case 7: return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return stored.transformed(QTransform().rotate(270));
    default: return stored;
    }
}

QString JpegError(int code) { return QStringLiteral("JPEG error #%1").arg(code); }

// The decoded pixels as they are, drawn 1:1 (no row or column dropped or repeated).
QImage RenderDecoded(TJPEGImage& jpeg)
{
    return glimora_test::Drawn(jpeg.DecodedSize(), QColor(1, 2, 3),
        [&](QPainter& painter, const QRect& rect) { jpeg.Draw(painter, rect); });
}

// No decode running or waiting to run: whatever a dropped decode could still send is on its way.
bool SchedulerIdle()
{
    const Scheduler& scheduler = Scheduler::Shared();
    for (const Priority priority : {Priority::Shown, Priority::Print, Priority::Ahead, Priority::Release})
        if (scheduler.Running(priority) > 0 || scheduler.Queued(priority) > 0)
            return false;
    return true;
}

// What part (ExceptionMessage, ExceptionDetail) says of what call throws; empty when it returns.
template <class F>
QString Thrown(F&& call, QString (*part)(const std::exception&) = ExceptionMessage)
{
    try {
        call();
    } catch (const std::exception& error) {
        return part(error);
    }
    return QString();
}

} // namespace

class TestJpeg : public QObject {
    Q_OBJECT

    QStringList reports_;
    QByteArray small_; // 48 x 32 photo-like, baseline
    QByteArray large_; // 6000 x 4000 photo-like, baseline
    QTemporaryDir dir_;

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Draws once (which starts the decode) and waits until it has failed and been reported.
    void DrawAndAwaitReport(TJPEGImage& jpeg)
    {
        DrawSmall(jpeg);
        QTRY_VERIFY_WITH_TIMEOUT(!jpeg.Decoding(), 120000);
        QTRY_VERIFY(!reports_.isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        SetErrorSink([this](const QString&, const QString& text) { reports_ << text; });
        small_ = EncodeJpeg(PhotoLikeImage(48, 32), 90);
        large_ = EncodeJpeg(PhotoLikeImage(6000, 4000), 90);
    }

    void init() { reports_.clear(); }

    void referencePixels_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& folder : {QStringLiteral("jpeg"), QStringLiteral("jpeg/edge-cases")}) {
            const QDir d(kTestData + QLatin1Char('/') + folder);
            for (const QString& name : d.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
                if (name != QLatin1String("monkey12.jpg"))
                    QTest::newRow(qPrintable(folder + QLatin1Char('/') + name)) << d.filePath(name);
        }
    }

    // Every colour layout (grey, YCbCr at every subsampling, RGB, Adobe CMYK/YCCK, progressive,
    // arithmetic) shows libjpeg's own reference decode; a file with a colour profile shows it
    // converted through the profile to sRGB (the reference of the stored samples, converted by
    // Little CMS).
    void referencePixels()
    {
        QFETCH(QString, file);
        QImage expected = DjpegReference(file);
        QVERIFY2(!expected.isNull(), "djpeg gave no reference");
        QFile bytes(file);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        QImage samples;
        bool adobe = false;
        const QByteArray profile = glimora_test::JpegProfile(bytes.readAll(), &samples, &adobe);
        TPicture picture;
        picture.LoadFromFile(file);
        QCOMPARE(QSize(picture.Width(), picture.Height()), expected.size());
        picture.Complete();
        const QImage shown = RenderPicture(picture, expected.size());
        QVERIFY(reports_.isEmpty());
        if (!profile.isEmpty()) {
            const bool cmyk = file.contains(QLatin1String("cmyk"));
            expected = cmyk ? glimora_test::CmykTransformed(samples, profile, adobe)
                            : glimora_test::Transformed(expected, profile, {});
            QCOMPARE_LE(glimora_test::MaxChannelDifference(shown, expected), 1);
            return;
        }
        const QString difference = FirstDifference(shown, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void twelveBitIsRejectedAtLoad()
    {
        TPicture picture;
        QCOMPARE(Thrown([&] { picture.LoadFromFile(kTestData + QStringLiteral("/jpeg/monkey12.jpg")); }),
            JpegError(JERR_BAD_PRECISION));
        QCOMPARE(picture.Graphic(), nullptr);
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        const QString root = kTestData + QStringLiteral("/jpeg-bad/");
        QFile tsv(root + QStringLiteral("MEASURED-libjpeg-turbo-2.1.5.tsv"));
        QVERIFY(tsv.open(QIODevice::ReadOnly | QIODevice::Text));
        int listed = 0;
        while (!tsv.atEnd()) {
            const QString line = QString::fromUtf8(tsv.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char('\t'));
            QTest::newRow(qPrintable(f[0])) << root + f[0] << f[1] << f[2].toInt() << f[5];
            ++listed;
        }
        // Every file of every sub-folder is measured.
        int files = 0;
        for (QDirIterator it(root, {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files,
                 QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        QCOMPARE(listed, files);
    }

    // A header libjpeg rejects fails the load with its code; a fatal error while decoding keeps
    // the rows done before it, is reported once and is thrown by Complete; the rest decode.
    void badFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, stage);
        QFETCH(int, code);
        QFETCH(QString, detail);
        TPicture picture;
        if (stage == QLatin1String("HEADER_FATAL")) {
            QCOMPARE(Thrown([&] { picture.LoadFromFile(file); }), JpegError(code));
            QCOMPARE(picture.Graphic(), nullptr);
            return;
        }
        picture.LoadFromFile(file);
        auto* jpeg = dynamic_cast<TJPEGImage*>(picture.Graphic());
        QVERIFY(jpeg);
        if (stage == QLatin1String("DECODE_FATAL")) {
            // "rows N/H"
            const QStringList rows = detail.section(QLatin1Char(' '), 1).split(QLatin1Char('/'));
            QCOMPARE(jpeg->Height(), rows[1].toInt());
            DrawAndAwaitReport(*jpeg);
            QCOMPARE(reports_, QStringList{ReportText(JpegError(code))});
            QCOMPARE(jpeg->RowsDecoded(), rows[0].toInt());
            QCOMPARE(Thrown([&] { picture.Complete(); }), JpegError(code));
            DrawSmall(*jpeg);
            QVERIFY(!jpeg->Decoding()); // not retried
            QVERIFY(glimora_test::QueuedCallsDelivered());
            QCOMPARE(reports_.size(), 1); // not reported again
            return;
        }
        QCOMPARE(stage, QStringLiteral("OK"));
        const QString size = detail.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(QStringLiteral("%1x%2").arg(jpeg->Width()).arg(jpeg->Height()), size);
        const QString failure = Thrown([&] { picture.Complete(); });
        // The largest of them may not fit in this machine's memory; that is a message, not a crash.
        if (failure == QLatin1String("Out of memory"))
            QVERIFY(std::size_t(jpeg->Width()) * jpeg->Height() >= 100'000'000);
        else
            QCOMPARE(failure, QString());
        QCOMPARE(jpeg->RowsDecoded(), failure.isEmpty() ? jpeg->Height() : 0);
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("atLoad");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason"); // libjpeg's text for the code, with its parameters
        const QByteArray valid = small_;
        QByteArray twelveBit = valid;
        twelveBit[glimora_test::FrameHeaderOffset(valid)] = 12;
        QByteArray badTables = valid; // the first component's scan names Huffman tables never defined
        badTables[glimora_test::ScanHeaderOffset(valid) + 6] = 0x33;
        const qsizetype sof = glimora_test::FrameHeaderOffset(valid) - 4;
        const int sofLength = (uchar(valid[sof + 2]) << 8 | uchar(valid[sof + 3])) + 2;
        const QByteArray secondFrame = valid.left(valid.size() - 2) + valid.mid(sof, sofLength) + "\xFF\xD9";

        QTest::newRow("not a JPEG") << QByteArray("BM\x36\0\0\0not a jpeg at all", 20) << true << int(JERR_NO_SOI)
                                    << "Not a JPEG file: starts with 0x42 0x4d";
        QTest::newRow("12-bit samples") << twelveBit << true << int(JERR_BAD_PRECISION)
                                        << "Unsupported JPEG data precision 12";
        QTest::newRow("frame without a scan") << valid.left(glimora_test::ScanHeaderOffset(valid)) << true
                                              << int(JERR_SOF_NO_SOS) << "Invalid JPEG file structure: missing SOS marker";
        QTest::newRow("tables only") << valid.left(glimora_test::FrameHeaderOffset(valid) - 4) + "\xFF\xD9" << true
                                     << int(JERR_NO_IMAGE) << "JPEG datastream contains no image";
        QTest::newRow("zero width") << glimora_test::WithDeclaredSize(valid, 0, 32) << true << int(JERR_EMPTY_IMAGE)
                                    << "Empty JPEG image (DNL not supported)";
        QTest::newRow("undefined Huffman table") << badTables << false << int(JERR_NO_HUFF_TABLE)
                                                 << "Huffman table 0x03 was not defined";
        QTest::newRow("second frame after the image") << secondFrame << false << int(JERR_SOF_DUPLICATE)
                                                      << "Invalid JPEG file structure: two SOF markers";
    }

    void messages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, atLoad);
        QFETCH(int, code);
        QFETCH(QString, reason);
        if (atLoad) {
            QCOMPARE(Thrown([&] { LoadJpegGraphic(bytes); }), JpegError(code));
            QCOMPARE(Thrown([&] { LoadJpegGraphic(bytes); }, ExceptionDetail), reason);
            return;
        }
        TJPEGImage jpeg(bytes);
        DrawAndAwaitReport(jpeg);
        QCOMPARE(reports_, QStringList{ReportText(JpegError(code))});
        QCOMPARE(Thrown([&] { jpeg.Complete(); }), JpegError(code));
        QCOMPARE(Thrown([&] { jpeg.Complete(); }, ExceptionDetail), reason);
        QCOMPARE(reports_.size(), 1);
    }

    void rowsBeforeAFatalErrorAreShown_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("need"); // upright; invalid: every pixel
        QTest::addColumn<int>("rows"); // of the stream, at the scale the need gives
        QTest::newRow("as stored") << 1 << QSize() << 32;
        QTest::newRow("quarter turn") << 6 << QSize() << 32;
        QTest::newRow("as stored at 2/8") << 1 << QSize(12, 8) << 8;
        QTest::newRow("quarter turn at 3/8") << 6 << QSize(12, 18) << 12;
    }

    // A frame header after a whole image fails only after the last row: every row is shown, in
    // the upright picture too, at any scale; a larger need later does not decode it again.
    void rowsBeforeAFatalErrorAreShown()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, need);
        QFETCH(int, rows);
        const qsizetype sof = glimora_test::FrameHeaderOffset(small_) - 4;
        const int sofLength = (uchar(small_[sof + 2]) << 8 | uchar(small_[sof + 3])) + 2;
        TJPEGImage broken(WithExif(small_.left(small_.size() - 2) + small_.mid(sof, sofLength) + "\xFF\xD9",
            glimora_test::OrientationTiff(orientation)));
        broken.SetScreenNeed(need);
        TJPEGImage whole(small_);
        whole.SetScreenNeed(orientation >= 5 ? need.transposed() : need);
        whole.Complete();
        {
            QImage out(need.isValid() ? need : QSize(64, 64), QImage::Format_RGB32); // no more than the need
            QPainter painter(&out);
            broken.Draw(painter, out.rect());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!broken.Decoding(), 120000);
        QTRY_COMPARE(reports_.size(), 1);
        QCOMPARE(broken.RowsDecoded(), rows);
        QCOMPARE(RenderDecoded(broken), Upright(RenderDecoded(whole), orientation));

        const int started = JpegDecodesStarted();
        broken.SetScreenNeed(QSize(broken.Width(), broken.Height()));
        DrawSmall(broken);
        QCOMPARE(JpegDecodesStarted(), started);
        QCOMPARE(reports_.size(), 1);
    }

    void scaleFor_data()
    {
        QTest::addColumn<QSize>("stream");
        QTest::addColumn<QSize>("need");
        QTest::addColumn<int>("scale");
        QTest::newRow("24 MP in 614 x 410") << QSize(6000, 4000) << QSize(614, 410) << 1;
        QTest::newRow("24 MP at 750 x 500 exactly") << QSize(6000, 4000) << QSize(750, 500) << 1;
        QTest::newRow("24 MP one pixel more") << QSize(6000, 4000) << QSize(751, 500) << 2;
        QTest::newRow("24 MP by its height") << QSize(6000, 4000) << QSize(10, 1001) << 3;
        QTest::newRow("24 MP in 3840 x 2560") << QSize(6000, 4000) << QSize(3840, 2560) << 6;
        QTest::newRow("24 MP whole") << QSize(6000, 4000) << QSize(6000, 4000) << 8;
        QTest::newRow("odd side rounds up") << QSize(53, 37) << QSize(7, 5) << 1;
        QTest::newRow("odd side, one more") << QSize(53, 37) << QSize(8, 5) << 2;
        QTest::newRow("nothing needed") << QSize(53, 37) << QSize(0, 0) << 1;
        QTest::newRow("more than there is") << QSize(53, 37) << QSize(80, 80) << 8;
    }

    void scaleFor()
    {
        QFETCH(QSize, stream);
        QFETCH(QSize, need);
        QFETCH(int, scale);
        QCOMPARE(jpeg::ScaleFor(stream.width(), stream.height(), need.width(), need.height()), scale);
    }

    void scaledPixels_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("progressive");
        for (int scale = 1; scale <= 8; ++scale)
            QTest::newRow(qPrintable(QStringLiteral("%1/8").arg(scale))) << scale << 1 << false;
        QTest::newRow("3/8 progressive") << 3 << 1 << true;
        for (int orientation = 2; orientation <= 8; ++orientation)
            for (int scale : {1, 3})
                QTest::newRow(qPrintable(QStringLiteral("%1/8 orientation %2").arg(scale).arg(orientation)))
                    << scale << orientation << false;
    }

    // A need decodes at the smallest scale that covers it: the pixel buffer is that scale's size
    // (the upright one), its pixels are libjpeg's own scaled decode, turned by the orientation,
    // and the natural size stays the picture's.
    void scaledPixels()
    {
        QFETCH(int, scale);
        QFETCH(int, orientation);
        QFETCH(bool, progressive);
        const QByteArray stored = EncodeJpeg(PhotoLikeImage(203, 77), 90, progressive);
        const QImage reference = DjpegReference(WriteFile(QStringLiteral("scaled.jpg"), stored), scale);
        QVERIFY(!reference.isNull());
        const QSize scaled(jpeg::ScaledSide(203, scale), jpeg::ScaledSide(77, scale));
        QCOMPARE(reference.size(), scaled);
        const bool swaps = orientation >= 5;
        TJPEGImage picture(WithExif(stored, glimora_test::OrientationTiff(orientation)));
        picture.SetScreenNeed(swaps ? scaled.transposed() : scaled);
        picture.Complete();
        QCOMPARE(QSize(picture.Width(), picture.Height()), swaps ? QSize(77, 203) : QSize(203, 77));
        QCOMPARE(picture.DecodeScale(), scale);
        QCOMPARE(picture.DecodedSize(), swaps ? scaled.transposed() : scaled);
        QCOMPARE(FirstDifference(RenderDecoded(picture), Upright(reference, orientation)), QString());
        // Drawn at the natural size, the scaled pixels are stretched over the whole picture.
        const QImage natural = Render(picture);
        QVERIFY(natural.pixel(natural.width() - 1, natural.height() - 1) != QColor(1, 2, 3).rgb());
        QVERIFY(reports_.isEmpty());
    }

    // A larger need decodes again at a larger scale, with the smaller pixels on view meanwhile;
    // a smaller one keeps what there is. A draw on more device pixels than the decode holds asks
    // for more too.
    void largerNeedDecodesAgain()
    {
        TJPEGImage picture(large_);
        picture.SetScreenNeed(QSize(614, 410));
        picture.Complete();
        QCOMPARE(picture.DecodeScale(), 1);
        QCOMPARE(picture.DecodedSize(), QSize(750, 500));

        const int started = JpegDecodesStarted();
        picture.SetScreenNeed(QSize(400, 266)); // a smaller panel
        DrawSmall(picture);
        QCOMPARE(picture.DecodeScale(), 1);
        QCOMPARE(JpegDecodesStarted(), started);

        picture.SetScreenNeed(QSize(1400, 934)); // a larger panel
        QCOMPARE(picture.DecodeScale(), 2);
        {
            QImage shown(1400, 934, QImage::Format_RGB32);
            shown.fill(QColor(1, 2, 3));
            QPainter painter(&shown);
            picture.Draw(painter, shown.rect());
            painter.end();
            QVERIFY(shown.pixel(1399, 933) != QColor(1, 2, 3).rgb()); // the smaller pixels stay on view
        }
        QCOMPARE(picture.DecodeScale(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!picture.Decoding(), 60000);
        QCOMPARE(picture.DecodedSize(), QSize(1500, 1000));
        QCOMPARE(JpegDecodesStarted(), started + 1);

        picture.RaiseScreenNeed(QSize(1400, 900)); // fewer than it has
        QCOMPARE(picture.DecodeScale(), 2);
        picture.RaiseScreenNeed(QSize(3000, 2000)); // a draw on more
        QCOMPARE(picture.DecodeScale(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!picture.Decoding(), 60000);
        QCOMPARE(picture.DecodedSize(), QSize(3000, 2000));
        QCOMPARE(JpegDecodesStarted(), started + 2);
        QVERIFY(reports_.isEmpty());
    }

    // The memory check counts the pixels decoded and the file's bytes: a limit too small for the
    // whole picture still lets the screen's scale through, as long as its pixels and the file's
    // bytes fit together.
    void memoryCheckCountsScaledPixels()
    {
        const qint64 scaledBytes = 1500 * 1000 * 4;
        {
            const MemoryLimit limit(large_.size() + scaledBytes);
            TJPEGImage whole(large_);
            QCOMPARE(Thrown([&] { whole.Complete(); }), QStringLiteral("Out of memory"));
            TJPEGImage scaled(large_);
            scaled.SetScreenNeed(QSize(1500, 1000));
            QCOMPARE(Thrown([&] { scaled.Complete(); }), QString());
            QCOMPARE(scaled.DecodedSize(), QSize(1500, 1000));
        }
        const MemoryLimit limit(large_.size() + scaledBytes - 1);
        TJPEGImage scaled(large_);
        scaled.SetScreenNeed(QSize(1500, 1000));
        QCOMPARE(Thrown([&] { scaled.Complete(); }), QStringLiteral("Out of memory"));
    }

    // A progressive JPEG's coefficients, which libjpeg keeps for the whole picture whatever the
    // scale, are picture memory: zeroed and handed on to the next decode of a like size (here
    // decodes at 1/8, whose pixels and file bytes are small beside them), and beyond the
    // decoder's share of the memory rule they fail the decode with "Out of memory".
    void progressiveCoefficientsArePictureMemory()
    {
        const std::size_t lumaCoefficients = 1200 * 800 * 2; // 64 two-byte coefficients per 8 x 8 block
        for (const unsigned seed : {3u, 4u}) {
            const QByteArray stored = EncodeJpeg(PhotoLikeImage(1200, 800, seed), 85, true);
            const QImage reference = DjpegReference(WriteFile(QStringLiteral("progressive.jpg"), stored), 1);
            QCOMPARE(reference.size(), QSize(150, 100));
            platform::PrepareSpare(150 * 100 * 4); // the pixels' spare fits: no other buffer goes
            platform::BytesInUse();
            platform::WaitForReleases();
            const std::size_t before = platform::BytesInUse();
            platform::ResetPeakBytesInUse();
            {
                TJPEGImage picture(stored);
                picture.SetScreenNeed(QSize(150, 100));
                picture.Complete();
                QCOMPARE(picture.DecodedSize(), QSize(150, 100));
                // Coefficients left over from the decode before would spoil every scan after the first.
                QCOMPARE(FirstDifference(RenderDecoded(picture), reference), QString());
            }
            if (seed == 4) // the first decode's coefficients served the second
                QVERIFY2(platform::PeakBytesInUse() - before < lumaCoefficients / 2,
                    qPrintable(QString::number(platform::PeakBytesInUse() - before)));
        }
        // 72 MB of coefficients against the 64 MB a decode may always take.
        const QByteArray big = EncodeJpeg(PhotoLikeImage(6000, 4000), 75, true);
        const MemoryLimit limit(big.size() + 750 * 500 * 4);
        TJPEGImage picture(big);
        picture.SetScreenNeed(QSize(750, 500));
        QCOMPARE(Thrown([&] { picture.Complete(); }), QStringLiteral("Out of memory"));
    }

    void emptyFileIsZeroByZero()
    {
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("empty.jpg"), QByteArray()));
        QVERIFY(picture.Graphic());
        QCOMPARE(picture.Width(), 0);
        QCOMPARE(picture.Height(), 0);
        picture.Complete();
        const QImage drawn = RenderPicture(picture, QSize(8, 8));
        QCOMPARE(drawn.pixel(4, 4), QColor(1, 2, 3).rgb());
        QVERIFY(reports_.isEmpty());
    }

    // A copy keeps its own picture when the source loads another file, decoded or not.
    void copyIsIndependent()
    {
        const QString first = WriteFile(QStringLiteral("first.jpg"), small_);
        const QString second = WriteFile(QStringLiteral("second.jpeg"), EncodeJpeg(PhotoLikeImage(20, 30, 7), 80));
        TJPEGImage reference(small_);
        reference.Complete();
        const QImage expected = Render(reference);
        for (const bool decodedFirst : {false, true}) {
            TPicture source, copy;
            source.LoadFromFile(first);
            if (decodedFirst)
                source.Complete();
            copy.Assign(source);
            QVERIFY(copy.Graphic() != source.Graphic());
            QVERIFY(dynamic_cast<TJPEGImage*>(copy.Graphic()));
            source.LoadFromFile(second);
            QCOMPARE(QSize(source.Width(), source.Height()), QSize(20, 30));
            QCOMPARE(QSize(copy.Width(), copy.Height()), QSize(48, 32));
            copy.Complete();
            QCOMPARE(RenderPicture(copy, QSize(48, 32)), expected);
            TPicture empty;
            copy.Assign(empty);
            QCOMPARE(copy.Graphic(), nullptr);
        }
    }

    // While a large picture decodes, progress arrives and a draw shows the rows decoded so far
    // (and nothing below them); at the end the pixels are those of a plain decode.
    void partialRowsWhileDecoding()
    {
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("large.jpg"), large_));
        auto* jpeg = dynamic_cast<TJPEGImage*>(picture.Graphic());
        QVERIFY(jpeg);
        int progressWhileDecoding = 0;
        connect(&picture, &TPicture::Progress, this, [&] { progressWhileDecoding += jpeg->Decoding(); });

        QImage partial(600, 400, QImage::Format_RGB32);
        partial.fill(QColor(1, 2, 3));
        {
            QPainter painter(&partial);
            picture.DrawStretched(painter, partial.rect());
        }
        int rows = 0;
        while ((rows = jpeg->RowsDecoded()) < 1000 && jpeg->Decoding())
            std::this_thread::yield();
        QVERIFY2(rows < 4000, "the decode ended before a partial draw");
        {
            QPainter painter(&partial);
            picture.DrawStretched(painter, partial.rect());
        }
        QVERIFY(partial.pixel(10, 10) != QColor(1, 2, 3).rgb());
        QCOMPARE(partial.pixel(10, 399), QColor(1, 2, 3).rgb());

        QTRY_VERIFY_WITH_TIMEOUT(!jpeg->Decoding(), 60000);
        QVERIFY(progressWhileDecoding > 0);
        QVERIFY(glimora_test::QueuedCallsDelivered());
        TJPEGImage reference(large_);
        reference.Complete();
        QCOMPARE(Render(*jpeg), Render(reference));
        QVERIFY(reports_.isEmpty());
    }

    // The decode tells the picture of its progress through the event queue, never more than one
    // call waiting at a time, and always of its end: a user-interface thread that was busy
    // throughout finds the whole picture in one or two calls.
    void progressIsCoalescedAndTheEndAlwaysTold()
    {
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("coalesced.jpg"), large_));
        auto* jpeg = dynamic_cast<TJPEGImage*>(picture.Graphic());
        QVERIFY(jpeg);
        QSignalSpy progress(&picture, &TPicture::Progress);
        int rowsAtLastProgress = -1;
        bool decodingAtLastProgress = true;
        connect(&picture, &TPicture::Progress, this, [&] {
            rowsAtLastProgress = jpeg->RowsDecoded();
            decodingAtLastProgress = jpeg->Decoding();
        });
        jpeg->StartDecode();
        while (jpeg->Decoding()) // no events served meanwhile
            std::this_thread::yield();
        QCOMPARE(progress.size(), 0);
        QCoreApplication::processEvents();
        QVERIFY(progress.size() >= 1 && progress.size() <= 2);
        QVERIFY(!decodingAtLastProgress);
        QCOMPARE(rowsAtLastProgress, jpeg->Height());
    }

    // A quarter turn hands its strips to a helper job; with every worker busy, the decode turns
    // them itself rather than wait for one.
    void turnsWithoutAFreeWorker()
    {
        const QByteArray turned = WithExif(large_, glimora_test::OrientationTiff(6));
        TJPEGImage reference(turned);
        reference.Complete();
        platform::Scheduler& shared = platform::Scheduler::Shared();
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<platform::JobHandle> busy;
        for (int i = 0; i < shared.Threads(); ++i)
            busy.push_back(shared.Post(platform::Priority::Shown, [&](platform::Job&) {
                std::unique_lock lock(mutex);
                opened.wait(lock, [&] { return open; });
            }));
        QTRY_COMPARE(shared.Running(platform::Priority::Shown), shared.Threads());
        TJPEGImage jpeg(turned);
        jpeg.Complete(); // here, with the helper queued behind the busy jobs
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
        for (const auto& job : busy)
            QVERIFY(shared.Wait(job, std::chrono::seconds(10)));
        QCOMPARE(Render(jpeg), Render(reference));
    }

    // Complete (printing) waits for a decode the view started; a copy taken meanwhile shares that
    // decode (no second one starts) and keeps it when the source is replaced by a new load.
    void completeAndCopyDuringDecode()
    {
        TJPEGImage reference(large_);
        reference.Complete();
        const QImage expected = Render(reference);

        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("large3.jpg"), large_));
        const int decodes = JpegDecodesStarted();
        RenderPicture(picture, QSize(60, 40));
        TPicture copy;
        copy.Assign(picture);
        RenderPicture(copy, QSize(60, 40));
        copy.Complete();
        picture.Complete();
        QCOMPARE(JpegDecodesStarted(), decodes + 1);
        QCOMPARE(Render(*picture.Graphic()), expected);
        QCOMPARE(Render(*copy.Graphic()), expected);

        picture.LoadFromFile(WriteFile(QStringLiteral("large4.jpg"), large_));
        RenderPicture(picture, QSize(60, 40));
        TPicture secondCopy;
        secondCopy.Assign(picture);
        picture.LoadFromFile(WriteFile(QStringLiteral("small2.jpg"), small_));
        secondCopy.Complete();
        QCOMPARE(Render(*secondCopy.Graphic()), expected);
        QCOMPARE(JpegDecodesStarted(), decodes + 2);
        QVERIFY(reports_.isEmpty());
    }

    // A progressive file with its last scan written again and again: up to jpeg::kMaxScans scans
    // decode as usual; one more stops the decode with one report, the rows done kept (none here,
    // since a progressive picture's rows come out after its last scan).
    void scanBombStops()
    {
        const QByteArray progressive = EncodeJpeg(PhotoLikeImage(48, 32), 90, true);
        TJPEGImage atTheLimit(glimora_test::WithRepeatedLastScan(progressive, jpeg::kMaxScans));
        DrawSmall(atTheLimit);
        QTRY_VERIFY_WITH_TIMEOUT(!atTheLimit.Decoding(), 120000);
        QCOMPARE(atTheLimit.RowsDecoded(), 32);
        QVERIFY(reports_.isEmpty());

        TJPEGImage beyond(glimora_test::WithRepeatedLastScan(progressive, jpeg::kMaxScans + 1));
        DrawAndAwaitReport(beyond);
        QCOMPARE(reports_, QStringList{JpegError(JERR_EOI_EXPECTED) + QLatin1Char('.')});
        QCOMPARE(beyond.RowsDecoded(), 0);
        QCOMPARE(Thrown([&] { beyond.Complete(); }), JpegError(JERR_EOI_EXPECTED));
        QCOMPARE(reports_.size(), 1);
    }

    void newLoadCancelsDecode_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("as stored") << 1;
        QTest::newRow("quarter turn") << 8;
    }

    // Loading another file while a decode runs drops it: no crash, no late progress or report.
    void newLoadCancelsDecode()
    {
        QFETCH(int, orientation);
        const QString large = WriteFile(QStringLiteral("large2.jpg"), WithExif(large_, glimora_test::OrientationTiff(orientation)));
        const QString small = WriteFile(QStringLiteral("small.jpg"), small_);
        TPicture picture;
        QSignalSpy progress(&picture, &TPicture::Progress);
        // Dropped before its first row, once rows have come, and halfway or later.
        for (int i = 0; i < 3; ++i) {
            picture.LoadFromFile(large);
            RenderPicture(picture, QSize(60, 40));
            const auto* jpeg = dynamic_cast<const TJPEGImage*>(picture.Graphic());
            QVERIFY(jpeg);
            const int rows = i * jpeg->DecodedSize().height() / 2;
            QVERIFY(QTest::qWaitFor([&] { return i == 0 || jpeg->RowsDecoded() >= std::max(rows, 1) || !jpeg->Decoding(); }, 60000));
            picture.LoadFromFile(small);
        }
        progress.clear();
        QVERIFY(QTest::qWaitFor(SchedulerIdle, 60000));
        QVERIFY(glimora_test::QueuedCallsDelivered());
        QCOMPARE(progress.size(), 0);
        QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(48, 32));
        picture.Complete();
        QVERIFY(reports_.isEmpty());
    }

    // Each EXIF orientation gives the upright picture: its size, its corners and every pixel as
    // the stored picture turned and mirrored (the strip of 16 rows and its remainder included).
    // The tag counts the same stored as a LONG or SLONG, in either byte order.
    void exifOrientation_data()
    {
        using glimora_test::kTypeLong;
        using glimora_test::kTypeShort;
        using glimora_test::kTypeSLong;
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QColor>>("corners"); // top left, top right, bottom left, bottom right
        const QColor tl = kTopLeft, tr = kTopRight, bl = kBottomLeft, br = kBottomRight;
        QTest::newRow("1 as stored") << 1 << false << int(kTypeShort) << QList<QColor>{tl, tr, bl, br};
        QTest::newRow("2 mirrored") << 2 << false << int(kTypeShort) << QList<QColor>{tr, tl, br, bl};
        QTest::newRow("3 half turn") << 3 << true << int(kTypeShort) << QList<QColor>{br, bl, tr, tl};
        QTest::newRow("4 upside down mirror") << 4 << false << int(kTypeShort) << QList<QColor>{bl, br, tl, tr};
        QTest::newRow("5 transposed") << 5 << true << int(kTypeShort) << QList<QColor>{tl, bl, tr, br};
        QTest::newRow("6 quarter turn right") << 6 << false << int(kTypeShort) << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("6 big-endian") << 6 << true << int(kTypeShort) << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("7 transversed") << 7 << false << int(kTypeShort) << QList<QColor>{br, tr, bl, tl};
        QTest::newRow("8 quarter turn left") << 8 << false << int(kTypeShort) << QList<QColor>{tr, br, tl, bl};
        QTest::newRow("6 LONG") << 6 << false << int(kTypeLong) << QList<QColor>{bl, tl, br, tr};
        QTest::newRow("8 LONG big-endian") << 8 << true << int(kTypeLong) << QList<QColor>{tr, br, tl, bl};
        QTest::newRow("3 SLONG") << 3 << false << int(kTypeSLong) << QList<QColor>{br, bl, tr, tl};
        QTest::newRow("6 SLONG big-endian") << 6 << true << int(kTypeSLong) << QList<QColor>{bl, tl, br, tr};
    }

    void exifOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        QFETCH(int, type);
        QFETCH(QList<QColor>, corners);
        const QByteArray tiff = glimora_test::OrientationTiff(orientation, bigEndian, static_cast<quint16>(type));
        const QByteArray plain = EncodeJpeg(Quadrants(48, 40), 95);
        TJPEGImage stored(plain);
        stored.Complete();
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("oriented.jpg"), WithExif(plain, tiff)));
        const QSize upright = orientation >= 5 ? QSize(40, 48) : QSize(48, 40);
        QCOMPARE(QSize(picture.Width(), picture.Height()), upright);
        picture.Complete();
        const QImage shown = Render(*picture.Graphic());
        const QPoint points[] = {{1, 1}, {upright.width() - 2, 1}, {1, upright.height() - 2},
            {upright.width() - 2, upright.height() - 2}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(Near(shown.pixel(points[i]), corners[i]), qPrintable(QStringLiteral("corner %1").arg(i)));
        QCOMPARE(FirstDifference(shown, Upright(Render(stored), orientation)), QString());

        const QByteArray photo = EncodeJpeg(PhotoLikeImage(53, 37), 90);
        TJPEGImage odd(WithExif(photo, tiff));
        TJPEGImage oddStored(photo);
        odd.Complete();
        oddStored.Complete();
        QCOMPARE(FirstDifference(Render(odd), Upright(Render(oddStored), orientation)), QString());
        QVERIFY(reports_.isEmpty());
    }

    // An EXIF block that cannot be read, or whose orientation is not one SHORT, LONG or SLONG from
    // 1 to 8, leaves the picture as stored, without a word.
    void hostileExif_data()
    {
        using glimora_test::kTagOrientation;
        using glimora_test::kTypeByte;
        using glimora_test::kTypeLong;
        using glimora_test::kTypeShort;
        using glimora_test::kTypeSLong;
        const QByteArray six = glimora_test::OrientationTiff(6);
        QByteArray ifdPastEnd = six;
        ifdPastEnd.replace(4, 4, QByteArray("\x00\xFF\xFF\x7F", 4));
        QByteArray badMark = six;
        badMark.replace(0, 2, "IM");
        QTest::addColumn<QByteArray>("tiff");
        QTest::newRow("truncated in the entry") << six.left(18);
        QTest::newRow("truncated header") << six.left(5);
        QTest::newRow("nothing after Exif") << QByteArray();
        QTest::newRow("IFD past the end") << ifdPastEnd;
        QTest::newRow("value past the end") << TiffBlock({{kTagOrientation, kTypeShort, 3, 0xFFF0}});
        QTest::newRow("IFD loops") << TiffBlock({{0x8769, 4, 1, 8}}, false, 8);
        QTest::newRow("byte-order mark") << badMark;
        QTest::newRow("BYTE") << glimora_test::OrientationTiff(6, false, kTypeByte);
        // Its low half alone would read as 6.
        QTest::newRow("LONG 0x10006") << glimora_test::OrientationTiff(0x10006, false, kTypeLong);
        QTest::newRow("LONG 0x60000 big-endian") << glimora_test::OrientationTiff(0x60000, true, kTypeLong);
        QTest::newRow("SLONG -6") << glimora_test::OrientationTiff(-6, false, kTypeSLong);
        QTest::newRow("two SHORTs") << TiffBlock({{kTagOrientation, kTypeShort, 2, 0x00060006}});
        QTest::newRow("value 0") << glimora_test::OrientationTiff(0);
        QTest::newRow("value 9") << glimora_test::OrientationTiff(9);
        QTest::newRow("value 0xFFFF big-endian") << glimora_test::OrientationTiff(0xFFFF, true);
        QTest::newRow("all 0xFF") << QByteArray(200, '\xFF');
    }

    void hostileExif()
    {
        QFETCH(QByteArray, tiff);
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("hostile.jpg"), WithExif(small_, tiff)));
        QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(48, 32));
        picture.Complete();
        TJPEGImage stored(small_);
        stored.Complete();
        QCOMPARE(FirstDifference(Render(*picture.Graphic()), Render(stored)), QString());
        QVERIFY(glimora_test::QueuedCallsDelivered());
        QVERIFY(reports_.isEmpty());
    }

    // While a turned picture decodes, a draw shows the band decoded so far where it belongs in
    // the upright picture: columns from the right (6) or the left (8), rows from the bottom (3).
    void partialBandWhileDecoding_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPoint>("decoded");
        QTest::addColumn<QPoint>("pending");
        QTest::newRow("6") << 6 << QPoint(395, 300) << QPoint(5, 300);
        QTest::newRow("8") << 8 << QPoint(5, 300) << QPoint(395, 300);
        QTest::newRow("3") << 3 << QPoint(300, 395) << QPoint(300, 5);
    }

    void partialBandWhileDecoding()
    {
        QFETCH(int, orientation);
        QFETCH(QPoint, decoded);
        QFETCH(QPoint, pending);
        TJPEGImage jpeg(WithExif(large_, glimora_test::OrientationTiff(orientation)));
        const QSize view = orientation >= 5 ? QSize(400, 600) : QSize(600, 400);
        QImage partial(view, QImage::Format_RGB32);
        partial.fill(QColor(1, 2, 3));
        {
            QPainter painter(&partial);
            jpeg.Draw(painter, partial.rect());
        }
        int rows = 0;
        while ((rows = jpeg.RowsDecoded()) < 1000 && jpeg.Decoding())
            std::this_thread::yield();
        QVERIFY2(rows < 3000, "the decode ended before a partial draw");
        {
            QPainter painter(&partial);
            jpeg.Draw(painter, partial.rect());
        }
        QVERIFY(partial.pixel(decoded) != QColor(1, 2, 3).rgb());
        QCOMPARE(partial.pixel(pending), QColor(1, 2, 3).rgb());
        QTRY_VERIFY_WITH_TIMEOUT(!jpeg.Decoding(), 60000);
    }

    // A header declaring 60000 x 60000 pixels (14 GB) is refused before any pixel is touched.
    // A file of hundreds of megabytes of marker segments: each kind is looked at in the file's
    // own bytes (the first EXIF block, the profile's chunks up to the cap), never copied whole.
    void hugeMarkerSegmentsStayWithinMemory_data()
    {
        QTest::addColumn<QByteArray>("segmentStart");
        QTest::newRow("EXIF blocks (APP1)") << QByteArray("\xFF\xE1\xFF\xFF"
                                                          "Exif\0\0",
            10);
        QTest::newRow("profile chunks (APP2)") << QByteArray("\xFF\xE2\xFF\xFFICC_PROFILE\0\x01\x01", 18);
    }

    void hugeMarkerSegmentsStayWithinMemory()
    {
        QFETCH(QByteArray, segmentStart);
        const qint64 target = qint64(300) << 20;
        const QString path = dir_.filePath(QStringLiteral("segments.jpg"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray segment = segmentStart + QByteArray(2 + 0xFFFF - segmentStart.size(), '\x5A');
            QVERIFY(file.write(small_.left(2)) == 2);
            for (qint64 written = 0; written < target; written += segment.size())
                QVERIFY(file.write(segment) == segment.size());
            QVERIFY(file.write(small_.mid(2)) == small_.size() - 2);
        }
        const qint64 fileSize = QFileInfo(path).size();
        // The memory counted for pictures (the file's bytes, perhaps in a buffer kept from an
        // earlier file) and what the process took beyond it.
        WaitForReleases();
        const qint64 countedBefore = qint64(BytesInUse());
        ResetPeakBytesInUse();
        glimora_test::PeakGrowth peak;
        if (!peak.Start())
            CANNOT_RUN("the peak resident size cannot be reset here");
        {
            LoadResult loaded = LoadPicture(QFile::encodeName(path));
            QVERIFY2(!loaded.failure, qPrintable(loaded.failure.message));
            QCOMPARE(loaded.graphic->Width(), 48);
            loaded.graphic->Complete();
        }
        const qint64 counted = qint64(PeakBytesInUse()) - countedBefore;
        const qint64 resident = peak.Bytes();
        QFile::remove(path);
        QCOMPARE_LT(counted, fileSize + (qint64(64) << 20));
        QCOMPARE_LT(resident - std::max<qint64>(counted, 0), qint64(64) << 20);
    }

    void hugeHeaderIsOutOfMemory()
    {
        const std::size_t bytes = std::size_t(60000) * 60000 * 4;
        if (bytes <= PixelBufferLimit())
            QSKIP("this machine could hold 14 GB of pixels");
        const QByteArray huge = glimora_test::WithDeclaredSize(small_, 60000, 60000);
        TPicture picture;
        picture.LoadFromFile(WriteFile(QStringLiteral("huge.jpg"), huge));
        QCOMPARE(QSize(picture.Width(), picture.Height()), QSize(60000, 60000));
        RenderPicture(picture, QSize(100, 100));
        QTRY_COMPARE(reports_, QStringList{QStringLiteral("Out of memory.")});
        QCOMPARE(Thrown([&] { picture.Complete(); }), QStringLiteral("Out of memory"));
        QTRY_VERIFY(!picture.Graphic()->Decoding());
        QVERIFY(glimora_test::QueuedCallsDelivered());
        QCOMPARE(reports_.size(), 1);
    }
};

QTEST_MAIN(TestJpeg)
#include "test_jpeg.moc"
