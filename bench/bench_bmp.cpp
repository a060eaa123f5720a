// Bitmap decoding speed and memory: our decoder beside Qt's own BMP reader on the same bytes.
// Usage: bench_bmp [WIDTH HEIGHT]   (default 4000 x 3000)

#include "platform/picture/BitmapDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTextStream>

#include <chrono>
#include <functional>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int width = args.size() > 2 ? args[1].toInt() : 4000;
    const int height = args.size() > 2 ? args[2].toInt() : 3000;

    QImage source(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
        // qRgb keeps the low eight bits of each channel, so the ramps wrap: at x = 40 red is 280 &
        // 255 = 24.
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
        // Encoded once, outside the timing, so both decoders get the same bytes and neither figure
        // includes the encoder.
        const QByteArray bytes = Encode(kind.image);
        QImage ours, qt;
        const double oursMs = Time([&] { return platform::DecodeBitmap(bytes); }, ours);
        const double qtMs = Time([&] { return QImage::fromData(bytes, "BMP"); }, qt);
        out << kind.name << " (" << bytes.size() / 1024 << " KiB file): ours " << oursMs << " ms, "
            << ours.sizeInBytes() / 1024 << " KiB image; Qt's reader " << qtMs << " ms, "
            << qt.sizeInBytes() / 1024 << " KiB image\n";
    }
    return 0;
}
