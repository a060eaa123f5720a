// The HEIF adapter over files made here with libheif's own encoders: x265 for HEIC, aom for
// AVIF, with transforms (irot, imir), colour descriptions (nclx, ICC), alpha and 10 bits.

#include "decoder/MemorySink.h"
#include "decoder/FormatFixture.h"
#include "support/IccFixture.h"

#include <QFile>
#include <QTest>

#include <libheif/heif.h>

#include <cstring>

using decoder::Status;
using testing::Bytes;
using testing::Inner;
using testing::MaxDifference;
using testing::Oriented;
using testing::Quadrants;

namespace {

// What Encode writes into a file. The defaults give an 8-bit lossless AVIF without alpha,
// unturned, so a test sets just the fields it is about.
struct Encoding {
    heif_compression_format format = heif_compression_AV1;
    bool lossless = true;
    bool alpha = false;
    // Above 8, Encode switches to two bytes a sample.
    int bits = 8;
    // Numbered 1 to 8 like the EXIF orientation, which lets Decodes cast its column straight to
    // this type. Encode hands it to libheif and does not turn the pixels itself.
    heif_orientation orientation = heif_orientation_normal;
    QByteArray icc; // written as the colour profile
    int primaries = 0; // with transfer: an nclx box, 0: none of ours
    int transfer = 0;
    int exifOrientation = 0; // an EXIF block with this orientation, 0: none
};

// The write callback for heif_context_write. libheif may hand the file over in pieces, so each
// call appends; userdata is the QByteArray Encode passed along, and append copies because the data
// belongs to libheif.
heif_error Append(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A failing encoder ends the whole program through qFatal, so a libheif built without x265 or aom
// shows up as that and not as a wrong answer from the adapter under test.
void Check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        qFatal("libheif: %s", error.message);
}

// image (ARGB32) encoded as a HEIF file with libheif.
QByteArray Encode(const QImage& source, const Encoding& e)
{
    // Format_ARGB32 keeps colours not multiplied by alpha, and that is how they go into the RGBA
    // planes below.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, e.format, &encoder));
    // Lossless coding alone is not enough: with subsampled chroma the colour planes would be
    // halved before coding and only the halved planes kept exactly, hence 4:4:4.
    if (e.lossless) {
        Check(heif_encoder_set_lossless(encoder, 1));
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
    } else {
        // The lossy tolerances in Decodes_data were measured at this quality, so they move with
        // it.
        Check(heif_encoder_set_lossy_quality(encoder, 90));
    }
    heif_image* picture = nullptr;
    const bool deep = e.bits > 8;
    // The deep layouts end in LE, low byte first, and the loop below writes its two bytes in that
    // order. On a change here, the layout, the channel count and the loop have to stay in step.
    const heif_chroma chroma = deep ? (e.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (e.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    Check(heif_image_create(image.width(), image.height(), heif_colorspace_RGB, chroma, &picture));
    Check(heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), e.bits));
    // libheif chooses the stride and may pad the rows, so row y starts at y * stride and not at y
    // * width * channels.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    const int channels = e.alpha ? 4 : 3;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int values[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            for (int c = 0; c < channels; ++c) {
                if (deep) {
                    // Widens 8 bits to e.bits by repeating the top bits at the bottom, so that 255
                    // reaches the full maximum. With 10 bits, 255 becomes 1020 | 3 = 1023 and 128
                    // becomes 512 | 2 = 514; with 12 bits, 255 becomes 4080 | 15 = 4095. The right
                    // shift holds for depths from 9 to 16.
                    const int v = values[c] << (e.bits - 8) | values[c] >> (16 - e.bits);
                    // Samples are counted first and doubled for the two bytes: with four channels,
                    // blue of pixel 1 is sample 6, at bytes 12 and 13 of its row. 1023 is stored
                    // as 0xFF, 0x03.
                    plane[y * stride + (x * channels + c) * 2] = uint8_t(v & 0xFF);
                    plane[y * stride + (x * channels + c) * 2 + 1] = uint8_t(v >> 8);
                } else {
                    plane[y * stride + x * channels + c] = uint8_t(values[c]);
                }
            }
        }
    if (!e.icc.isEmpty())
        Check(heif_image_set_raw_color_profile(picture, "prof", e.icc.constData(), size_t(e.icc.size())));
    heif_encoding_options* options = heif_encoding_options_alloc();
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // Lossless keeps RGB as RGB (no YCbCr matrix), so the colours come back exactly.
    nclx->matrix_coefficients = e.lossless ? heif_matrix_coefficients_RGB_GBR : heif_matrix_coefficients_ITU_R_BT_601_6;
    // Limited range would squeeze 8-bit luma into 16 to 235, fewer steps than the source has, and
    // the lossless rows could no longer come back within 1.
    nclx->full_range_flag = 1;
    // With primaries of 0 the transfer is not looked at either, and the values that libheif
    // allocated the profile with stay in place.
    if (e.primaries) {
        Check(heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(e.primaries)));
        Check(heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(e.transfer)));
    }
    // The options hold only the pointer, so nclx has to live until the image is encoded; it is
    // freed after that, below.
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround = 0;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    Check(heif_image_set_nclx_color_profile(picture, nclx));
    // The plane holds the source unturned. The orientation goes into the file as transforms, and
    // the decoder has to carry them out to arrive at Oriented(source, orientation).
    options->image_orientation = e.orientation;
    heif_image_handle* handle = nullptr;
    // The handle is needed to tie the EXIF block to this image, which has to happen before the
    // context is written.
    Check(heif_context_encode_image(context, picture, encoder, options, &handle));
    if (e.exifOrientation) { // little-endian TIFF, IFD0 holding one Orientation SHORT
        // 8 bytes of header with the offset of IFD0, 2 for the entry count, 12 for the entry (tag
        // 0x0112, type 3, count 1, the value) and 4 of zero for no further IFD: 26 in all. A
        // braced list has no closing zero, so sizeof gives exactly that.
        const char exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, char(e.exifOrientation), 0, 0, 0, 0, 0, 0, 0};
        Check(heif_context_add_exif_metadata(context, handle, exif, int(sizeof exif)));
    }
    // The coded image now belongs to the context, so the objects used to make it can go before the
    // file is written. The context itself has to stay until heif_context_write is done.
    heif_image_handle_release(handle);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    QByteArray bytes;
    // The 1 is the version of the writer structure; &bytes in the next call comes back to Append
    // as its userdata.
    heif_writer writer{1, Append};
    Check(heif_context_write(context, &writer, &bytes));
    heif_context_free(context);
    return bytes;
}

// The bytes of the first box of the given type, its header included; empty when there is none.
qsizetype BoxAt(const QByteArray& file, const char* type) { return file.indexOf(QByteArray(type, 4)) - 4; }

// Runs the HEIF adapter on a file in memory. The default budget of 2^28, or 268435456 bytes, is
// ample for the small pictures made here, and FoundByFuzzing relies on its being too small for one
// of its files.
decoder::Outcome Decode(const QByteArray& file, testing::MemorySink& sink, std::uint64_t budget = std::uint64_t{1} << 28)
{
    return testing::Decode(decoder::DecodeHeif, file, sink, budget);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// runs share no state: each test makes its own file and sink.
class TestHeif : public QObject {
    Q_OBJECT
private slots:
    void Decodes_data();
    void Decodes();
    void ColourDescription_data();
    void ColourDescription();
    void Refuses_data();
    void Refuses();
    void StopsWhenCancelled();
    void FoundByFuzzing_data();
    void FoundByFuzzing();
};

// The values of a row follow the order of the columns, and Qt Test checks their types against
// them, hence the int casts of the enum values.
void TestHeif::Decodes_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("orientation"); // by irot and imir
    QTest::addColumn<int>("exifOrientation");
    QTest::addColumn<int>("tolerance");

    // Lossless round trips come back within 1 (libheif's own RGB to YCbCr and back rounds);
    // the lossy ones' tolerance is x265's and aom's at quality 90 on flat patches, measured away
    // from the patches' edges, which 4:2:0 blurs.
    QTest::newRow("AVIF lossless") << int(heif_compression_AV1) << true << false << 8 << 1 << 0 << 1;
    QTest::newRow("AVIF lossless alpha") << int(heif_compression_AV1) << true << true << 8 << 1 << 0 << 1;
    // Orientations 5 to 8 swap the sides, so the 24 x 16 source has to come out as 16 x 24.
    QTest::newRow("AVIF lossless rotated 90") << int(heif_compression_AV1) << true << false << 8 << 6 << 0 << 1;
    QTest::newRow("AVIF lossless rotated 270, alpha") << int(heif_compression_AV1) << true << true << 8 << 8 << 0 << 1;
    QTest::newRow("AVIF lossless mirrored") << int(heif_compression_AV1) << true << false << 8 << 2 << 0 << 1;
    QTest::newRow("AVIF lossless flipped") << int(heif_compression_AV1) << true << false << 8 << 4 << 0 << 1;
    QTest::newRow("AVIF lossless transposed") << int(heif_compression_AV1) << true << false << 8 << 5 << 0 << 1;
    QTest::newRow("AVIF 12 bits lossless rotated 180") << int(heif_compression_AV1) << true << true << 12 << 3 << 0 << 1;
    QTest::newRow("AVIF lossy") << int(heif_compression_AV1) << false << false << 8 << 1 << 0 << 8;
    QTest::newRow("HEIC lossy") << int(heif_compression_HEVC) << false << false << 8 << 1 << 0 << 8;
    QTest::newRow("HEIC lossy alpha, transverse") << int(heif_compression_HEVC) << false << true << 8 << 7 << 0 << 8;
    // The transforms rule: an EXIF orientation inside is a record, not applied again.
    QTest::newRow("HEIC with an EXIF orientation") << int(heif_compression_HEVC) << false << false << 8 << 1 << 6 << 8;
    // If the EXIF orientation were applied on top of irot, the two quarter turns would add up to
    // 180 degrees and the size would be 24 x 16 again, which the size checks in Decodes catch.
    QTest::newRow("AVIF rotated 90 with the same EXIF orientation") << int(heif_compression_AV1) << true << false << 8 << 6 << 6 << 1;
    QTest::newRow("HEIC 10 bits lossy") << int(heif_compression_HEVC) << false << false << 10 << 1 << 0 << 8;
}

void TestHeif::Decodes()
{
    QFETCH(int, format);
    QFETCH(bool, lossless);
    QFETCH(bool, alpha);
    QFETCH(int, bits);
    QFETCH(int, orientation);
    QFETCH(int, exifOrientation);
    QFETCH(int, tolerance);
    // The sides differ so that a quarter turn left out or done twice already shows in the size.
    const QImage source = Quadrants(24, 16, alpha);
    Encoding e;
    e.format = heif_compression_format(format);
    e.lossless = lossless;
    e.alpha = alpha;
    e.bits = bits;
    e.orientation = heif_orientation(orientation);
    e.exifOrientation = exifOrientation;
    const QByteArray file = Encode(source, e);
    // Makes sure the block really got into the file; without it an EXIF row would pass with
    // nothing to ignore. The 12 bytes run from the TIFF header to the Orientation tag, and the
    // length is given because there are zeros among them.
    QVERIFY(!exifOrientation || file.contains(QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01", 12)));

    testing::MemorySink sink;
    const decoder::Outcome outcome = Decode(file, sink);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    const QImage expected = Oriented(source, orientation);
    // Upright already: libheif applied irot and imir.
    QCOMPARE(sink.Layout().orientation, 1);
    QCOMPARE(QSize(sink.Layout().width, sink.Layout().height), expected.size());
    QCOMPARE(QSize(sink.Layout().naturalWidth, sink.Layout().naturalHeight), expected.size());
    QCOMPARE(sink.Layout().alpha, alpha);
    QCOMPARE(sink.rows, expected.height());
    QVERIFY(outcome.jpeg.empty());
    // Lossy: away from the quadrants' edges, which 4:2:0 blurs.
    const QImage decoded = lossless ? sink.Frame() : Inner(sink.Frame(), 3);
    // Both pictures are cut by the same margin, so their pixels still line up.
    const int difference = MaxDifference(decoded, lossless ? expected : Inner(expected, 3));
    QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
}

void TestHeif::ColourDescription_data()
{
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<int>("primaries");
    QTest::addColumn<int>("transfer");
    QTest::addColumn<QByteArray>("expected"); // the profile the pixels are in; empty: sRGB

    const QByteArray srgb;
    // Parametric type 1 is a plain power, here with exponent 1.
    auto linear = [] { const double g[1] = {1.0}; return cmsBuildParametricToneCurve(nullptr, 1, g); };
    // Parametric type 4 takes g, a, b, c, d: (a * x + b)^g from d upwards and c * x below. The two
    // pieces meet at d: 0.081 / 4.5 is 0.018, and (0.18 / 1.099)^(1 / 0.45) is about the same.
    auto bt709 = [] { const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}; return cmsBuildParametricToneCurve(nullptr, 4, p); };
    const cmsCIExyYTRIPLE rec709{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE rec2020{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
    using namespace glimora_test;
    // The numbers are the nclx codes: primaries 1, 9 and 12 are BT.709, BT.2020 and Display P3,
    // transfers 1, 8 and 13 are BT.709, linear and sRGB, and 2 means unspecified in both.
    QTest::newRow("nclx sRGB") << QByteArray() << 1 << 13 << srgb;
    QTest::newRow("nclx Display P3") << QByteArray() << 12 << 13 << DisplayP3Profile();
    QTest::newRow("nclx BT.2020, BT.709 curve") << QByteArray() << 9 << 1 << RgbProfile(kD65, rec2020, bt709());
    QTest::newRow("nclx BT.709, linear") << QByteArray() << 1 << 8 << RgbProfile(kD65, rec709, linear());
    QTest::newRow("nclx unknown") << QByteArray() << 2 << 2 << srgb;
    QTest::newRow("ICC Adobe RGB") << AdobeRgbProfile() << 0 << 0 << AdobeRgbProfile();
    // A CMYK profile describes four channels and the pixels have three. The file is still expected
    // to decode, with no profile reported.
    QTest::newRow("ICC CMYK, unusable for RGB") << CmykProfile() << 0 << 0 << srgb;
}

void TestHeif::ColourDescription()
{
    QFETCH(QByteArray, icc);
    QFETCH(int, primaries);
    QFETCH(int, transfer);
    QFETCH(QByteArray, expected);
    // Format and lossless keep their defaults, and the pixel comparison at the end, within 1,
    // depends on that.
    Encoding e;
    e.icc = icc;
    e.primaries = primaries;
    e.transfer = transfer;
    // The saturated patches tell primaries apart, the greys show a wrong curve.
    const QImage patches = glimora_test::Patches({qRgb(220, 40, 40), qRgb(40, 200, 80), qRgb(30, 60, 220), qRgb(128, 128, 128), qRgb(250, 250, 250)});
    testing::MemorySink sink;
    QCOMPARE(int(Decode(Encode(patches, e), sink).status), int(Status::Ok));
    const QByteArray got(reinterpret_cast<const char*>(sink.Layout().icc.data()), qsizetype(sink.Layout().icc.size()));
    // For sRGB no profile at all is expected, not one that happens to look the same.
    if (expected.isEmpty()) {
        QVERIFY(got.isEmpty());
    } else {
        QVERIFY(!got.isEmpty());
        // The same colours on the screen as the expected profile gives them, within rounding.
        QVERIFY(glimora_test::MaxChannelDifference(glimora_test::Transformed(patches, got, {}), glimora_test::Transformed(patches, expected, {})) <= 1);
    }
    // The profile is reported and not applied: the pixels have to be the encoded values, whatever
    // colours they stand for.
    QVERIFY(glimora_test::MaxChannelDifference(sink.Frame(), patches) <= 1);
}

// Damages good files in one place at a time. The patches keep the length of what they replace, so
// the boxes around them still add up and the decoder gets as far as the damage.
void TestHeif::Refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::uint64_t>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // the start of it

    Encoding avif;
    const QByteArray good = Encode(Quadrants(24, 16, true), avif);
    Encoding heic;
    heic.format = heif_compression_HEVC;
    heic.lossless = false;
    const QByteArray goodHeic = Encode(Quadrants(24, 16, true), heic);
    const std::uint64_t plenty = std::uint64_t{1} << 28;

    QByteArray huge = good; // ispe: 4 bytes version and flags, then width and height
    // BoxAt gives the start of the box, its size field, 4 bytes before the type. For a missing box
    // it gives -1 - 4 = -5, which the next check catches.
    const qsizetype ispe = BoxAt(huge, "ispe");
    QVERIFY(ispe > 0);
    const char side[4] = {0x00, 0x00, 0x7F, 0x00}; // 32512 x 32512: 4 GB of pixels
    // From the start of the box: size at 0, type at 4, version and flags at 8, width at 12, height
    // at 16. The numbers are big-endian, so 00 00 7F 00 is 32512.
    huge.replace(ispe + 12, 4, side, 4);
    huge.replace(ispe + 16, 4, side, 4);
    QByteArray damagedCodec = goodHeic;
    const qsizetype mdat = BoxAt(damagedCodec, "mdat");
    // Starts after the 8 bytes of size and type, so the box itself stays readable and only what it
    // holds is overwritten, up to the end of the file.
    for (qsizetype i = mdat + 8; i < damagedCodec.size(); ++i)
        damagedCodec[i] = char(0x5A ^ i);
    QByteArray noPrimary = good;
    // The type stands 4 bytes into the box. Renamed, the box is still well formed but no longer
    // names a primary image.
    noPrimary.replace(BoxAt(noPrimary, "pitm") + 4, 4, "xxxx", 4);
    QByteArray unknownCodec = goodHeic;
    unknownCodec.replace("hvc1", "vvc1"); // H.266, which this libheif cannot decode

    // The rows also fix the name in the message: AVIF for files that Encode made as AVIF, HEIF for
    // the HEIC ones and for input that cannot be told.
    QTest::newRow("empty") << QByteArray() << plenty << int(Status::Failed) << "The HEIF file is truncated";
    QTest::newRow("AVIF cut in its boxes") << good.left(good.size() / 3) << plenty << int(Status::Failed) << "The AVIF file is truncated";
    QTest::newRow("AVIF without its last bytes") << good.left(good.size() - 20) << plenty << int(Status::Failed) << "The AVIF file is truncated";
    // Read as a box size, four of these bytes are 0x78787878, far beyond the 300 there are, yet
    // the answer has to be damaged and not truncated.
    QTest::newRow("not a HEIF file") << QByteArray(300, 'x') << plenty << int(Status::Failed) << "The HEIF file is damaged";
    QTest::newRow("AVIF without a primary image") << noPrimary << plenty << int(Status::Failed) << "The AVIF file is damaged";
    QTest::newRow("HEIC coded data scrambled") << damagedCodec << plenty << int(Status::Failed) << "The HEIF file is damaged";
    QTest::newRow("HEIC cut in its coded data") << goodHeic.left(goodHeic.size() - 10) << plenty << int(Status::Failed) << "The HEIF file is truncated";
    QTest::newRow("HEIF of an unknown coding") << unknownCodec << plenty << int(Status::Failed) << "The HEIF file uses a coding that cannot be decoded";
    QTest::newRow("a huge declared size") << huge << plenty << int(Status::OutOfMemory) << "";
    // One frame at 4 bytes a pixel takes 1536 bytes; the budget is one byte less.
    QTest::newRow("over a small budget") << good << std::uint64_t(24 * 16 * 4 - 1) << int(Status::OutOfMemory) << "";
}

// The check is given only the adapter; the file, budget, status and message come from the columns
// above, under the names the JPEG XL test uses too.
void TestHeif::Refuses() { testing::CheckRefusal(decoder::DecodeHeif); }

void TestHeif::StopsWhenCancelled()
{
    QImage big(256, 256, QImage::Format_ARGB32);
    big.fill(qRgb(10, 100, 200));
    testing::MemorySink sink;
    sink.cancelAfterRows = 64;
    QCOMPARE(int(Decode(Encode(big, Encoding{}), sink).status), int(Status::Cancelled));
    // The lower bound shows that the cancel came from the row count, the upper one that decoding
    // stopped before the last row.
    QVERIFY(sink.rows >= 64 && sink.rows < 256);
    QVERIFY(sink.rowReports > 1); // rows are told as they are written, not once at the end
}

void TestHeif::FoundByFuzzing_data()
{
    QTest::addColumn<QString>("name"); // in tests/data/heif-bad
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("profile"); // a profile goes on with the pixels

    // A profile that cannot be used must not cost the picture: the decode succeeds and reports
    // none.
    QTest::newRow("ICC profile of an unknown colour space") << "icc-unknown-colour-space.avif" << int(Status::Ok) << false;
    // At 4 bytes a pixel this comes to 881278028 bytes, over the default budget of Decode.
    QTest::newRow("declares 8993 x 24499") << "declares-8993x24499.heic" << int(Status::OutOfMemory) << false;
}

void TestHeif::FoundByFuzzing()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(bool, profile);
    // GLIMORA_TESTDATA has to be a string literal set by the build, since it is joined to the rest
    // of the path at compile time.
    QFile file(QStringLiteral(GLIMORA_TESTDATA "/heif-bad/") + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    testing::MemorySink sink;
    QCOMPARE(int(Decode(file.readAll(), sink).status), status);
    QCOMPARE(!sink.Layout().icc.empty(), profile);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestHeif)
#include "test_heif.moc"
