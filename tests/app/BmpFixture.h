/*
 * Builds the whole bitmap in memory, headers first and then the rows, and writes it in one go;
 * returns false when the file cannot be opened or written in full.
 */
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

#include <QtEndian>

// Writes a 24-bit Windows bitmap of one colour: the smallest honest picture of a given size.
inline bool WriteSolidBmp(const QString& path, int width, int height, QColor colour = QColor(40, 120, 200))
{
    // Bitmap rows end on a 4-byte boundary: a width of 10 needs 30 bytes and gets 32.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const int pixelBytes = rowBytes * height;
    QByteArray data(54 + pixelBytes, '\0');
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, data.data() + at); };
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, data.data() + at); };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, static_cast<quint32>(data.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(width));
    put32(22, static_cast<quint32>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<quint32>(pixelBytes));
    // A positive height means bottom row first, which makes no difference with a single colour.
    for (int y = 0; y < height; ++y) {
        char* row = data.data() + 54 + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<char>(colour.blue());
            row[x * 3 + 1] = static_cast<char>(colour.green());
            row[x * 3 + 2] = static_cast<char>(colour.red());
        }
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
