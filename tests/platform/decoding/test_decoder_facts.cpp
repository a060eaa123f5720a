// The facts of a picture (the properties window's), read by the real decoder program from files
// made here: EXIF written by libexif's writer, profiles by Little CMS.

#include "platform/decoding/DecoderClient.h"

#include "../../support/ExifWrite.h"
#include "../../support/JpegEncode.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <lcms2.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

using platform::decoding::DecodeError;
using platform::decoding::DecoderClient;
using platform::decoding::FactsResult;
using protocol::Format;

// Builds pictures with known metadata and checks that the facts the decoder sends back match what
// was put in. Jpeg, Png and Webp encode a small image and splice a colour profile and an EXIF
// block into it in the container's own framing; HostileTiff and TruncatedTiff supply broken blocks
// instead. The facts test writes such bytes to a file, asks for them through FactsNow and flattens
// the answer with Fields, so one string comparison covers the EXIF values. FactsResult reaches the
// test in a QVariant, which is why it is declared as a metatype here and registered before the
// first request.
Q_DECLARE_METATYPE(platform::decoding::FactsResult)

namespace {

const QString kDecoder = QStringLiteral(GLIMORA_DECODER);

// TIFF blocks that point everywhere but at their data.
QByteArray HostileTiff()
{
    // Each entry is a tag, a type, a count and a value or offset. The last one is chosen for its
    // size: 0x20000000 rationals of 8 bytes are 2^32 bytes, which becomes 0 in 32-bit arithmetic
    // and would slip past a bounds check done that way. Offset 8 is the first directory, right
    // after the 8-byte TIFF header.
    return glimora_test::TiffBlock({
                                       {0x010F, 2, 0xFFFFFFF0u, 0x7FFFFFF0u}, // Make: a huge count far beyond the block
                                       {0x0110, 2, 40, 0xFFFFFF00u}, // Model: beyond the block
                                       {0x8769, glimora_test::kTypeLong, 1, 0xFFFFFF00u}, // the EXIF IFD: beyond the block
                                       {0x8825, glimora_test::kTypeLong, 1, 8}, // the GPS IFD: IFD0 again, a loop
                                       {0x829A, 5, 0x20000000u, 12}, // ExposureTime: rationals overlapping the header
                                   },
        false, 8); // the next IFD: itself
}

// A valid little-endian header leads to a directory that announces 65535 entries of 12 bytes, but
// the block ends 4 bytes into the first. The length is given because the literal contains zero
// bytes.
QByteArray TruncatedTiff() { return QByteArray("II*\0\x08\0\0\0\xFF\xFF\x0F\x01\x02\0", 14); }

// Starts from Little CMS's sRGB profile and replaces its description, the text the tests expect to
// read back.
QByteArray Profile(const char* description)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    // cmsWriteTag keeps its own copy of the text, so it can be freed before the profile is saved.
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // With no buffer this call only works out the size; the second call fills the array made to
    // fit.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray Segment(char marker, const QByteArray& payload)
{
    // A JPEG segment's length counts its own two bytes but not the marker, high byte first: 300
    // bytes of payload give 302, written as 01 2E. The field has 16 bits, so a payload can have at
    // most 65533 bytes.
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xFF) + payload;
}

QByteArray Jpeg(const QByteArray& exif = {}, const QByteArray& icc = {})
{
    const QByteArray plain = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(64, 48), 90);
    QByteArray segments;
    // The EXIF block must already begin with "Exif" and two zero bytes, because nothing is added
    // here.
    if (!exif.isEmpty())
        segments += Segment('\xE1', exif);
    // The 14 bytes ahead of the profile are its identifier with a closing zero and then "part 1 of
    // 1", so the profile has to fit into a single segment.
    if (!icc.isEmpty())
        segments += Segment('\xE2', QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc);
    // The first two bytes are the start-of-image marker, which must stay in front; the segments go
    // directly behind it.
    return plain.left(2) + segments + plain.mid(2);
}

QByteArray Chunk(const char* type, const QByteArray& body)
{
    QByteArray chunk;
    // The length is big-endian and counts the body alone, not the type or the checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((body.size() >> shift) & 0xFF);
    const QByteArray typed = QByteArray(type, 4) + body;
    // PNG's checksum covers the type and the body but not the length, so the two are joined first.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    chunk += typed;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((crc >> shift) & 0xFF);
    return chunk;
}

// A PNG of 30 x 20 with the chunks given after its header.
QByteArray Png(const QByteArray& chunks)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(&buffer, "PNG");
    const qsizetype afterHeader = 8 + 25; // the signature, IHDR's 13 bytes and its frame
    // Directly behind the header the chunks come before the image data, where PNG requires iCCP to
    // be.
    return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

QByteArray Iccp(const QByteArray& icc)
{
    QByteArray packed(qsizetype(compressBound(uLong(icc.size()))), '\0');
    // On entry size is the room available, on return the bytes used; the array is then cut to
    // that, or unused zeros would end up in the chunk.
    uLongf size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(icc.constData()),
        uLong(icc.size()));
    packed.truncate(qsizetype(size));
    // The six bytes in front are the profile's name, its closing zero and compression method 0,
    // which is zlib's.
    return Chunk("iCCP", QByteArray("test\0\0", 6) + packed);
}

QByteArray Little32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

QByteArray RiffChunk(const char* type, const QByteArray& body)
{
    // RIFF chunks are padded to an even length, but the size field leaves the padding out: a
    // 5-byte body is recorded as 5 and takes 6 bytes after the 8-byte head.
    return QByteArray(type, 4) + Little32(quint32(body.size())) + body + (body.size() % 2 ? QByteArray(1, '\0') : "");
}

// An extended WebP of 30 x 20 (VP8X) with the profile and the EXIF block given as its chunks.
QByteArray Webp(const QByteArray& icc, const QByteArray& exif)
{
    QImage image(30, 20, QImage::Format_RGBA8888);
    image.fill(Qt::darkCyan);
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(image.constBits(), 30, 20, int(image.bytesPerLine()), &encoded);
    // The array copies the bytes, so libwebp's buffer can be released on the next line.
    const QByteArray simple(reinterpret_cast<const char*>(encoded), qsizetype(size));
    WebPFree(encoded);
    // The two flags announce a profile and an EXIF block; three reserved zero bytes follow.
    QByteArray extended = QByteArray(1, char(0x20 | 0x08)) + QByteArray(3, '\0');
    // The canvas sides are stored less one in 24 bits, low byte first, so 30 x 20 becomes 1D 00 00
    // and 13 00 00.
    extended += Little32(30 - 1).left(3) + Little32(20 - 1).left(3);
    // Skipping 12 bytes drops the simple file's own RIFF head and "WEBP", leaving its image chunk.
    // The profile must come before the image and the EXIF block after it.
    const QByteArray body
        = "WEBP" + RiffChunk("VP8X", extended) + RiffChunk("ICCP", icc) + simple.mid(12) + RiffChunk("EXIF", exif);
    return "RIFF" + Little32(quint32(body.size())) + body;
}

std::optional<FactsResult> FactsNow(DecoderClient& client, const QString& path, Format format)
{
    // The spy is connected before the request, and its list is checked again after a timed-out
    // wait, so an answer that comes early is not lost.
    QSignalSpy found(&client, &DecoderClient::FactsFound);
    const int request = client.Facts(QFile::encodeName(path), format);
    if (!found.wait(60000) && found.isEmpty())
        return std::nullopt;
    if (found.first().at(0).toInt() != request)
        return std::nullopt;
    return found.first().at(1).value<FactsResult>();
}

QString Fraction(const protocol::Rational& value)
{
    // A zero denominator stands for a value that was not found and gives an empty string.
    // Fractions are not reduced, so 28/10 stays as written.
    return value.denominator ? QStringLiteral("%1/%2").arg(value.numerator).arg(value.denominator) : QString();
}

QString Place(const protocol::Facts& facts)
{
    return facts.located ? QStringLiteral("%1 %2").arg(facts.latitude, 0, 'f', 6).arg(facts.longitude, 0, 'f', 6)
                         : QString();
}

// Every EXIF field of the answer, in one line.
QString Fields(const protocol::Facts& facts)
{
    // A missing value leaves its place empty, so nine fields always give eight bars and a value in
    // the wrong place shows up in the comparison.
    return QStringList{QString::fromUtf8(facts.taken), QString::fromUtf8(facts.make), QString::fromUtf8(facts.model),
        QString::fromUtf8(facts.lens), Fraction(facts.exposure), Fraction(facts.fNumber),
        facts.iso ? QString::number(facts.iso) : QString(), Fraction(facts.focalLength), Place(facts)}
        .join(u'|');
}

// These must agree with what CameraExif writes; a change there needs the same change here.
const QString kCameraFields = QStringLiteral(
    "2024:05:17 14:03:22|Glimora Optics|GX-1 Mark II|50mm F1.8|1/250|28/10|400|50/1|48.858367 -2.294500");
const QString kNoFields = QStringLiteral("||||||||");

} // namespace

class TestDecoderFacts : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<platform::decoding::FactsResult>();
        QVERIFY(folder_.isValid());
    }

    // What each file's bytes say, sizes upright; hostile EXIF blocks give no field and no fault.
    void facts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Format>("named");
        QTest::addColumn<QString>("format");
        // Pictures carrying the camera's EXIF are expected turned: the 64 x 48 JPEG as 48 x 64,
        // the 30 x 20 PNG and WebP as 20 x 30. With a broken block the stored sides stay.
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QString>("profile"); // empty: untagged
        QTest::addColumn<QString>("fields");
        const QByteArray icc = Profile("Glimora Test RGB");
        const QByteArray exif = glimora_test::CameraExif();
        QTest::newRow("JPEG, a camera's") << Jpeg(exif, icc) << Format::Jpeg << "JPEG" << QSize(48, 64)
                                          << "Glimora Test RGB" << kCameraFields;
        QTest::newRow("JPEG, nothing more") << Jpeg() << Format::Jpeg << "JPEG" << QSize(64, 48) << "" << kNoFields;
        // mid(6) drops "Exif" and its two zeros, since the PNG chunk starts directly with the TIFF
        // header.
        QTest::newRow("PNG with eXIf and iCCP")
            << Png(Iccp(icc) + Chunk("eXIf", exif.mid(6))) << Format::Png << "PNG" << QSize(20, 30)
            << "Glimora Test RGB" << kCameraFields;
        QTest::newRow("WebP with EXIF and ICCP") << Webp(icc, exif.mid(6)) << Format::Webp << "WebP" << QSize(20, 30)
                                                 << "Glimora Test RGB" << kCameraFields;
        QTest::newRow("PNG named JPEG") << Png({}) << Format::Jpeg << "PNG" << QSize(30, 20) << "" << kNoFields;
        QTest::newRow("JPEG, hostile EXIF") << Jpeg(QByteArray("Exif\0\0", 6) + HostileTiff()) << Format::Jpeg << "JPEG"
                                            << QSize(64, 48) << "" << kNoFields;
        QTest::newRow("JPEG, cut EXIF") << Jpeg(QByteArray("Exif\0\0", 6) + TruncatedTiff()) << Format::Jpeg << "JPEG"
                                        << QSize(64, 48) << "" << kNoFields;
        // A hundred equal bytes are no zlib stream, so the profile cannot be unpacked and the
        // picture counts as untagged.
        QTest::newRow("PNG, hostile eXIf and iCCP")
            << Png(Chunk("iCCP", QByteArray("x\0\0", 3) + QByteArray(100, '\x78')) + Chunk("eXIf", HostileTiff()))
            << Format::Png << "PNG" << QSize(30, 20) << "" << kNoFields;
        // A JPEG profile is not compressed, so these 300 bytes do arrive: the picture counts as
        // tagged, but with no description to show.
        QTest::newRow("JPEG, profile not one") << Jpeg({}, QByteArray(300, '\x7F')) << Format::Jpeg << "JPEG"
                                               << QSize(64, 48) << "(no description)" << kNoFields;
    }
    void facts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Format, named);
        QFETCH(QString, format);
        QFETCH(QSize, pixels);
        QFETCH(QString, profile);
        QFETCH(QString, fields);
        // The row's name becomes the file name, without an extension, so the format can come only
        // from the request and the bytes.
        const QString path = folder_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing writes out what QFile still buffers, before another process reads the file.
        file.close();
        DecoderClient client(kDecoder);
        const auto result = FactsNow(client, path, named);
        QVERIFY(result);
        QCOMPARE(result->error, DecodeError::None);
        const protocol::Facts& facts = result->facts;
        QCOMPARE(QString::fromUtf8(facts.format), format);
        QCOMPARE(QSize(facts.width, facts.height), pixels);
        // Three cases are kept apart: untagged gives an empty string, a tag without a readable
        // description a fixed text, and otherwise the description itself.
        const QString described = !facts.tagged ? QString()
            : facts.profile[0]                  ? QString::fromUtf8(facts.profile)
                                                : QStringLiteral("(no description)");
        QCOMPARE(described, profile);
        QCOMPARE(Fields(facts), fields);
    }

    // A request for facts that cannot be answered says why, and the client answers the next.
    void failures()
    {
        DecoderClient client(kDecoder);
        const auto missing = FactsNow(client, QStringLiteral("/nonexistent/a.jpg"), Format::Jpeg);
        QVERIFY(missing);
        QCOMPARE(missing->error, DecodeError::CannotOpen);
        const QString empty = folder_.filePath(QStringLiteral("empty.jpg"));
        // Opening for writing creates the file, and the temporary object closes it at the end of
        // the statement, leaving it with no bytes.
        QFile(empty).open(QIODevice::WriteOnly);
        const auto nothing = FactsNow(client, empty, Format::Jpeg);
        QVERIFY(nothing);
        QCOMPARE(nothing->error, DecodeError::Picture);
        QCOMPARE(nothing->message, QStringLiteral("The file is empty"));
        const QString jpeg = folder_.filePath(QStringLiteral("plain.jpg"));
        QFile file(jpeg);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Jpeg()) > 0);
        file.close();
        // The same client is asked again after two failures, and the width of 64 shows that it
        // answers for the new file.
        const auto next = FactsNow(client, jpeg, Format::Jpeg);
        QVERIFY(next);
        QCOMPARE(next->error, DecodeError::None);
        QCOMPARE(next->facts.width, 64);
    }
};

QTEST_GUILESS_MAIN(TestDecoderFacts)
#include "test_decoder_facts.moc"
