#pragma once

// Makes JPEG files for tests and benchmarks with libjpeg's compressor.

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace glimora_test {

// Encodes image (any format; converted to RGB888, or Grayscale8 when gray) as a baseline or
// progressive JPEG.
inline QByteArray EncodeJpeg(const QImage& image, int quality, bool progressive = false, bool gray = false)
{
    const QImage source = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err); // a fatal error ends the process: fixtures must be sound
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(source.width());
    cinfo.image_height = static_cast<JDIMENSION>(source.height());
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(source.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

// Encodes a width x height RGB picture into the file at path as a baseline JPEG, row by row
// (fill writes row y's RGB bytes), never holding more than one row: for pictures too big to
// hold. False when the file cannot be written.
inline bool EncodeJpegRows(const char* path, int width, int height, int quality,
    const std::function<void(int y, unsigned char* rgb)>& fill)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// A photo-like picture: smooth gradients, a few shapes and noise, all from a fixed seed.
inline QImage PhotoLikeImage(int width, int height, unsigned seed = 1)
{
    QImage image(width, height, QImage::Format_RGB888);
    unsigned state = seed;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) & 31) - 16;
            int r = x * 255 / width, g = y * 255 / height, b = (x + y) * 255 / (width + height);
            const int cx = x - width / 3, cy = y - height / 2;
            if (cx * cx + cy * cy < (height / 4) * (height / 4)) {
                r = 220;
                g = 180 - r / 4;
                b = 40;
            } else if (x > width * 3 / 5 && x < width * 4 / 5 && y > height / 5 && y < height * 3 / 5) {
                r = 30;
                g = 90;
                b = 200;
            }
            auto clamp = [](int v) { return static_cast<uchar>(v < 0 ? 0 : v > 255 ? 255
                                                                                   : v); };
            row[3 * x] = clamp(r + noise);
            row[3 * x + 1] = clamp(g + noise);
            row[3 * x + 2] = clamp(b + noise);
        }
    }
    return image;
}

// Offset of the first byte (precision) of the frame header, found by walking the marker
// segments from the start of the stream; -1 when there is none.
inline qsizetype FrameHeaderOffset(const QByteArray& jpeg)
{
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker >= 0xC0 && marker <= 0xC2)
            return i + 4;
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    return -1;
}

// Offset of the start-of-scan segment's marker, or -1.
inline qsizetype ScanHeaderOffset(const QByteArray& jpeg)
{
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        if (static_cast<unsigned char>(jpeg[i + 1]) == 0xDA)
            return i;
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    return -1;
}

// The same stream declaring another size in its frame header.
inline QByteArray WithDeclaredSize(QByteArray jpeg, int width, int height)
{
    const qsizetype at = FrameHeaderOffset(jpeg);
    jpeg[at + 1] = static_cast<char>(height >> 8);
    jpeg[at + 2] = static_cast<char>(height & 0xFF);
    jpeg[at + 3] = static_cast<char>(width >> 8);
    jpeg[at + 4] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// One TIFF IFD entry: tag, type, count and the four bytes of its value or offset.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value; // a SHORT sits in the first two bytes
};

// A TIFF block (as in an EXIF APP1 segment) of one IFD at offset 8 holding entries, with the given
// offset to the next IFD; big-endian ("MM") or little-endian ("II").
inline QByteArray TiffBlock(const std::vector<TiffEntry>& entries, bool bigEndian = false, quint32 nextIfd = 0)
{
    QByteArray out;
    auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            out.append(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    out.append(bigEndian ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(static_cast<quint32>(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        if (e.type == 3 && e.count == 1) {
            put(e.value, 2);
            put(0, 2);
        } else {
            put(e.value, 4);
        }
    }
    put(nextIfd, 4);
    return out;
}

constexpr quint16 kTagOrientation = 0x0112;
constexpr quint16 kTypeByte = 1;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeLong = 4;
constexpr quint16 kTypeSLong = 9;

// An orientation tag of one value of the given TIFF type (SHORT as the standard has it; some
// cameras write a LONG).
inline QByteArray OrientationTiff(int value, bool bigEndian = false, quint16 type = kTypeShort)
{
    return TiffBlock({{kTagOrientation, type, 1, static_cast<quint32>(value)}}, bigEndian);
}

// The JPEG with an APP1 segment "Exif\0\0" + tiff right after its start-of-image marker.
inline QByteArray WithExif(const QByteArray& jpeg, const QByteArray& tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xFF));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// A progressive stream with its last scan written again until it has scans scans in all.
inline QByteArray WithRepeatedLastScan(const QByteArray& progressive, int scans)
{
    const QByteArray sos("\xFF\xDA", 2);
    const qsizetype last = progressive.lastIndexOf(sos);
    const QByteArray scan = progressive.mid(last, progressive.size() - 2 - last);
    QByteArray out = progressive.left(progressive.size() - 2);
    for (qsizetype i = progressive.count(sos); i < scans; ++i)
        out += scan;
    return out + "\xFF\xD9";
}

} // namespace glimora_test
