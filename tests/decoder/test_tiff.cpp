// The TIFF adapter over files written by libtiff itself: 8 and 16 bits, RGB, grey, palette, CMYK
// with and without a profile, both kinds of alpha, strips and tiles, samples side by side or in
// planes, the compressions, the Orientation tag, rows as they come, and every message.

#include "decoder/Adapter.h"
#include "decoder/MemorySink.h"

#include "support/IccFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using decoder::Status;
using testing::MemorySink;

namespace {

// What to write, and the BGRA (or CMYK) bytes the adapter must give for it.
struct Kind {
    // With 8 rows a strip, 29 rows make three full strips and one of 5. Tiles of 16 make three
    // columns, the last 5 pixels wide, and two rows, the last 13 high. The members' order matters:
    // the designated initialisers in the table below have to follow it.
    int width = 37, height = 29; // odd sizes: partial strips and tiles at the edges
    int bits = 8;
    // The count includes the extra sample: RGB with alpha has 4.
    int samples = 3;
    int photometric = PHOTOMETRIC_RGB;
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    int rowsPerStrip = 8;
    int tile = 0; // tile side, 0: strips
    int extra = -1; // the extra sample's kind, -1: none
    int orientation = 0; // 0: no tag
    QByteArray icc{};
    bool smooth = false; // gentle gradients, for lossy coding
};

// A sample's 8-bit value; 16-bit samples hold it times 257 plus a little that rounding drops.
int Sample(const Kind& k, int x, int y, int c)
{
    // Keeping alpha at 128 or more matters for the associated kind: undoing the multiplication
    // magnifies its rounding error by 255 / alpha, here less than twice, so a colour comes back
    // within one level.
    if (k.extra >= 0 && c == k.samples - 1)
        return 128 + ((x * 5 + y * 3) & 127); // alpha from half to whole
    // The sum runs past 255 towards the lower right corner of a 64 x 48 picture and is held there;
    // wrapping round would make the hard edges that lossy coding blurs.
    if (k.smooth)
        return std::min(255, 40 + x * 2 + y * 3 + c * 30);
    // Wrapping makes neighbours, rows and channels differ, so a swapped or shifted sample shows
    // up. At x = 36, y = 28, c = 2 the sum is 736, which leaves 224.
    return (x * 7 + y * 13 + c * 60) & 0xFF;
}

// Times 257 puts the same byte into both halves of the 16-bit entry, so its high byte is the 8-bit
// colour. Index 1, channel 0 gives 111, stored as 0x6F6F.
std::uint16_t Palette(int index, int c) { return std::uint16_t(((index * (c + 3) * 37) & 0xFF) * 257); }

struct Written {
    QByteArray file;
    QByteArray expected; // width * height * 4 bytes
};

// The pixel the adapter should give for the sample values (v[0..samples)).
void Expect(const Kind& k, const int* v, bool cmykOut, unsigned char* out)
{
    int r = 0, g = 0, b = 0, a = 255;
    if (k.photometric == PHOTOMETRIC_SEPARATED) {
        if (cmykOut) {
            // CMYK pixels that go out with their profile keep the inks as stored, in the order C,
            // M, Y, K. The fourth byte is black here, not alpha.
            for (int c = 0; c < 4; ++c)
                out[c] = std::uint8_t(v[c]);
            return;
        }
        // Without a profile each colour is what its ink and the black let through, rounded down.
        // The first pixel has inks 0, 60, 120, 180: 75 is left after black, so red is 75, green 75
        // x 195 / 255 = 57 and blue 39. The rows allow no tolerance, so the rounding has to match
        // the adapter's.
        const int ink = 255 - v[3];
        r = ink * (255 - v[0]) / 255;
        g = ink * (255 - v[1]) / 255;
        b = ink * (255 - v[2]) / 255;
    } else if (k.photometric == PHOTOMETRIC_PALETTE) {
        r = Palette(v[0], 0) >> 8;
        g = Palette(v[0], 1) >> 8;
        b = Palette(v[0], 2) >> 8;
    } else if (k.photometric == PHOTOMETRIC_MINISBLACK) {
        r = g = b = v[0];
    } else {
        r = v[0];
        g = v[1];
        b = v[2];
    }
    // The value is the straight alpha and the colours above are not multiplied by it. Associated
    // alpha is thus expected to be undone by the adapter.
    if (k.extra >= 0)
        a = v[k.samples - 1];
    out[0] = std::uint8_t(b);
    out[1] = std::uint8_t(g);
    out[2] = std::uint8_t(r);
    out[3] = std::uint8_t(a);
}

Written Write(const Kind& k, const QString& path)
{
    Written w;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(k.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(k.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    // The quality is a setting of the JPEG codec, which libtiff knows after the compression has
    // been set; that call has to come first.
    if (k.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    if (k.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // libjpeg turns the RGB rows into YCbCr
    if (k.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (k.extra >= 0) {
        const std::uint16_t extra = std::uint16_t(k.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (k.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, k.orientation);
    if (!k.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(k.icc.size()), k.icc.constData());
    std::vector<std::uint16_t> map[3];
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < (1 << k.bits); ++i)
                map[c].push_back(Palette(i, c));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (k.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, k.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
    }

    // The whole picture in memory, planes or side by side, then cut into strips or tiles.
    const int planes = k.planar == PLANARCONFIG_SEPARATE ? k.samples : 1;
    const int perPixel = k.samples / planes;
    const int bytes = k.bits / 8;
    // The profile decides what the adapter hands on: CMYK as stored if there is one to describe
    // it, otherwise converted to BGRA.
    const bool cmykOut = k.photometric == PHOTOMETRIC_SEPARATED && !k.icc.isEmpty();
    std::vector<std::vector<unsigned char>> plane(
        std::size_t(planes), std::vector<unsigned char>(std::size_t(k.width) * k.height * perPixel * bytes));
    w.expected.resize(qsizetype(k.width) * k.height * 4);
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) {
            int v[8] = {};
            for (int c = 0; c < k.samples; ++c) {
                v[c] = k.photometric == PHOTOMETRIC_PALETTE ? (x + y * 3) & 0xFF : Sample(k, x, y, c);
                // For RGB side by side, the green of pixel (2, 1) is value (37 + 2) x 3 + 1 = 118
                // of the one plane. In separate planes it is value 39 of plane 1.
                const std::size_t at = (std::size_t(y) * k.width + x) * perPixel + (planes == 1 ? c : 0);
                unsigned char* p = &plane[std::size_t(planes == 1 ? 0 : c)][at * bytes];
                if (bytes == 2) {
                    // The 100 added is less than half of 257, so rounding to the nearest level
                    // drops it: 200 is stored as 51500, and 51500 / 257 is 200.4. At 255 the
                    // product is already 65535, and adding more would overflow.
                    const std::uint16_t wide = std::uint16_t(v[c] * 257 + (v[c] < 255 ? 100 : 0));
                    std::memcpy(p, &wide, 2);
                } else {
                    *p = std::uint8_t(v[c]);
                }
            }
            // Associated alpha is stored multiplied into the colours.
            if (k.extra == EXTRASAMPLE_ASSOCALPHA) {
                // This replaces the colours stored a moment ago and leaves v straight for Expect.
                // It writes single bytes into the first plane, so associated alpha needs 8 bits
                // and samples side by side. Adding 127 rounds: 200 at alpha 128 becomes 100.
                for (int c = 0; c + 1 < k.samples; ++c) {
                    const std::size_t at = (std::size_t(y) * k.width + x) * perPixel + c;
                    plane[0][at] = std::uint8_t((v[c] * v[k.samples - 1] + 127) / 255);
                }
            }
            Expect(k, v, cmykOut, reinterpret_cast<unsigned char*>(w.expected.data()) + (std::size_t(y) * k.width + x) * 4);
        }
    const std::size_t rowBytes = std::size_t(k.width) * perPixel * bytes;
    for (int p = 0; p < planes; ++p) {
        if (k.tile) {
            std::vector<unsigned char> tile(std::size_t(k.tile) * k.tile * perPixel * bytes);
            for (int ty = 0; ty < k.height; ty += k.tile)
                for (int tx = 0; tx < k.width; tx += k.tile) {
                    // The buffer is used again for the next tile. One at the right or lower edge
                    // is filled in part, and clearing keeps the last tile's pixels out of its
                    // rest.
                    std::fill(tile.begin(), tile.end(), 0);
                    // Rows in the tile are k.tile pixels apart, rows in the plane k.width. At tx =
                    // 32 just 37 - 32 = 5 pixels are copied, so the source is not read into its
                    // next row.
                    for (int r = 0; r < k.tile && ty + r < k.height; ++r)
                        std::memcpy(&tile[std::size_t(r) * k.tile * perPixel * bytes],
                            &plane[std::size_t(p)][std::size_t(ty + r) * rowBytes + std::size_t(tx) * perPixel * bytes],
                            std::size_t(std::min(k.tile, k.width - tx)) * perPixel * bytes);
                    TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p));
                }
        } else {
            // Rows are written in order and one plane after the other, because a compressed strip
            // cannot be entered in the middle.
            for (int y = 0; y < k.height; ++y)
                TIFFWriteScanline(tif, &plane[std::size_t(p)][std::size_t(y) * rowBytes], std::uint32_t(y),
                    std::uint16_t(p));
        }
    }
    // The directory reaches the file on closing, so the bytes may be read back only after this
    // call.
    TIFFClose(tif);
    // If the file cannot be opened the result stays empty, and the test that uses it checks for
    // that first.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        w.file = file.readAll();
    return w;
}

// A little-endian TIFF of one strip of 8-bit grey, its tags as given (tag, type, value).
QByteArray Handmade(std::uint32_t width, std::uint32_t height, int compression, int sampleFormat = 1,
    std::uint32_t stripOffset = 8)
{
    // Tags must stand in ascending order. Type 3 is a 16-bit value, 4 a 32-bit one. Rows per strip
    // equals the height, which makes one strip, and its length is given as 64 whatever the
    // picture's size: right for 8 x 8 and far too little for a huge one.
    const std::vector<std::array<std::uint32_t, 3>> tags = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
        {259, 3, std::uint32_t(compression)}, {262, 3, 1}, {273, 4, stripOffset}, {277, 3, 1}, {278, 4, height},
        {279, 4, 64}, {339, 3, std::uint32_t(sampleFormat)}};
    // The length is given so that the zero byte, the upper half of the number 42, is kept.
    QByteArray file("II*\0", 4);
    file += QByteArray(4, '\0');
    file += QByteArray(64, '\x40'); // the strip
    const std::uint32_t ifd = std::uint32_t(file.size());
    // The directory follows the 8 bytes of header and 64 of strip, so its offset is 72. It is
    // written back into the header's last four bytes, left zero above.
    qToLittleEndian<quint32>(ifd, file.data() + 4);
    QByteArray entry(2, '\0');
    qToLittleEndian<quint16>(quint16(tags.size()), entry.data());
    file += entry;
    for (const auto& [tag, type, value] : tags) {
        QByteArray e(12, '\0');
        qToLittleEndian<quint16>(quint16(tag), e.data());
        qToLittleEndian<quint16>(quint16(type), e.data() + 2);
        qToLittleEndian<quint32>(1, e.data() + 4);
        if (type == 3)
            qToLittleEndian<quint16>(quint16(value), e.data() + 8);
        else
            qToLittleEndian<quint32>(value, e.data() + 8);
        file += e;
    }
    // An offset of zero for the next directory ends the chain.
    file += QByteArray(4, '\0');
    return file;
}

QByteArray GreyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    const glimora_test::Lcms profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    // The profile holds its own copy of the curve once it is made, so the curve can be freed
    // before the profile is saved.
    cmsFreeToneCurve(curve);
    return glimora_test::SavedProfile(profile.handle);
}

decoder::Outcome Decode(const QByteArray& file, MemorySink& sink, std::uint64_t budget = std::uint64_t{1} << 30)
{
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.budget = budget;
    return decoder::DecodeTiff(input, sink);
}

} // namespace

// Files are made by Make as the data functions need them and read back into memory at once. The
// folder and the counter are shared by the tests; the decoder itself sees just the bytes.
class TestTiff : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before the other slots and their data functions, and runs none of them if
    // it fails, so Make can count on the folder.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void pictures_data();
    void pictures();
    void rowsAsTheyCome();
    void failures_data();
    void failures();

private:
    QTemporaryDir dir;
    int written = 0;
    // Counting up gives each file a name of its own, so no picture overwrites an earlier one. The
    // folder and its files go when the object does.
    Written Make(const Kind& kind) { return Write(kind, dir.filePath(QString::number(++written) + ".tif")); }
};

void TestTiff::pictures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<int>("tolerance"); // levels per channel

    // The layouts travel as plain ints, which QTest can store and print without a registered
    // meta-type.
    const int bgra = int(decoder::PixelLayout::Bgra), cmyk = int(decoder::PixelLayout::Cmyk);
    const QByteArray none, srgb = glimora_test::SrgbProfile(), cmykProfile = glimora_test::CmykProfile();
    // The expected pixels come from the same Kind as the file. The other columns are written out
    // by hand, because they are the adapter's decisions and not part of the picture.
    auto row = [&](const char* name, const Kind& k, int pixels, bool alpha, int orientation, const QByteArray& icc,
                   int tolerance) {
        const Written w = Make(k);
        QTest::newRow(name) << w.file << w.expected << pixels << alpha << orientation << icc << tolerance;
    };
    const int grey = PHOTOMETRIC_MINISBLACK, cmykInks = PHOTOMETRIC_SEPARATED;
    const int planes = PLANARCONFIG_SEPARATE, lzw = COMPRESSION_LZW, deflate = COMPRESSION_ADOBE_DEFLATE;
    const int unassociated = EXTRASAMPLE_UNASSALPHA, associated = EXTRASAMPLE_ASSOCALPHA;
    row("RGB", {}, bgra, false, 1, none, 0);
    row("RGB LZW, a row a strip, turned, profile",
        {.compression = lzw, .rowsPerStrip = 1, .orientation = ORIENTATION_BOTRIGHT, .icc = srgb}, bgra, false, 3, srgb,
        0);
    row("RGBA unassociated, Deflate", {.samples = 4, .compression = deflate, .extra = unassociated}, bgra, true, 1,
        none, 0);
    // One level is allowed because the stored product is rounded: 200 at alpha 128 is kept as 100,
    // and 100 x 255 / 128 is 199.
    row("RGBA associated", {.samples = 4, .compression = deflate, .extra = associated}, bgra, true, 1, none, 1);
    row("RGBA associated in tiles", {.samples = 4, .compression = deflate, .tile = 16, .extra = associated}, bgra,
        true, 1, none, 1);
    // Read in several calls of libtiff's reader, a part of a row of tiles last.
    row("RGBA unassociated in planes and tiles, turned",
        {.height = 70, .samples = 4, .planar = planes, .compression = deflate, .tile = 16, .extra = unassociated, .orientation = ORIENTATION_LEFTBOT},
        bgra, true, 8, none, 0);
    row("RGB 16 bits in planes and tiles", {.bits = 16, .planar = planes, .compression = deflate, .tile = 16}, bgra,
        false, 1, none, 0);
    row("RGBA 16 bits", {.bits = 16, .samples = 4, .extra = unassociated}, bgra, true, 1, none, 0);
    // Seventy rows in strips of three make 24 strips, the last with a single row.
    row("grey PackBits",
        {.height = 70, .samples = 1, .photometric = grey, .compression = COMPRESSION_PACKBITS, .rowsPerStrip = 3},
        bgra, false, 1, none, 0);
    // libtiff reduces 16-bit grey to its high byte, not to the nearest level.
    row("grey 16 bits", {.bits = 16, .samples = 1, .photometric = grey}, bgra, false, 1, none, 1);
    // A grey profile does not describe the BGRA pixels handed on.
    row("grey and alpha, grey profile",
        {.samples = 2, .photometric = grey, .extra = unassociated, .icc = GreyProfile()}, bgra, true, 1, none, 0);
    row("palette", {.samples = 1, .photometric = PHOTOMETRIC_PALETTE, .compression = lzw}, bgra, false, 1, none, 0);
    row("CMYK with its profile", {.samples = 4, .photometric = cmykInks, .icc = cmykProfile}, cmyk, false, 1,
        cmykProfile, 0);
    row("CMYK 16 bits in planes and tiles with its profile",
        {.bits = 16, .samples = 4, .photometric = cmykInks, .planar = planes, .tile = 16, .icc = cmykProfile}, cmyk,
        false, 1, cmykProfile, 0);
    // The same picture as the row above but for the profile: now the pixels come as BGRA and no
    // profile is handed on.
    row("CMYK 16 bits without a profile",
        {.bits = 16, .samples = 4, .photometric = cmykInks, .planar = planes, .tile = 16}, bgra, false, 1, none, 0);
    row("CMYK without a profile", {.samples = 4, .photometric = cmykInks, .compression = lzw}, bgra, false, 1, none,
        0);
    // JPEG strips must be a multiple of 8 rows high, or of 16 where the chroma is halved as in the
    // next row. Sixteen suits both, and 48 rows make three full strips. The tolerance of 8 levels
    // is for the lossy coding.
    row("RGB JPEG", {.width = 64, .height = 48, .compression = COMPRESSION_JPEG, .rowsPerStrip = 16, .smooth = true},
        bgra, false, 1, none, 8);
    row("YCbCr JPEG",
        {.width = 64,
            .height = 48,
            .photometric = PHOTOMETRIC_YCBCR,
            .compression = COMPRESSION_JPEG,
            .rowsPerStrip = 16,
            .smooth = true},
        bgra, false, 1, none, 8);
}

void TestTiff::pictures()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(int, pixels);
    QFETCH(bool, alpha);
    QFETCH(int, orientation);
    QFETCH(QByteArray, icc);
    QFETCH(int, tolerance);
    // An empty file means that writing or reading back failed; that is told apart here from a
    // fault in decoding.
    QVERIFY(!file.isEmpty());

    MemorySink sink;
    const decoder::Outcome outcome = Decode(file, sink);
    // The message is compared before the status, so a decode that fails prints its reason and not
    // just two numbers.
    QCOMPARE(QString::fromStdString(outcome.message), QString());
    QCOMPARE(int(outcome.status), int(Status::Ok));
    const decoder::Layout& layout = sink.Layout();
    QCOMPARE(int(layout.pixels), pixels);
    QCOMPARE(layout.alpha, alpha);
    QCOMPARE(layout.orientation, orientation);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(layout.icc.data()), qsizetype(layout.icc.size())), icc);
    QCOMPARE(layout.naturalWidth, layout.width);
    QCOMPARE(sink.rows, layout.height);
    // The loop below runs over the expected bytes, so the sizes must agree before the frame is
    // read with the same index.
    QCOMPARE(qsizetype(layout.width) * layout.height * 4, expected.size());

    // Every pixel, as stored: unturned whatever the orientation.
    const QImage image = sink.Frame();
    const auto* got = image.constBits();
    const auto* want = reinterpret_cast<const unsigned char*>(expected.constData());
    // A 32-bit image has no padding at the end of its rows, so one index runs through both
    // buffers; the message turns it back into a pixel and a byte.
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            QFAIL(qPrintable(QStringLiteral("pixel %1, %2, byte %3: got %4, want %5")
                                 .arg(i / 4 % layout.width)
                                 .arg(i / 4 / layout.width)
                                 .arg(i % 4)
                                 .arg(got[i])
                                 .arg(want[i])));
}

void TestTiff::rowsAsTheyCome()
{
    // Four rows a strip make 64 strips, so an adapter that reads in portions has plenty of chances
    // to report, and more than four reports are asked for.
    Kind k;
    k.width = 64;
    k.height = 256;
    k.rowsPerStrip = 4;
    // Colour and grey are both tried; the sample count is set anew each time because k is used
    // again.
    for (const int photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_MINISBLACK}) {
        k.photometric = photometric;
        k.samples = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        const QByteArray file = Make(k).file;
        MemorySink sink;
        QCOMPARE(int(Decode(file, sink).status), int(Status::Ok));
        QVERIFY2(sink.rowReports > 4, qPrintable(QString::number(sink.rowReports)));
        QCOMPARE(sink.rows, 256);

        MemorySink cancelled;
        // A cancel after the first row must stop the decode before row 256; how many rows the
        // current portion still adds is left open.
        cancelled.cancelAfterRows = 1;
        QCOMPARE(int(Decode(file, cancelled).status), int(Status::Cancelled));
        QVERIFY(cancelled.rows < 256);
    }
}

void TestTiff::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::uint64_t>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // the start of the message: libtiff's words may follow
    QTest::addColumn<bool>("began");

    const std::uint64_t plenty = std::uint64_t{1} << 30, fuzz = std::uint64_t{64} << 20;
    const int failed = int(Status::Failed), oom = int(Status::OutOfMemory);
    const QString truncated = "The TIFF file is truncated", damaged = "The TIFF file is damaged";
    const QString kind = "The TIFF file uses a kind of picture that cannot be shown";

    Kind k;
    k.compression = COMPRESSION_LZW;
    const QByteArray lzw = Make(k).file;
    QTest::newRow("empty") << QByteArray() << plenty << failed << truncated << false;
    // The header alone is sound, but its offset points to a directory behind the end.
    QTest::newRow("header only") << lzw.left(8) << plenty << failed << truncated << false;
    // libtiff writes the directory after the strips, so the missing 40 bytes come from the end of
    // the file and not from the pixels.
    QTest::newRow("directory cut off") << lzw.left(lzw.size() - 40) << plenty << failed << truncated << false;
    // The strip is said to start at 5000 in a file of 198 bytes. The directory is whole, so the
    // layout is known and the sink begins before the strip proves to be missing.
    QTest::newRow("strip past the end") << Handmade(8, 8, COMPRESSION_NONE, 1, 5000)
                                        << plenty << failed << truncated << true;
    QTest::newRow("not TIFF") << QByteArray("GIF89a") + QByteArray(100, 'x') << plenty << failed << damaged << false;
    // The header is good and points to byte 8, where the count reads 0xEEEE: 61166 entries in a
    // file of 108 bytes. It must be called damaged all the same, not truncated.
    QTest::newRow("directory of nonsense")
        << QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(100, '\xEE') << plenty << failed << damaged << false;
    // The strips start right behind the 8-byte header, so the loop spoils the compressed data and
    // leaves the directory readable; hence the sink begins.
    QByteArray garbled = lzw;
    for (int i = 8; i < 200; ++i)
        garbled[i] = char(0xFF ^ (i * 31));
    QTest::newRow("LZW data garbled") << garbled << plenty << failed << damaged << true;
    QTest::newRow("compression unknown") << Handmade(8, 8, 50123) << plenty << failed
                                         << "The TIFF file uses a compression that cannot be read" << false;
    QTest::newRow("floating point samples") << Handmade(8, 8, COMPRESSION_NONE, SAMPLEFORMAT_IEEEFP) << plenty
                                            << failed << kind << false;
    // The picture needs 37 x 29 x 4 = 4292 bytes, and the budget is 4291.
    QTest::newRow("over the budget") << lzw << std::uint64_t(37 * 29 * 4 - 1) << oom << QString() << false;
    // The picture would take 40000000000 bytes, more than 32 bits can count. The refusal has to
    // come from the size in the directory: the 64 bytes of strip would otherwise give some other
    // failure.
    QTest::newRow("absurd size") << Handmade(100000, 100000, COMPRESSION_ADOBE_DEFLATE) << fuzz << oom << QString()
                                 << false;
}

void TestTiff::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(std::uint64_t, budget);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, began);

    MemorySink sink;
    const decoder::Outcome outcome = Decode(file, sink, budget);
    QCOMPARE(int(outcome.status), status);
    const QString got = QString::fromStdString(outcome.message);
    // Either the message is exactly the expected words or a colon and a space follow them, so a
    // longer sentence that merely starts alike does not pass. An empty expectation means no
    // message at all.
    QVERIFY2(message.isEmpty() ? got.isEmpty() : got == message || got.startsWith(message + ": "), qPrintable(got));
    QCOMPARE(sink.began, began);
}

QTEST_APPLESS_MAIN(TestTiff)
#include "test_tiff.moc"
