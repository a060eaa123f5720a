// Windows bitmap decoding: the BMP Suite's good files against their reference renderings, damaged
// and hostile files, and small files built here for each message and each pixel layout.

#include "platform/picture/BitmapDecoder.h"
#include "platform/errors/ErrorReport.h"

#include "bitmap_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using fixture::MakeBitmap;
using fixture::Put16;
using fixture::Put32;
using platform::DecodeBitmap;

namespace {

// Root folder of the test files. The macro must expand to a plain string literal, because
// QStringLiteral works on literals only.
const QString TestData = QStringLiteral(GLIMORA_TESTDATA);

// Reads a whole file. A file that cannot be opened ends the program through qFatal instead of
// returning empty bytes, since empty input decodes without a message and would look like a
// success.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The message a decode fails with, or an empty string when it gives a picture.
QString DecodeMessage(const QByteArray& bytes, QImage* image = nullptr,
    std::int64_t maxPixels = platform::MaxBitmapPixels)
{
    // The image is assigned only after a successful decode, so on failure the caller's image keeps
    // its former content. Only platform::Exception becomes a message; an exception of another type
    // passes through and fails the test.
    try {
        const QImage decoded = DecodeBitmap(bytes, maxPixels);
        if (image)
            *image = decoded;
        return {};
    } catch (const platform::Exception& error) {
        return error.Message();
    }
}

// Packs colours as four-byte table entries in the order blue, green, red, zero: qRgb(1, 2, 3)
// becomes 03 02 01 00. The alpha of the QRgb is dropped.
QByteArray Palette(std::initializer_list<QRgb> colours)
{
    QByteArray bytes;
    for (QRgb c : colours) {
        const char entry[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), '\0'};
        bytes.append(entry, 4);
    }
    return bytes;
}

// Packs channel masks, four bytes each, in the order given; callers pass red, green, blue. The
// buffer gets its full size first because Put32 writes in place at an offset.
QByteArray Masks(std::initializer_list<std::uint32_t> masks)
{
    QByteArray bytes(int(masks.size()) * 4, '\0');
    int at = 0;
    for (std::uint32_t m : masks) {
        Put32(bytes, at, m);
        at += 4;
    }
    return bytes;
}

// A valid 2 x 2 24-bit bitmap: bottom row blue, white; top row red, green.
QByteArray Small24()
{
    // A row holds 2 x 3 = 6 bytes of colour and two of padding, since rows end on a four-byte
    // boundary. Samples are stored blue first, so FF0000 is blue and 0000FF is red.
    const QByteArray pixels = QByteArray::fromHex("FF0000"
                                                  "FFFFFF"
                                                  "0000" // bottom row: blue, white
                                                  "0000FF"
                                                  "00FF00"
                                                  "0000"); // top row: red, green
    // The arguments are width, height, bits per pixel, compression, the bytes between header and
    // pixels (colour table or masks), and the pixels. Compression 0 is uncompressed, 1 and 2 are
    // 8-bit and 4-bit run length, 3 is channel masks.
    return MakeBitmap(2, 2, 24, 0, {}, pixels);
}

// Lists a folder's bitmaps in name order. A missing folder gives an empty list, not an error, so
// callers check the count to keep a test from passing on no files.
QStringList Files(const QString& folder)
{
    QStringList paths;
    const QDir dir(TestData + QLatin1Char('/') + folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and the suffix _data, or once
// if there is none. Most cases go through DecodeMessage, so one comparison with the empty string
// covers success and one with a text covers failure; only the stream test calls its decoder
// directly.
class TestBitmapDecoder : public QObject {
    Q_OBJECT
private slots:
    void suiteMatchesReference_data();
    void suiteMatchesReference();
    void damagedFilesGiveMessageOrPicture_data();
    void damagedFilesGiveMessageOrPicture();
    void libjpegTurboBitmapsHaveTheirSize_data();
    void libjpegTurboBitmapsHaveTheirSize();
    void messages_data();
    void messages();
    void impossibleSizeFailsWithoutAllocating();
    void pixelLayouts_data();
    void pixelLayouts();
    void alphaMaskGivesTransparency();
    void paletteIndexBeyondTableIsBlack();
    void runLengthCodes();
    void emptyGivesNullImage();
    void streamFailureInEitherHalf_data();
    void streamFailureInEitherHalf();
};

// Pairs each bitmap with a reference PNG. Several files share one reference because they store the
// same picture in different ways, for example pal8, pal8rle and pal8topdown.
void TestBitmapDecoder::suiteMatchesReference_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("tolerance"); // per channel
    // Which rendering shows which file (the suite's html/bmpsuite.html).
    const QList<std::pair<const char*, const char*>> table = {
        {"pal1", "pal1"},
        {"pal1wb", "pal1"},
        {"pal1bg", "pal1bg"},
        {"pal4", "pal4"},
        {"pal4gs", "pal4gs"},
        {"pal4rle", "pal4"},
        {"pal8", "pal8"},
        {"pal8-0", "pal8"},
        {"pal8gs", "pal8gs"},
        {"pal8rle", "pal8"},
        {"pal8w126", "pal8w126"},
        {"pal8w125", "pal8w125"},
        {"pal8w124", "pal8w124"},
        {"pal8topdown", "pal8"},
        {"pal8nonsquare", "pal8nonsquare-e"},
        {"pal8os2", "pal8"},
        {"pal8v4", "pal8"},
        {"pal8v5", "pal8"},
        {"rgb16", "rgb16"},
        {"rgb16bfdef", "rgb16"},
        {"rgb16-565", "rgb16-565"},
        {"rgb16-565pal", "rgb16-565"},
        {"rgb24", "rgb24"},
        {"rgb24pal", "rgb24"},
        {"rgb32", "rgb24"},
        {"rgb32bfdef", "rgb24"},
        {"rgb32bf", "rgb24"},
    };
    // pal8v4 declares a calibrated colour space of sRGB's primaries with a plain gamma of 2.2: its
    // conversion to sRGB moves some colours a few levels off the reference, which ignores it.
    for (const auto& [file, reference] : table)
        QTest::newRow(file) << TestData + QStringLiteral("/bmpsuite/g/%1.bmp").arg(QLatin1String(file))
                            << TestData + QStringLiteral("/bmpsuite/html/%1.png").arg(QLatin1String(reference))
                            << (QLatin1String(file) == QLatin1String("pal8v4") ? 6 : 0);
    // Only the counts are compared: 27 rows against the files in the folder. A new file without a
    // row fails here, while a row whose file is gone ends the run in ReadFile.
    QCOMPARE(table.size(), Files(QStringLiteral("bmpsuite/g")).size()); // every good file is listed

    // Questionable files this decoder shows, alpha channels included; pixels skipped by
    // run-length codes take colour 0.
    const QList<std::pair<const char*, const char*>> questionable = {
        {"pal1p1", "pal1p1"},
        {"pal2", "pal2"},
        {"pal2color", "pal2color"},
        {"pal4rletrns", "pal4rletrns-0"},
        {"pal8rletrns", "pal8rletrns-0"},
        {"pal4rlecut", "pal4rlecut-0"},
        {"pal8rlecut", "pal8rlecut-0"},
        {"pal8offs", "pal8"},
        {"pal8oversizepal", "pal8"},
        {"pal8os2-sz", "pal8"},
        {"pal8os2-hs", "pal8"},
        {"pal8os2sp", "pal8"},
        {"pal8os2v2", "pal8"},
        {"pal8os2v2-16", "pal8"},
        {"pal8os2v2-sz", "pal8"},
        {"pal8os2v2-40sz", "pal8"},
        {"rgb16faketrns", "rgb16"},
        {"rgb16-231", "rgb16-231"},
        {"rgb16-3103", "rgb16-3103"},
        {"rgba16-4444", "rgba16-4444"},
        {"rgba16-5551", "rgba16-5551"},
        {"rgba16-1924", "rgba16-1924"},
        {"rgb24largepal", "rgb24"},
        {"rgb24prof", "rgb24"},
        {"rgb24lprof", "rgb24"},
        {"rgb32h52", "rgb24"},
        {"rgb32-xbgr", "rgb24"},
        {"rgb32fakealpha", "rgb24"},
        {"rgb32-7187", "rgb32-7187"},
        {"rgba32-1", "rgba32"},
        {"rgba32-2", "rgba32"},
        {"rgba32-1010102", "rgba32-1010102"},
        {"rgba32-81284", "rgba32-81284"},
        {"rgba32-61754", "rgba32-61754"},
        {"rgba32abf", "rgba32"},
        {"rgba32h56", "rgba32"},
    };
    // The "q/" prefix sets these rows apart from the good files in the test output. The tolerance
    // is 0, so each channel has to match exactly.
    for (const auto& [file, reference] : questionable)
        QTest::newRow(qPrintable(QStringLiteral("q/%1").arg(QLatin1String(file))))
            << TestData + QStringLiteral("/bmpsuite/q/%1.bmp").arg(QLatin1String(file))
            << TestData + QStringLiteral("/bmpsuite/html/%1.png").arg(QLatin1String(reference)) << 0;
    // Its 11-bit samples do not all round back to the 8-bit reference.
    QTest::newRow("q/rgb32-111110") << TestData + QStringLiteral("/bmpsuite/q/rgb32-111110.bmp")
                                    << TestData + QStringLiteral("/bmpsuite/html/rgb24.png") << 1;
}

// Decodes one file and compares it with its reference pixel by pixel, stopping at the first
// difference.
void TestBitmapDecoder::suiteMatchesReference()
{
    QFETCH(QString, file);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    QImage image;
    // Comparing the message with an empty string, rather than testing a flag, makes a failed
    // decode print its reason.
    QCOMPARE(DecodeMessage(ReadFile(file), &image), QString());
    // Premultiplied, so that the colour of a fully transparent pixel does not count.
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Without this check a reference that did not load would match a null decoded image: both have
    // size 0 x 0, and the loop would compare nothing.
    QVERIFY(!expected.isNull());
    QCOMPARE(image.size(), expected.size());
    // Both images must be in the same format before their raw values are compared. A transparent
    // red 00FF0000 and a transparent black 00000000 both turn into 00000000 here.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb got = image.pixel(x, y);
            const QRgb want = expected.pixel(x, y);
            // The tolerance applies to each channel separately, alpha included. With 0 the values
            // must be equal; with 6, a red of 100 accepts 94 to 106.
            if (std::abs(qRed(got) - qRed(want)) > tolerance || std::abs(qGreen(got) - qGreen(want)) > tolerance || std::abs(qBlue(got) - qBlue(want)) > tolerance || std::abs(qAlpha(got) - qAlpha(want)) > tolerance)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, reference %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got, 8, 16)
                                     .arg(want, 8, 16)));
        }
    }
}

void TestBitmapDecoder::damagedFilesGiveMessageOrPicture_data()
{
    // Each row is a whole folder, so the first file that breaks the rule ends the check for that
    // folder.
    QTest::addColumn<QString>("folder");
    QTest::newRow("questionable") << QStringLiteral("bmpsuite/q");
    QTest::newRow("bad") << QStringLiteral("bmpsuite/b");
    QTest::newRow("related formats") << QStringLiteral("bmpsuite/x");
    QTest::newRow("fuzzed") << QStringLiteral("bmp-bad/afl-bmp");
    QTest::newRow("palette overflow") << QStringLiteral("bmp-bad/bugs");
}

// Damaged files have no fixed expected result. The rule is that each gives either a picture or one
// of the known messages, and nothing else.
void TestBitmapDecoder::damagedFilesGiveMessageOrPicture()
{
    QFETCH(QString, folder);
    const QStringList files = Files(folder);
    // An empty list would skip the loop and pass without decoding anything.
    QVERIFY(!files.isEmpty());
    const QStringList messages = {QStringLiteral("Bitmap image is not valid"), QStringLiteral("Stream read error"),
        QStringLiteral("Out of memory")};
    for (const QString& file : files) {
        // Declared inside the loop so that each file starts with a null image; a picture left from
        // an earlier file could otherwise hide a decode that gave neither picture nor message.
        QImage image;
        const QString message = DecodeMessage(ReadFile(file), &image);
        if (message.isEmpty())
            QVERIFY2(!image.isNull(), qPrintable(file));
        else
            QVERIFY2(messages.contains(message), qPrintable(file + QStringLiteral(": ") + message));
    }
}

void TestBitmapDecoder::libjpegTurboBitmapsHaveTheirSize_data()
{
    // The file names below are plain char literals; Qt Test stores them as QString, which matches
    // this column type.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("8-bit palette") << "testimg.bmp" << QSize(227, 149);
    QTest::newRow("24-bit") << "shira_bird8.bmp" << QSize(192, 144);
    QTest::newRow("odd width") << "vgl_6434_0018a.bmp" << QSize(119, 96);
    QTest::newRow("grey content") << "vgl_6548_0026a.bmp" << QSize(128, 95);
}

// Checks that real photographs decode and have the right dimensions. Their colours are not
// compared.
void TestBitmapDecoder::libjpegTurboBitmapsHaveTheirSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QImage image;
    QCOMPARE(DecodeMessage(ReadFile(TestData + QStringLiteral("/jpeg/") + file), &image), QString());
    QCOMPARE(image.size(), size);
}

// Each row damages one thing in an otherwise sound file, so that the message can be traced to that
// one cause.
void TestBitmapDecoder::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // This text stands for headers that contradict themselves or ask for something unsupported;
    // the read error stands for a file that ends before what its headers promise.
    const QString notValid = QStringLiteral("Bitmap image is not valid");
    const QString readError = QStringLiteral("Stream read error");
    const QByteArray good = Small24();

    QTest::newRow("not BM") << QByteArray("PK").append(good.mid(2)) << notValid;
    // These 13 bytes are shorter than the 14-byte file header, yet the result is "not valid": the
    // signature is judged before the rest of the header is required. A cut file that does start
    // with BM gives a read error instead.
    QTest::newRow("text file") << QByteArray("hello, world\n") << notValid;
    QByteArray planes = good;
    // Offset 26 is the plane count: 14 bytes of file header plus 12 into the info header. The
    // format demands 1.
    Put16(planes, 26, 2);
    QTest::newRow("two planes") << planes << notValid;
    // One byte cannot hold the two-byte signature, so this is a short read and not a wrong
    // signature.
    QTest::newRow("one byte") << good.left(1) << readError;
    QTest::newRow("cut in file header") << good.left(10) << readError;
    QTest::newRow("cut in info header") << good.left(30) << readError;
    // The trailing 40 and 2 are the info header size and the number of colours in the table.
    const QByteArray paletted = MakeBitmap(1, 1, 8, 0, Palette({qRgb(1, 2, 3), qRgb(4, 5, 6)}), QByteArray(4, '\0'),
        40, 2);
    // Leaves 5 of the 8 bytes of the two-entry table.
    QTest::newRow("cut in colour table") << paletted.left(14 + 40 + 5) << readError;
    const QByteArray masked = MakeBitmap(1, 1, 16, 3, Masks({0xF800, 0x07E0, 0x001F}), QByteArray(4, '\0'));
    // Leaves 6 of the 12 mask bytes, so the cut falls within the green mask.
    QTest::newRow("cut in colour masks") << masked.left(14 + 40 + 6) << readError;
    // The last four bytes are two of padding and two of the green pixel, so real colour data is
    // missing. Losing only the padding of the last row is accepted; pixelLayouts_data has that
    // case.
    QTest::newRow("cut in pixels") << good.left(good.size() - 4) << readError;
    QByteArray offset = good;
    // Offset 10 of the file header says where the pixels start; 1 << 30 lies far behind the end of
    // this small file.
    Put32(offset, 10, 1u << 30);
    QTest::newRow("pixels beyond the end") << offset << readError;
    QByteArray inside = good;
    // 20 points into the info header. That contradicts the headers themselves, hence "not valid"
    // rather than a read error.
    Put32(inside, 10, 20);
    QTest::newRow("pixels inside the headers") << inside << notValid;
    QByteArray header = good;
    // Offset 14 is the size of the info header, which also tells its version; 66 is not one the
    // decoder accepts.
    Put32(header, 14, 66);
    QTest::newRow("unknown header size") << header << notValid;
    QTest::newRow("zero width") << MakeBitmap(0, 2, 24, 0, {}, QByteArray(8, '\0')) << notValid;
    QTest::newRow("negative width") << MakeBitmap(-2, 2, 24, 0, {}, QByteArray(16, '\0')) << notValid;
    QTest::newRow("zero height") << MakeBitmap(2, 0, 24, 0, {}, {}) << notValid;
    // A negative height means rows stored from the top, so its sign has to be removed. This value
    // has no positive counterpart in a 32-bit int and must be refused before it is negated.
    QTest::newRow("most negative height") << MakeBitmap(1, int(0x80000000u), 24, 0, {}, QByteArray(4, '\0'))
                                          << notValid;
    QTest::newRow("12 bits per pixel") << MakeBitmap(1, 1, 12, 0, {}, QByteArray(4, '\0')) << notValid;
    QTest::newRow("64 bits per pixel") << MakeBitmap(1, 1, 64, 0, {}, QByteArray(8, '\0')) << notValid;
    // Compression 1 is run length for 8-bit pixels only, so it does not fit a depth of 4.
    QTest::newRow("8-bit run length at 4 bits") << MakeBitmap(1, 1, 4, 1, Palette({0}), QByteArray(2, '\0'))
                                                << notValid;
    // Run-length data is defined from the bottom row upwards, which rules out a negative height.
    QTest::newRow("top-down run length") << MakeBitmap(1, -1, 8, 1, Palette({0}), QByteArray(2, '\0')) << notValid;
    QTest::newRow("masks at 24 bits") << MakeBitmap(1, 1, 24, 3, Masks({0xFF0000, 0xFF00, 0xFF}),
        QByteArray(4, '\0'))
                                      << notValid;
    // 0xF00F has two separate groups of set bits, while a channel mask must be one unbroken run.
    QTest::newRow("scattered mask bits") << MakeBitmap(1, 1, 16, 3, Masks({0xF00F, 0x07E0, 0x001F}),
        QByteArray(4, '\0'))
                                         << notValid;
    QTest::newRow("embedded JPEG") << MakeBitmap(1, 1, 0, 4, {}, QByteArray(4, '\0')) << notValid;
    // About 1.04 million million pixels, with only four bytes of data. The answer is "Out of
    // memory" and not a read error, which shows that the pixel limit is tested before the file
    // length.
    QTest::newRow("too many pixels") << MakeBitmap(16770592, 61727, 24, 0, {}, QByteArray(4, '\0'))
                                     << QStringLiteral("Out of memory");
}

void TestBitmapDecoder::messages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QCOMPARE(DecodeMessage(bytes), message);
}

// Covers the order of the size checks: first the pixel limit, then whether the file can hold the
// pixels it declares. The last case passes the limit with 16384 x 16384 pixels but would need 1
// GiB of data and has 16 bytes.
void TestBitmapDecoder::impossibleSizeFailsWithoutAllocating()
{
    // 16770592 x 61727 at 24 bits in 120 bytes.
    QCOMPARE(DecodeMessage(ReadFile(TestData + QStringLiteral("/bmp-bad/afl-bmp/id000118.bmp"))),
        QStringLiteral("Out of memory"));
    // A run-length file of a few bytes may declare any size: the limit is checked first.
    const QByteArray huge = MakeBitmap(127, 2097216, 4, 2, QByteArray(64, '\0'), QByteArray::fromHex("0001"));
    // 127 x 2097216 is about 266 million pixels against a limit of 1048576. Run-length data has no
    // fixed length to compare with the file, so the limit is what stops this one.
    QCOMPARE(DecodeMessage(huge, nullptr, std::int64_t{1} << 20), QStringLiteral("Out of memory"));
    // The limit is inclusive: the bitmap has 2 x 2 = 4 pixels, so a limit of 4 passes and the
    // limit of 3 on the next line fails.
    QCOMPARE(DecodeMessage(Small24(), nullptr, 4), QString());
    QCOMPARE(DecodeMessage(Small24(), nullptr, 3), QStringLiteral("Out of memory"));
    // Within the limit but far beyond what the file holds: refused before the image is made.
    QCOMPARE(DecodeMessage(MakeBitmap(16384, 16384, 32, 0, {}, QByteArray(16, '\0'))),
        QStringLiteral("Stream read error"));
}

void TestBitmapDecoder::pixelLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QRgb>>("pixels"); // row by row from the top

    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    QTest::newRow("24-bit bottom-up") << Small24() << QList<QRgb>{red, green, blue, white};
    // The negative height stores the top row first, so the two rows swap places compared with
    // Small24 while the picture stays the same.
    QTest::newRow("24-bit top-down")
        << MakeBitmap(2, -2, 24, 0, {}, QByteArray::fromHex("0000FF00FF000000"
                                                            "FF0000FFFFFF0000"))
        << QList<QRgb>{red, green, blue, white};
    // The second stored row has 3 bytes where padding would make it 4. The first stored row is the
    // bottom one, which is why blue comes last in the expected list.
    QTest::newRow("24-bit last row unpadded")
        << MakeBitmap(1, 2, 24, 0, {}, QByteArray::fromHex("FF000000"
                                                           "0000FF"))
        << QList<QRgb>{red, blue};
    // The leftmost pixel is the highest bit: A0 is 1010 0000, so the first three indices are 1, 0,
    // 1.
    QTest::newRow("1-bit")
        << MakeBitmap(3, 1, 1, 0, Palette({red, blue}), QByteArray::fromHex("A0000000")) << QList<QRgb>{blue, red, blue};
    // 1B is 00 01 10 11 in pairs of bits, which gives the indices 0, 1, 2, 3.
    QTest::newRow("2-bit")
        << MakeBitmap(4, 1, 2, 0, Palette({red, green, blue, white}), QByteArray::fromHex("1B000000"))
        << QList<QRgb>{red, green, blue, white};
    // The table declares 3 colours instead of the 16 that 4 bits can address. The nibbles of 21 00
    // give the indices 2, 1, 0, high nibble first.
    QTest::newRow("4-bit, short table")
        << MakeBitmap(3, 1, 4, 0, Palette({red, green, blue}), QByteArray::fromHex("2100"
                                                                                   "0000"),
               40, 3)
        << QList<QRgb>{blue, green, red};
    // Pixels are little-endian: 007C is 0x7C00, the top five of 15 bits, which is full red. A full
    // sample of 31 has to become 255.
    QTest::newRow("16-bit 5-5-5")
        << MakeBitmap(3, 1, 16, 0, {}, QByteArray::fromHex("007C"
                                                           "E003"
                                                           "1F00"
                                                           "0000"))
        << QList<QRgb>{red, green, blue};
    // The third pixel is 0x0010, a blue of 16 out of 31. Scaled to 8 bits that is 16 x 255 / 31 =
    // 131.6, rounded to 132, so a plain shift giving 128 would fail.
    QTest::newRow("16-bit 5-6-5 masks")
        << MakeBitmap(3, 1, 16, 3, Masks({0xF800, 0x07E0, 0x001F}), QByteArray::fromHex("00F8"
                                                                                        "E007"
                                                                                        "1000"
                                                                                        "0000"))
        << QList<QRgb>{red, green, qRgb(0, 0, 132)};
    // The second pixel has 0x80 in its fourth byte. Without an alpha mask that byte means nothing,
    // and the pixel must come out opaque.
    QTest::newRow("32-bit default ignores the spare byte")
        << MakeBitmap(2, 1, 32, 0, {}, QByteArray::fromHex("0000FF00"
                                                           "FF000080"))
        << QList<QRgb>{red, blue};
    // Red sits in the lowest byte and blue in the highest, so the decoder has to follow the masks
    // and cannot assume the usual byte order.
    QTest::newRow("32-bit masks in an unusual order")
        << MakeBitmap(2, 1, 32, 3, Masks({0x000000FF, 0x0000FF00, 0xFF000000}),
               QByteArray::fromHex("FF000000"
                                   "000000FF"))
        << QList<QRgb>{red, blue};

    // OS/2 1.x: 16-bit sizes and three-byte colour table entries.
    QByteArray core(14 + 12, '\0');
    core[0] = 'B';
    core[1] = 'M';
    // The pixels start after 14 bytes of file header, 12 of info header and a table of two
    // three-byte entries. This header has no colour count, so only this offset shows that the
    // table is shorter than 256 entries.
    Put32(core, 10, 14 + 12 + 6);
    Put32(core, 14, 12);
    // Width 2, height 1, one plane and 8 bits per pixel, each as a 16-bit field.
    Put16(core, 18, 2);
    Put16(core, 20, 1);
    Put16(core, 22, 1);
    Put16(core, 24, 8);
    // The table is red, then blue, stored blue first. The pixel bytes 01 00 pick blue, then red;
    // the last two bytes are padding.
    core += QByteArray::fromHex("0000FF"
                                "FF0000")
        + QByteArray::fromHex("01000000");
    QTest::newRow("OS/2 1.x") << core << QList<QRgb>{blue, red};
}

void TestBitmapDecoder::pixelLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QRgb>, pixels);
    QImage image;
    QCOMPARE(DecodeMessage(bytes, &image), QString());
    // Checked before the loop so that a picture of the wrong size cannot lead to reads outside the
    // image.
    QCOMPARE(qsizetype(image.width()) * image.height(), pixels.size());
    QVERIFY(!image.hasAlphaChannel());
    // Index i is column i % width of row i / width. The values are compared as hexadecimal text so
    // that a failure shows readable colours; the alpha byte takes part, so each pixel must also be
    // opaque.
    for (int i = 0; i < pixels.size(); ++i)
        QCOMPARE(QString::number(image.pixel(i % image.width(), i / image.width()), 16),
            QString::number(pixels[i], 16));
}

void TestBitmapDecoder::alphaMaskGivesTransparency()
{
    // A 108-byte header carries its masks, the alpha mask included.
    QByteArray bytes = MakeBitmap(2, 1, 32, 3, {}, QByteArray::fromHex("0000FF80"
                                                                       "FF000000"),
        108);
    // The masks lie at offset 54, which is 14 bytes of file header plus 40, inside the 108-byte
    // header: red, green, blue, then alpha at 66.
    Put32(bytes, 54, 0x00FF0000);
    Put32(bytes, 58, 0x0000FF00);
    Put32(bytes, 62, 0x000000FF);
    Put32(bytes, 66, 0xFF000000);
    QImage image;
    QCOMPARE(DecodeMessage(bytes, &image), QString());
    QVERIFY(image.hasAlphaChannel());
    // The bytes 00 00 FF 80 are 0x80FF0000 when read little-endian: alpha 128 and full red.
    QCOMPARE(image.pixel(0, 0), qRgba(255, 0, 0, 128));
    // The blue survives an alpha of 0, so the decoded image holds straight colours and not
    // premultiplied ones.
    QCOMPARE(image.pixel(1, 0), qRgba(0, 0, 255, 0));
}

void TestBitmapDecoder::paletteIndexBeyondTableIsBlack()
{
    // The indices are 01, FF and 02, followed by one byte of padding. The table has two entries,
    // so 2 is the first index beyond it and 255 the last possible one.
    const QByteArray bytes = MakeBitmap(3, 1, 8, 0, Palette({qRgb(10, 20, 30), qRgb(40, 50, 60)}), QByteArray::fromHex("01FF0200"), 40, 2);
    QImage image;
    QCOMPARE(DecodeMessage(bytes, &image), QString());
    QCOMPARE(image.pixel(0, 0), qRgb(40, 50, 60));
    QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(2, 0), qRgb(0, 0, 0));
}

void TestBitmapDecoder::runLengthCodes()
{
    // Colour 0 is a dark grey and not black, so that pixels filled with table entry 0 can be told
    // from memory that was merely cleared.
    const QRgb c0 = qRgb(9, 9, 9), c1 = qRgb(255, 0, 0), c2 = qRgb(0, 0, 255);
    const QByteArray palette = Palette({c0, c1, c2});
    // 4 x 3, 8-bit: bottom row a run of 1s clipped at the edge, then a move up and right,
    // a literal of three pixels padded to a word, the end of the bitmap; the middle row is skipped.
    const QByteArray rle8 = QByteArray::fromHex("0601"
                                                "0000"
                                                "00020101"
                                                "0003020100"
                                                "00"
                                                "0001");
    QImage image;
    QCOMPARE(DecodeMessage(MakeBitmap(4, 3, 8, 1, palette, rle8, 40, 3), &image), QString());
    // Listed from the top row. 06 01 fills the bottom row and drops two pixels; 00 02 01 01 moves
    // from the start of the middle row to column 1 of the top row; the literal then writes 2, 1,
    // 0. Pixels passed over take colour 0.
    const QList<QRgb> expected8 = {c0, c2, c1, c0, c0, c0, c0, c0, c1, c1, c1, c1};
    for (int i = 0; i < expected8.size(); ++i)
        QCOMPARE(image.pixel(i % 4, i / 4), expected8[i]);

    // 4-bit: a run alternates the two nibbles; a literal of three pixels is padded to a word.
    const QByteArray rle4 = QByteArray::fromHex("0312"
                                                "0000"
                                                "0003"
                                                "2120"
                                                "0001");
    QCOMPARE(DecodeMessage(MakeBitmap(3, 2, 4, 2, palette, rle4, 40, 3), &image), QString());
    // 03 12 writes 1, 2, 1 into the bottom row. The literal 21 20 supplies 2, 1, 2 for the top
    // row, and its fourth nibble is ignored.
    const QList<QRgb> expected4 = {c2, c1, c2, c1, c2, c1};
    for (int i = 0; i < expected4.size(); ++i)
        QCOMPARE(image.pixel(i % 3, i / 3), expected4[i]);

    // Codes that run out mid-way keep what was decoded.
    QCOMPARE(DecodeMessage(MakeBitmap(4, 2, 8, 1, palette, QByteArray::fromHex("0201"
                                                                               "0005"
                                                                               "02"),
                               40, 3),
                 &image),
        QString());
    // In the bottom row the run wrote two 1s and the cut literal delivered one of its five pixels;
    // the last column stays at colour 0. Unlike uncompressed pixels, run-length data that ends
    // early is no error.
    QCOMPARE(image.pixel(1, 1), c1);
    QCOMPARE(image.pixel(2, 1), c2);
    QCOMPARE(image.pixel(3, 1), c0);
}

void TestBitmapDecoder::emptyGivesNullImage()
{
    // Starts as a real 1 x 1 image, so that a null result must come from the decode. Empty input
    // is not an error, although a single byte is.
    QImage image(1, 1, QImage::Format_RGB32);
    QCOMPARE(DecodeMessage(QByteArray(), &image), QString());
    QVERIFY(image.isNull());
}

void TestBitmapDecoder::streamFailureInEitherHalf_data()
{
    QTest::addColumn<bool>("inSecondHalf");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("message");
    // A read that returns 0 bytes counts as the end of the file, whereas an exception thrown by
    // the reader must arrive with its own message unchanged.
    QTest::newRow("file ends in the first half") << false << false << "Stream read error";
    QTest::newRow("file ends in the second half") << true << false << "Stream read error";
    QTest::newRow("read fails in the first half") << false << true << "Cannot open file a.bmp";
    QTest::newRow("read fails in the second half") << true << true << "Cannot open file a.bmp";
}

// A big bitmap is read in two halves at once: a file that ends or fails to read in either of
// them gives the same message as a plain read would.
void TestBitmapDecoder::streamFailureInEitherHalf()
{
    QFETCH(bool, inSecondHalf);
    QFETCH(bool, throws);
    QFETCH(QString, message);
    // A row of 1401 x 3 = 4203 bytes is padded to 4204, so the pixels take 4,204,000 bytes.
    const QByteArray file = MakeBitmap(1401, 1000, 24, 0, {}, QByteArray(4204 * 1000, '\x33'));
    // 60000 lies well inside the first half and behind the 1024 bytes handed over below, so it has
    // to be fetched through readAt. The other position is 10000 bytes before the end.
    const qint64 failAt = inSecondHalf ? file.size() - 10000 : 60000;
    // Reads size bytes from an absolute offset and changes no captured variable, so the two halves
    // can call it at the same time in either order.
    const platform::ReadAt readAt = [&](char* into, qsizetype size, qint64 offset) -> qsizetype {
        // True for the read whose range, offset up to but not including offset + size, contains
        // the failing byte. The failure therefore does not depend on how the decoder splits its
        // reads.
        if (offset <= failAt && failAt < offset + size) {
            if (throws)
                throw platform::Exception(QStringLiteral("Cannot open file a.bmp"));
            return 0;
        }
        // Near the end fewer bytes are left than asked for, and the shorter count is returned. The
        // offset must not lie behind the end, or the count would be negative.
        const qsizetype got = std::min<qsizetype>(size, file.size() - offset);
        std::memcpy(into, file.constData() + offset, std::size_t(got));
        return got;
    };
    QString thrown;
    try {
        // Gets the start of the file, the full size and the reader. The returned picture is
        // dropped because only the failure matters; if nothing is thrown, the text stays empty and
        // the comparison fails.
        platform::DecodeBitmapStream(file.left(1024), file.size(), readAt);
    } catch (const platform::Exception& error) {
        thrown = error.Message();
    }
    QCOMPARE(thrown, message);
}

// QImage needs no GUI application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestBitmapDecoder)
#include "test_bitmap_decoder.moc"
