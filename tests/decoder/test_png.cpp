// The PNG adapter over files made by libspng's own encoder: every depth and colour type with
// its transparency, interlaced or not, the colour description and the EXIF orientation handed
// on, rows as they complete, and the messages and budget refusals of bad files.

#include "MemorySink.h"
#include "PngFixture.h"
#include "support/IccFixture.h"

#include <QTest>

#include <spng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using decoder::Status;
using glimora_test::Encode;
using glimora_test::Expected;
using glimora_test::Png;

// The file's bytes are lent to the adapter, so the array has to outlive the call; a temporary from
// Encode lives just long enough. The default budget is 1 GiB, far above what the pictures that
// rely on it need: the largest of them, 64 x 400, takes 102400 bytes as 32-bit pixels.
decoder::Outcome Decode(const QByteArray& file, testing::MemorySink& sink, std::uint64_t budget = std::uint64_t{1} << 30)
{
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.budget = budget;
    return decoder::DecodePng(input, sink);
}

// The sRGB value Little CMS makes of a pixel under the profile the adapter handed on.
QRgb ThroughProfile(const std::vector<unsigned char>& icc, QRgb pixel)
{
    const glimora_test::Lcms from(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
    const glimora_test::Lcms to(cmsCreate_sRGBProfile());
    // A profile that Little CMS cannot open gives 0, far from the colours the caller compares
    // with, so the row fails there instead of passing a null handle on to the transform.
    if (!from.handle)
        return 0;
    // A QRgb is 0xAARRGGBB, which lies in memory as B, G, R, A on a little-endian machine, so its
    // address can be passed as one BGRA pixel.
    const cmsHTRANSFORM transform = cmsCreateTransform(from.handle, TYPE_BGRA_8, to.handle, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    QRgb out = 0;
    cmsDoTransform(transform, &pixel, &out, 1);
    cmsDeleteTransform(transform);
    // Without its copy-alpha flag Little CMS leaves the alpha byte of the output as it was, here
    // 0, so it is set to opaque by hand.
    return out | 0xFF000000;
}

// The limit is inclusive and holds for each colour channel on its own: with 2 levels, 186 and 188
// match, 185 and 188 do not. Alpha is left out.
bool Near(QRgb a, QRgb b, int levels)
{
    return std::abs(qRed(a) - qRed(b)) <= levels && std::abs(qGreen(a) - qGreen(b)) <= levels
        && std::abs(qBlue(a) - qBlue(b)) <= levels;
}

// sRGB's encoding of a linear value.
int SrgbLevel(double linear)
{
    // The curve is a straight line near black and a power above it. For the linear value 0.502
    // (128 of 255) the power branch gives 0.737, which is level 188.
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return int(std::lround(v * 255));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: the register starts as all ones, takes
// the low bit of each byte first and is inverted at the end.
std::uint32_t Crc(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte above 127 would be widened with ones
        // and spoil the upper 24 bits of the register.
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The file with its header's width and height replaced (and its checksum made right).
QByteArray WithSize(QByteArray file, std::uint32_t width, std::uint32_t height)
{
    // The signature takes 8 bytes and the header chunk's length and type 4 each, so the width
    // starts at byte 16 and the height at 20. Both are big-endian: i = 0 writes the top byte.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = char(width >> (24 - 8 * i));
        file[20 + i] = char(height >> (24 - 8 * i));
    }
    // A chunk's checksum covers its type and data but not its length: 4 + 13 bytes from offset 12.
    // It is stored right behind them, at 12 + 17 = 29. With it made right, a decoder gets past the
    // checksum and has to judge the size itself.
    const std::uint32_t crc = Crc(file.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        file[29 + i] = char(crc >> (24 - 8 * i));
    return file;
}

// Builds the 26 bytes of an EXIF block that starts straight at the TIFF header. The orientation
// goes into the low byte of the entry's value, and values outside 1 to 8 are let through for the
// test of bad ones.
QByteArray ExifWithOrientation(int orientation)
{
    // Little-endian TIFF header, IFD0 with one entry: Orientation, SHORT, 1.
    const char bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation), 0, 0, 0, 0, 0, 0, 0};
    // The length has to be given: the block holds zero bytes, and a QByteArray made from the
    // pointer alone would end at the first of them, after three bytes.
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

// QTest keeps its columns as QVariants, so both types must be known to the meta-type system before
// addColumn and QFETCH use them. The macro belongs at global scope, outside the namespace above.
Q_DECLARE_METATYPE(glimora_test::Png)
Q_DECLARE_METATYPE(decoder::Status)

class TestPng : public QObject {
    Q_OBJECT

private slots:
    // A row holds just the description of a picture. The test makes both the file and the expected
    // pixels from it, so a new case needs one line here and no stored data.
    void pixels_data()
    {
        QTest::addColumn<Png>("png");
        // Size, depth, colour type; palette entries, those with an alpha, a tRNS value, interlace.
        const auto png = [](int w, int h, int depth, int colour, int entries = 0, int transparent = 0, bool trns = false,
                             bool interlace = false) {
            Png p;
            p.width = w;
            p.height = h;
            p.depth = depth;
            p.colour = colour;
            p.entries = entries;
            p.transparent = transparent;
            p.trns = trns;
            p.interlace = interlace;
            return p;
        };
        QTest::newRow("RGB 8") << png(7, 5, 8, SPNG_COLOR_TYPE_TRUECOLOR);
        QTest::newRow("RGB 16, to 8") << png(5, 4, 16, SPNG_COLOR_TYPE_TRUECOLOR);
        QTest::newRow("RGBA 8") << png(6, 3, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        QTest::newRow("RGBA 16, to 8") << png(5, 4, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        // Thirteen pixels of one bit fill one byte and five bits of the next; the three bits left
        // over must not show up as pixels, and the next row starts on a new byte.
        QTest::newRow("grey 1, width not a byte") << png(13, 3, 1, SPNG_COLOR_TYPE_GRAYSCALE);
        QTest::newRow("grey 2") << png(6, 3, 2, SPNG_COLOR_TYPE_GRAYSCALE);
        QTest::newRow("grey 4") << png(5, 5, 4, SPNG_COLOR_TYPE_GRAYSCALE);
        QTest::newRow("grey 16") << png(4, 4, 16, SPNG_COLOR_TYPE_GRAYSCALE);
        QTest::newRow("grey + alpha 8") << png(5, 3, 8, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA);
        QTest::newRow("grey + alpha 16") << png(5, 3, 16, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA);
        QTest::newRow("palette 1") << png(11, 3, 1, SPNG_COLOR_TYPE_INDEXED, 2);
        // Sixteen entries but alpha for the first three: a tRNS chunk may be shorter than the
        // palette, and the entries it does not reach are opaque.
        QTest::newRow("palette 4, tRNS for the first entries") << png(9, 4, 4, SPNG_COLOR_TYPE_INDEXED, 16, 3);
        QTest::newRow("palette 8") << png(40, 6, 8, SPNG_COLOR_TYPE_INDEXED, 200);
        QTest::newRow("grey 8, tRNS value") << png(6, 4, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, true);
        QTest::newRow("grey 16, tRNS value") << png(6, 4, 16, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, true);
        QTest::newRow("RGB 8, tRNS colour") << png(6, 4, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, true);
        QTest::newRow("interlaced RGBA 8") << png(13, 11, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, false, true);
        QTest::newRow("interlaced palette 2") << png(10, 9, 2, SPNG_COLOR_TYPE_INDEXED, 4, 1, false, true);
        // With a single row, the interlace passes 3, 5 and 7 are empty, since they start at rows
        // 4, 2 and 1. The nine pixels come from passes 1, 2, 4 and 6.
        QTest::newRow("interlaced, one row") << png(9, 1, 16, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, false, true);
        // The counterpart: with a single column, passes 2, 4 and 6 are empty, as they start at
        // columns 4, 2 and 1.
        QTest::newRow("interlaced, one column") << png(1, 9, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, false, true);
    }
    void pixels()
    {
        QFETCH(Png, png);
        testing::MemorySink sink;
        const decoder::Outcome outcome = Decode(Encode(png), sink);
        QCOMPARE(outcome.status, Status::Ok);
        QCOMPARE(sink.Layout().width, png.width);
        QCOMPARE(sink.Layout().height, png.height);
        QCOMPARE(sink.Layout().naturalWidth, png.width);
        QCOMPARE(sink.Layout().orientation, 1);
        QVERIFY(sink.Layout().icc.empty());
        // Alpha is expected when the colour type has a channel for it or when transparency comes
        // from tRNS, as palette alphas or as one transparent value. A palette without such entries
        // counts as opaque.
        const bool alpha = png.colour == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || png.colour == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
            || png.transparent > 0 || png.trns;
        QCOMPARE(sink.Layout().alpha, alpha);
        QCOMPARE(sink.Frames(), std::size_t(1));
        QCOMPARE(sink.rows, png.height);
        QCOMPARE(sink.Frame(), Expected(png));
    }

    // The colour description handed on: iCCP's profile as it is, none for sRGB (whatever else
    // the file says), a made profile for gAMA and cHRM alone.
    void colour_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("icc"); // the profile expected as it is; empty: see below
        QTest::addColumn<QRgb>("stored"); // a stored colour
        QTest::addColumn<QRgb>("srgb"); // what it shows as, through the handed profile (0: no profile)

        const QByteArray p3 = glimora_test::DisplayP3Profile();
        // The callback gets the encoder's context and adds the colour chunks to a 2 x 2 picture.
        // Encode returns finished bytes, so the references the callbacks below capture need to
        // live no longer than this function.
        const auto file = [](std::function<void(spng_ctx*)> chunks) {
            Png png;
            png.width = png.height = 2;
            png.chunks = std::move(chunks);
            return Encode(png);
        };
        const auto iccp = [p3](spng_ctx* c) {
            spng_iccp profile{};
            std::strcpy(profile.profile_name, "Display P3");
            profile.profile_len = std::size_t(p3.size());
            profile.profile = const_cast<char*>(p3.constData());
            spng_set_iccp(c, &profile);
        };
        // The chromaticities of sRGB's red and green swapped: stored red shows as green.
        spng_chrm swapped{0.3127, 0.3290, 0.30, 0.60, 0.64, 0.33, 0.15, 0.06};
        QTest::newRow("iCCP") << file(iccp) << p3 << QRgb(0) << QRgb(0);
        // A gamma of 1.0 would describe quite different colours, so the row shows that the
        // embedded profile wins and arrives byte for byte.
        QTest::newRow("iCCP before gAMA") << file([&](spng_ctx* c) { iccp(c); spng_set_gama(c, 1.0); }) << p3 << QRgb(0) << QRgb(0);
        QTest::newRow("sRGB with gAMA and cHRM") << file([&](spng_ctx* c) {
            spng_set_srgb(c, 0);
            spng_set_gama(c, 1.0);
            spng_set_chrm(c, &swapped);
        }) << QByteArray()
                                                 << QRgb(0) << QRgb(0);
        // With gamma 1 the stored 128 is itself the light value, 128 / 255 = 0.502, which sRGB
        // writes as 188.
        const int linearHalf = SrgbLevel(128 / 255.0);
        QTest::newRow("gAMA 1: linear") << file([](spng_ctx* c) { spng_set_gama(c, 1.0); }) << QByteArray()
                                        << qRgb(128, 128, 128) << qRgb(linearHalf, linearHalf, linearHalf);
        // gAMA holds the exponent used to encode, so decoding raises to its inverse: 0.502 to the
        // power 3.33 is 0.1005, which sRGB writes as 89.
        const int darker = SrgbLevel(std::pow(128 / 255.0, 1 / 0.3));
        QTest::newRow("gAMA 0.3") << file([](spng_ctx* c) { spng_set_gama(c, 0.3); }) << QByteArray()
                                  << qRgb(128, 128, 128) << qRgb(darker, darker, darker);
        // Full red is used because 0 and 1 stay where they are under a power curve: the result
        // depends on the primaries and not on the gamma.
        QTest::newRow("cHRM, swapped primaries, with gAMA") << file([&](spng_ctx* c) {
            spng_set_gama(c, 1 / 2.2);
            spng_set_chrm(c, &swapped);
        }) << QByteArray() << qRgb(255, 0, 0)
                                                            << qRgb(0, 255, 0);
        // A level in the middle brings the curve in: 200 comes back as 200 if the made profile has
        // sRGB's curve, while a linear one would show it as about 229.
        QTest::newRow("cHRM alone: sRGB's curve") << file([&](spng_ctx* c) { spng_set_chrm(c, &swapped); }) << QByteArray()
                                                  << qRgb(0, 200, 0) << qRgb(200, 0, 0);
    }
    void colour()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, icc);
        QFETCH(QRgb, stored);
        QFETCH(QRgb, srgb);
        testing::MemorySink sink;
        QCOMPARE(Decode(file, sink).status, Status::Ok);
        const std::vector<unsigned char>& handed = sink.Layout().icc;
        // Three kinds of row: a given profile must arrive unchanged; an srgb of 0 means that no
        // profile may be handed on; otherwise the profile is judged by the colour it produces.
        // Zero can serve as the mark because qRgb sets alpha to 255, so even black is not 0.
        if (!icc.isEmpty()) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(handed.data()), qsizetype(handed.size())), icc);
        } else if (srgb == 0) {
            QVERIFY(handed.empty());
        } else {
            QVERIFY(!handed.empty());
            const QRgb shown = ThroughProfile(handed, stored);
            QVERIFY2(Near(shown, srgb, 2), qPrintable(QString::number(shown, 16) + " against " + QString::number(srgb, 16)));
        }
    }

    void orientation_data()
    {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<int>("orientation");
        QTest::newRow("6") << ExifWithOrientation(6) << 6;
        QTest::newRow("3") << ExifWithOrientation(3) << 3;
        QTest::newRow("out of range") << ExifWithOrientation(9) << 1;
        QTest::newRow("no EXIF") << QByteArray() << 1;
    }
    // The picture is 3 x 2, not square, so an adapter that turned the pixels itself would change
    // its shape as well as their order.
    void orientation()
    {
        QFETCH(QByteArray, exif);
        QFETCH(int, orientation);
        Png png;
        png.width = 3;
        png.height = 2;
        if (!exif.isEmpty())
            png.chunks = [exif](spng_ctx* c) {
                spng_exif chunk{std::size_t(exif.size()), const_cast<char*>(exif.constData())};
                spng_set_exif(c, &chunk);
            };
        testing::MemorySink sink;
        QCOMPARE(Decode(Encode(png), sink).status, Status::Ok);
        QCOMPARE(sink.Layout().orientation, orientation);
        QCOMPARE(sink.Frame(), Expected(png)); // the pixels as stored, unturned
    }

    // Rows reach the sink as they complete, interlaced ones only in the last pass; a cancel
    // stops the decode.
    void rows_data()
    {
        QTest::addColumn<bool>("interlace");
        QTest::newRow("plain") << false;
        QTest::newRow("interlaced") << true;
    }
    void rows()
    {
        QFETCH(bool, interlace);
        Png png;
        png.width = 64;
        png.height = 400;
        png.interlace = interlace;
        const QByteArray file = Encode(png);
        testing::MemorySink whole;
        QCOMPARE(Decode(file, whole).status, Status::Ok);
        QCOMPARE(whole.rows, png.height);
        // At least 10 reports for 400 rows means 40 rows a report on average at most; an adapter
        // that handed over the whole picture at its end would fail here.
        QVERIFY2(whole.rowReports >= 10, qPrintable(QString::number(whole.rowReports)));

        testing::MemorySink cancelling;
        cancelling.cancelAfterRows = 100;
        QCOMPARE(Decode(file, cancelling).status, Status::Cancelled);
        // The adapter may finish the rows it has in hand before it sees the cancel, so more than
        // 100 rows are fine, but not all 400.
        QVERIFY(cancelling.rows >= 100 && cancelling.rows < png.height);
        // The rows reported are the file's.
        const QImage expected = Expected(png);
        const QImage got = cancelling.Frame();
        // The comparison stops at the last reported row, since what lies below it in the frame was
        // not delivered.
        for (int y = 0; y < cancelling.rows; ++y)
            QVERIFY(std::memcmp(got.constScanLine(y), expected.constScanLine(y), std::size_t(png.width) * 4) == 0);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message"); // how the message starts
        QTest::addColumn<bool>("began");

        Png plain;
        plain.width = 300;
        plain.height = 200;
        const QByteArray good = Encode(plain);
        const std::uint64_t big = std::uint64_t{1} << 30;
        QTest::newRow("cut in the pixels") << good.left(good.size() / 2) << qulonglong(big) << Status::Failed
                                           << "The PNG file is truncated" << false;
        // Twenty bytes end just behind the width: 8 of signature, 8 of chunk length and type, 4 of
        // width.
        QTest::newRow("cut in the header") << good.left(20) << qulonglong(big) << Status::Failed << "The PNG file is truncated" << false;
        // An IEND chunk is 12 bytes: length, type and checksum, without data. Every pixel comes
        // before it, so its loss is no failure.
        QTest::newRow("no IEND") << good.left(good.size() - 12) << qulonglong(big) << Status::Ok << QString() << true;
        QByteArray signature = good;
        signature[1] = 'Q';
        QTest::newRow("not a PNG signature") << signature << qulonglong(big) << Status::Failed << "The PNG file is damaged: " << false;
        QByteArray header = good;
        // Byte 18 is the third of the width: 300 is 0x0000012C, and the flip makes it 0x412C, or
        // 16684. That size would still fit the budget, so it is the stale checksum that has to
        // stop the decode.
        header[18] = char(header[18] ^ 0x40); // the width, under the checksum
        QTest::newRow("header checksum") << header << qulonglong(big) << Status::Failed << "The PNG file is damaged: " << false;
        QByteArray pixels = good;
        pixels[pixels.size() / 2] = char(pixels[pixels.size() / 2] ^ 0x55);
        QTest::newRow("pixels checksum") << pixels << qulonglong(big) << Status::Failed << "The PNG file is damaged: " << true;
        // The greatest sides PNG allows need just under 2^64 bytes at four a pixel. Worked out in
        // 32 bits the product would wrap to 4 and pass the budget.
        QTest::newRow("absurd size") << WithSize(good, 0x7FFFFFFF, 0x7FFFFFFF) << qulonglong(big) << Status::OutOfMemory << QString() << false;
        QTest::newRow("zero width") << WithSize(good, 0, 200) << qulonglong(big) << Status::Failed << "The PNG file is damaged: " << false;
        // A compressed picture of 256 megabytes in a small file.
        Png bomb;
        // As 32-bit pixels the picture takes 8000 x 8000 x 4 = 256000000 bytes, against a budget
        // of 67108864; the small file gives no hint of it.
        bomb.width = 8000;
        bomb.height = 8000;
        bomb.depth = 1;
        bomb.colour = SPNG_COLOR_TYPE_GRAYSCALE;
        const QByteArray bombFile = Encode(bomb);
        QVERIFY(bombFile.size() < 4 << 20);
        QTest::newRow("bomb over the budget") << bombFile << qulonglong(64 << 20) << Status::OutOfMemory << QString() << false;
        // The picture takes 300 x 200 x 4 = 240000 bytes. This row and the next pin the limit
        // down: 239999 is refused, exactly 240000 is enough.
        QTest::newRow("budget one byte short") << good << qulonglong(300 * 200 * 4 - 1) << Status::OutOfMemory << QString() << false;
        QTest::newRow("budget exact") << good << qulonglong(300 * 200 * 4) << Status::Ok << QString() << true;
    }
    void failures()
    {
        QFETCH(QByteArray, file);
        QFETCH(qulonglong, budget);
        QFETCH(Status, status);
        QFETCH(QString, message);
        QFETCH(bool, began);
        testing::MemorySink sink(budget);
        const decoder::Outcome outcome = Decode(file, sink, budget);
        QCOMPARE(outcome.status, status);
        QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
        // Each text starts with the empty string, so the check above proves nothing for rows
        // without a message; they must have none at all.
        if (message.isEmpty())
            QVERIFY(outcome.message.empty());
        QCOMPARE(sink.began, began);
    }
};

QTEST_APPLESS_MAIN(TestPng)
#include "test_png.moc"
