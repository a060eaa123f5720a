// Bitmap figures, each beside a baseline measured in the same run:
//   decode: our decoder beside Qt's own BMP reader on the same bytes, for three depths;
//   select to drawn: load + draw of a 24-megapixel 24-bit file against a plain floor (the same file
//           read into an already mapped buffer and converted with a plain loop into an already
//           mapped pixel buffer), ratio at most 1.3; and the peak resident size of a fresh process
//           doing it, at most file + 4 bytes/pixel + 48 MB.
// Usage: bench_bmp [WIDTH HEIGHT]      (default 4000 x 3000 for the decode figures)
//        bench_bmp --ours-only FILE    one load + draw; prints the peak resident size in KiB

#include "ProcStatus.h"
#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/Picture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The QBuffer writes into an array it holds itself, so the BMP never reaches the disk and the
// decoders are timed on memory alone.
QByteArray Encode(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return buffer.data();
}

// Milliseconds per run, best of a few runs.
double Time(const std::function<QImage()>& decode, QImage& result)
{
    // Larger than any real time, so the first run always replaces it.
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // The assignment lies inside the timed span, so from the second run on it also covers
        // letting go of the previous image. The last run's image stays in result for the caller to
        // read its size.
        result = decode();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Our path from a selection to the drawn picture: the file into a picture, one draw at the main
// view's size.
void LoadAndDraw(const QString& file)
{
    platform::TPicture picture;
    picture.LoadFromFile(file);
    QImage view(614, 460, QImage::Format_RGB32);
    QPainter painter(&view);
    picture.DrawStretched(painter, view.rect());
}

// The floor: read() into a mapped buffer, then rows converted with a plain loop.
void PlainReadAndConvert(const QString& path, unsigned char* file, std::size_t fileSize, quint32* pixels, int width,
    int height)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::size_t done = 0;
    while (done < fileSize) {
        const ssize_t got = ::read(fd, file + done, fileSize - done);
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    ::close(fd);
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    const unsigned char* rows = file + 54;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = rows + stride * std::size_t(y);
        quint32* line = pixels + std::size_t(height - 1 - y) * std::size_t(width);
        for (int x = 0; x < width; ++x, src += 3)
            line[x] = 0xFF000000u | quint32(src[2]) << 16 | quint32(src[1]) << 8 | src[0];
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void SelectToDrawn(const QString& self)
{
    const int width = 6000, height = 4000;
    QImage source(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = source.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(x * 7 + y * 3);
    }
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.bmp"));
    if (!source.save(path, "BMP"))
        qFatal("cannot write %s", qPrintable(path));
    source = QImage();
    const std::size_t fileSize = std::size_t(QFileInfo(path).size());
    const std::size_t pixelBytes = std::size_t(width) * height * 4;
    auto* file = static_cast<unsigned char*>(mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    auto* pixels = static_cast<quint32*>(mmap(nullptr, pixelBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    PlainReadAndConvert(path, file, fileSize, pixels, width, height); // maps every page
    std::vector<double> ours, floor;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        PlainReadAndConvert(path, file, fileSize, pixels, width, height);
        floor.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        LoadAndDraw(path);
        ours.push_back(timer.nsecsElapsed() / 1e6);
    }
    munmap(file, fileSize);
    munmap(pixels, pixelBytes);
    const double o = Median(ours), f = Median(floor);
    std::printf("select to drawn, 6000 x 4000 24-bit (%zu bytes), median of 5:\n", fileSize);
    std::printf("  ours  (load + draw)                       %8.1f ms (first run %.1f ms)\n", o, ours.front());
    std::printf("  floor (read + plain loop, mapped buffers) %8.1f ms\n", f);
    std::printf("  ratio %.3f (limit 1.3) %s\n", o / f, o / f <= 1.3 ? "ok" : "TOO SLOW");

    QProcess child;
    child.start(self, {QStringLiteral("--ours-only"), path});
    child.waitForFinished(-1);
    const long peak = QString::fromUtf8(child.readAllStandardOutput()).trimmed().toLong();
    const long limit = long(fileSize / 1024 + pixelBytes / 1024 + 48 * 1024);
    std::printf("  peak resident %ld KiB, limit (file + 4 B/pixel + 48 MB) %ld KiB %s\n", peak, limit,
        peak > 0 && peak <= limit ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--ours-only")) {
        LoadAndDraw(args[2]);
        std::printf("%ld\n", PeakResidentKiB());
        return 0;
    }
    const int width = args.size() > 2 ? args[1].toInt() : 4000;
    const int height = args.size() > 2 ? args[2].toInt() : 3000;

    QImage source(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 7, y * 3, (x ^ y));
    }
    QTextStream out(stdout);
    out << "picture " << width << " x " << height << "\n";
    const struct {
        const char* name;
        QImage image;
    } kinds[] = {
        {"24-bit", source.convertToFormat(QImage::Format_RGB888)},
        {"8-bit palette", source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)},
        {"32-bit", source.convertToFormat(QImage::Format_ARGB32)},
    };
    for (const auto& kind : kinds) {
        const QByteArray bytes = Encode(kind.image);
        QImage ours, qt;
        const double oursMs = Time([&] { return platform::DecodeBitmap(bytes); }, ours);
        const double qtMs = Time([&] { return QImage::fromData(bytes, "BMP"); }, qt);
        out << kind.name << " (" << bytes.size() / 1024 << " KiB file): ours " << oursMs << " ms, "
            << ours.sizeInBytes() / 1024 << " KiB image; Qt's reader " << qtMs << " ms, "
            << qt.sizeInBytes() / 1024 << " KiB image\n";
    }
    out.flush();
    SelectToDrawn(args[0]);
    return 0;
}
