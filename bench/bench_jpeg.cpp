// JPEG decoding figures, each beside its baseline measured in the same run:
//   speed:    our load + decode + draw of a 24-megapixel photo against a plain libjpeg-turbo
//             decode into an already mapped buffer (ratio must stay at most 1.15), and the same
//             photo tagged EXIF Orientation 6 (decoded turned upright) against the same floor
//             (at most 1.3); the photo with a Display P3 profile (every pixel converted to sRGB)
//             against the untagged one (at most 1.15);
//   memory:   our peak resident size in a fresh process against file + 4 bytes/pixel + 48 MB;
//             the turned photo's peak against the unturned one's (no higher than its runs);
//   liveness: the longest gap between event-loop timer ticks while a 96-megapixel picture
//             decodes (under 100 ms), and whether partial rows were drawable before the end.
// Usage: bench_jpeg [RUNS]            all figures
//        bench_jpeg --ours-only FILE  one load + decode + draw; prints the peak resident size

#include "ProcStatus.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/Picture.h"

#include "../tests/support/IccFixture.h"
#include "../tests/support/JpegEncode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Our path: the file into a picture, every pixel decoded, one draw at the main view's size.
void LoadDecodeDraw(const QString& file)
{
    platform::TPicture picture;
    picture.LoadFromFile(file);
    QImage view(614, 460, QImage::Format_RGB32);
    QPainter painter(&view);
    picture.DrawStretched(painter, view.rect()); // starts the decode
    picture.Complete(); // waits for it
    picture.DrawStretched(painter, view.rect());
}

// The floor: libjpeg-turbo alone, straight into a buffer whose pages are already mapped.
void PlainDecode(const QByteArray& bytes, unsigned char* buffer)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const unsigned first = cinfo.output_scanline;
        const unsigned wanted = std::min(16u, cinfo.output_height - first);
        for (unsigned i = 0; i < wanted; ++i)
            rows[i] = buffer + (first + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, wanted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void Speed(const char* label, const QString& file, const QByteArray& bytes, int runs, double limit)
{
    const std::size_t size = std::size_t(6000) * 4000 * 4;
    auto* buffer = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::vector<double> ours, floor;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        PlainDecode(bytes, buffer); // maps every page
        timer.start();
        PlainDecode(bytes, buffer);
        floor.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        LoadDecodeDraw(file);
        ours.push_back(timer.nsecsElapsed() / 1e6);
    }
    munmap(buffer, size);
    const double o = Median(ours), f = Median(floor);
    std::printf("speed %s (%lld bytes), median of %d runs:\n", label, static_cast<long long>(bytes.size()), runs);
    std::printf("  ours  (load + decode + draw)      %8.1f ms\n", o);
    std::printf("  floor (libjpeg into mapped buffer) %7.1f ms\n", f);
    std::printf("  ratio %.3f (limit %.2f) %s\n", o / f, limit, o / f <= limit ? "ok" : "TOO SLOW");
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestFloor = *std::min_element(floor.begin(), floor.end());
    std::printf("  best of %d: ours %.1f ms, floor %.1f ms, ratio %.3f (on a busy machine the steadier figure)\n",
        runs, bestOurs, bestFloor, bestOurs / bestFloor);
    std::printf("  ours, first run (fresh pages, no buffer to reuse) %.1f ms, ratio %.3f\n", ours.front(),
        ours.front() / f);
}

// Our load + decode + draw of a photo with a colour profile against the same photo untagged,
// runs interleaved.
void ColourSpeed(const QString& untagged, const QString& tagged, int runs)
{
    std::vector<double> plain, converted;
    LoadDecodeDraw(tagged); // the transform is made once, then kept
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        LoadDecodeDraw(untagged);
        plain.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        LoadDecodeDraw(tagged);
        converted.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double p = Median(plain), c = Median(converted);
    std::printf("speed 6000x4000 q90 with a Display P3 profile (converted to sRGB), median of %d runs:\n", runs);
    std::printf("  tagged %.1f ms, untagged %.1f ms, ratio %.3f (limit 1.15) %s\n", c, p, c / p,
        c / p <= 1.15 ? "ok" : "TOO SLOW");
}

// The peak resident size of one fresh process that loads, decodes and draws file.
double ChildPeak(const QString& self, const QString& file)
{
    QProcess child;
    child.start(self, {QStringLiteral("--ours-only"), file});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

// One run's peak varies by a few hundred KiB, so the turned photo's runs alternate with the
// unturned one's and are judged against the unturned runs' own spread.
void Memory(const QString& self, const QString& file, const QString& turnedFile, qint64 fileSize)
{
    std::vector<double> plain, turned;
    for (int run = 0; run < 9; ++run) {
        plain.push_back(ChildPeak(self, file));
        turned.push_back(ChildPeak(self, turnedFile));
    }
    const auto [plainLow, plainHigh] = std::minmax_element(plain.begin(), plain.end());
    const long peak = static_cast<long>(Median(plain));
    const long limit = static_cast<long>(fileSize / 1024 + 6000L * 4000 * 4 / 1024 + 48 * 1024);
    std::printf("memory: peak resident (median of 9) %ld KiB, limit (file + 4 B/pixel + 48 MB) %ld KiB %s\n", peak, limit,
        peak > 0 && peak <= limit ? "ok" : "OVER");
    const long turnedPeak = static_cast<long>(Median(turned));
    std::printf("memory, Orientation 6: peak resident (median of 9) %ld KiB, unturned %ld KiB (runs %.0f to %.0f),"
                " difference %+ld KiB (limit: no higher than the unturned runs) %s\n",
        turnedPeak, peak, *plainLow, *plainHigh, turnedPeak - peak,
        turnedPeak > 0 && turnedPeak <= *plainHigh ? "ok" : "OVER");
}

void Liveness(const QString& file)
{
    platform::TPicture picture;
    picture.LoadFromFile(file);
    auto* jpeg = dynamic_cast<platform::TJPEGImage*>(picture.Graphic());
    QImage view(614, 460, QImage::Format_RGB32);
    int partialDraws = 0;
    QObject::connect(&picture, &platform::TPicture::Progress, [&] {
        const bool partial = jpeg->Decoding() && jpeg->RowsDecoded() > 0;
        QPainter painter(&view);
        picture.DrawStretched(painter, view.rect());
        partialDraws += partial;
    });

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (!jpeg->Decoding())
            QCoreApplication::quit();
    });
    clock.start();
    ticks.start();
    {
        QPainter painter(&view);
        picture.DrawStretched(painter, view.rect());
    }
    QCoreApplication::exec();
    std::printf("liveness 12000x8000: decoded in %lld ms, longest gap between 5 ms ticks %lld ms (limit 100) %s,"
                " %d partial draws %s\n",
        static_cast<long long>(clock.elapsed()), static_cast<long long>(longest), longest < 100 ? "ok" : "TOO LONG",
        partialDraws, partialDraws > 0 ? "ok" : "NONE");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--ours-only")) {
        LoadDecodeDraw(args[2]);
        std::printf("%ld\n", PeakResidentKiB());
        return 0;
    }
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;

    QTemporaryDir dir;
    const QByteArray photo = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(6000, 4000), 90);
    const QString file = WriteFile(dir.filePath(QStringLiteral("photo24.jpg")), photo);
    Speed("6000x4000 q90", file, photo, runs, 1.15);
    const QByteArray turned = glimora_test::WithExif(photo, glimora_test::OrientationTiff(6));
    const QString turnedFile = WriteFile(dir.filePath(QStringLiteral("photo24-turned.jpg")), turned);
    Speed("6000x4000 q90, EXIF Orientation 6 (drawn 4000x6000)", turnedFile, turned, runs, 1.3);
    const QByteArray p3 = glimora_test::WithSegments(photo, glimora_test::IccSegments(glimora_test::DisplayP3Profile()));
    ColourSpeed(file, WriteFile(dir.filePath(QStringLiteral("photo24-p3.jpg")), p3), runs);
    Memory(args[0], file, turnedFile, photo.size());

    const QString big = WriteFile(dir.filePath(QStringLiteral("photo96.jpg")),
        glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(12000, 8000), 90));
    Liveness(big);
    return 0;
}
