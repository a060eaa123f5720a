#pragma once

// What the format adapters' tests share: a picture whose turns and mirrors tell apart, the
// edges lossy coding blurs masked, a comparison of pixels, and a call of an adapter over a
// file's bytes. fuzz/run seeds a format's fuzz target with the files that format's test
// decodes, sound and broken alike: with GLIMORA_SEEDS naming a folder, each is written there.

#include "decoder/Adapter.h"
#include "decoder/MemorySink.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testing {

// Four quadrants in colours told apart after any turn or mirror; with alpha the third is half
// transparent.
inline QImage Quadrants(int width, int height, bool alpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    const QRgb colours[4] = {qRgba(200, 30, 40, 255), qRgba(20, 180, 60, 255), qRgba(30, 50, 210, alpha ? 128 : 255), qRgba(230, 220, 40, 255)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(y >= height / 2) * 2 + (x >= width / 2)]);
    return image;
}

// image with the pixels within margin of the quadrants' edges and of its own, where lossy
// coding blurs and rings, made transparent black.
inline QImage Inner(QImage image, int margin)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(2 * x + 1 - image.width()) < 2 * margin || std::abs(2 * y + 1 - image.height()) < 2 * margin
                || std::min(x, y) < margin || x >= image.width() - margin || y >= image.height() - margin)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

// image as it shows with the given EXIF orientation.
inline QImage Oriented(const QImage& image, int orientation)
{
    QTransform t;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(t.rotate(90)).mirrored(true, false);
    case 6: return image.transformed(t.rotate(90));
    case 7: return image.transformed(t.rotate(270)).mirrored(true, false);
    case 8: return image.transformed(t.rotate(270));
    default: return image;
    }
}

// The largest difference of a channel, alpha included, between two images of one size.
inline int MaxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

inline QByteArray Bytes(const std::vector<unsigned char>& v) { return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())}; }

inline void KeepAsSeed(const QByteArray& file)
{
    const QString folder = qEnvironmentVariable("GLIMORA_SEEDS");
    if (folder.isEmpty())
        return;
    QFile seed(folder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex()));
    if (!seed.open(QIODevice::WriteOnly) || seed.write(file) != file.size())
        qFatal("cannot write the seed %s", qPrintable(seed.fileName()));
}

using Adapter = decoder::Outcome (*)(const decoder::Input&, decoder::Sink&);

inline decoder::Outcome Decode(Adapter adapter, const QByteArray& file, decoder::Sink& sink, std::uint64_t budget)
{
    KeepAsSeed(file);
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.budget = budget;
    return adapter(input, sink);
}

// One row of a table of refusals (columns file, budget, status, and message, the start of the
// message): no pixels are asked for when the budget is what refuses the file.
inline void CheckRefusal(Adapter adapter)
{
    QFETCH(QByteArray, file);
    QFETCH(std::uint64_t, budget);
    QFETCH(int, status);
    QFETCH(QString, message);
    MemorySink sink;
    const decoder::Outcome outcome = Decode(adapter, file, sink, budget);
    QCOMPARE(int(outcome.status), status);
    QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
    if (status == int(decoder::Status::OutOfMemory))
        QVERIFY(!sink.began);
    QVERIFY(outcome.jpeg.empty());
}

} // namespace testing
