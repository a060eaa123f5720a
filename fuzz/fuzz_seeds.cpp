// Writes seed files that carry colour profiles into a folder: JPEGs with Display P3, Adobe RGB
// and ProPhoto profiles (one in many small chunks, out of order), bitmaps with an embedded
// profile and a calibrated colour space, and files whose profiles declare tables they do not hold.

#include "../tests/support/IccFixture.h"

#include <QFile>
#include <QString>

#include <algorithm>

namespace {

void Write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        qFatal("usage: fuzz_seeds FOLDER");
    using namespace glimora_test;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QImage patches = Patches({qRgb(189, 35, 35), qRgb(40, 160, 60), qRgb(30, 60, 200)});
    Write(folder, "p3.jpg", EncodeJpegWithProfile(patches, DisplayP3Profile(), 75));
    Write(folder, "adobe.jpg", EncodeJpegWithProfile(patches, AdobeRgbProfile(), 75));
    std::vector<QByteArray> chunks = IccSegments(ProPhotoProfile(), 64);
    std::reverse(chunks.begin(), chunks.end());
    Write(folder, "prophoto-chunks.jpg", WithSegments(EncodeJpegWithProfile(patches, {}, 75), chunks));
    Write(folder, "p3.bmp", BitmapV5(patches, kBitmapEmbedded, DisplayP3Profile()));
    const double endpoints[9] = {0.4361, 0.2225, 0.0139, 0.3851, 0.7169, 0.0971, 0.1431, 0.0606, 0.7141};
    const double gammas[3] = {2.2, 2.2, 2.2};
    Write(folder, "calibrated.bmp", BitmapV5(patches, 0, {}, endpoints, gammas));
    Write(folder, "lut16-table-missing.jpg", EncodeJpegWithProfile(patches, Lut16BombProfile(), 75));
    Write(folder, "lut8-table-missing.jpg", EncodeJpegWithProfile(patches, Lut8BombProfile(), 75));
    Write(folder, "lutatob-table-missing.jpg", EncodeJpegWithProfile(patches, LutAtoBBombProfile(), 75));
    Write(folder, "curve-too-long.jpg", EncodeJpegWithProfile(patches, CurveBombProfile(), 75));
    Write(folder, "float-table-missing.jpg", EncodeJpegWithProfile(patches, FloatTableBombProfile(), 75));
    Write(folder, "lut16-table-missing.bmp", BitmapV5(patches, kBitmapEmbedded, Lut16BombProfile()));
    return 0;
}
