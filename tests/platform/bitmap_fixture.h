#pragma once

// Small bitmap files built in the tests.

#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>

namespace fixture {

inline void Put16(QByteArray& bytes, int at, int value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

inline void Put32(QByteArray& bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A bitmap file with a 40-byte (or larger) info header, followed by extra (masks, colour
// table) and then the pixels; offsets and sizes filled in.
inline QByteArray MakeBitmap(int width, int height, int bitCount, std::uint32_t compression, const QByteArray& extra,
    const QByteArray& pixels, int infoSize = 40, std::uint32_t colorsUsed = 0)
{
    QByteArray bytes(14 + infoSize, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, std::uint32_t(14 + infoSize + extra.size() + pixels.size()));
    Put32(bytes, 10, std::uint32_t(14 + infoSize + extra.size()));
    Put32(bytes, 14, std::uint32_t(infoSize));
    Put32(bytes, 18, std::uint32_t(width));
    Put32(bytes, 22, std::uint32_t(height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, bitCount);
    Put32(bytes, 30, compression);
    Put32(bytes, 46, colorsUsed);
    return bytes + extra + pixels;
}

// The colour of the pixel at column c, row r of a CoordinateBitmap.
inline QRgb CoordinateColour(int c, int r) { return qRgb(40 * c, 40 * r, 200); }

// A 24-bit bitmap, at most 6 x 6, whose pixels tell their own position.
inline QByteArray CoordinateBitmap(int width, int height)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    QByteArray pixels(stride * height, '\0');
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const QRgb colour = CoordinateColour(c, r);
            const int at = r * stride + c * 3;
            pixels[at] = char(qBlue(colour));
            pixels[at + 1] = char(qGreen(colour));
            pixels[at + 2] = char(qRed(colour));
        }
    }
    return MakeBitmap(width, -height, 24, 0, {}, pixels);
}

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The message a load fails with, or an empty string on success.
inline QString LoadMessage(platform::TPicture& picture, const QString& path)
{
    try {
        picture.LoadFromFile(path);
        return {};
    } catch (const platform::Exception& error) {
        return error.Message();
    }
}

} // namespace fixture
