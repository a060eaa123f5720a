// The JPEG XL adapter over files made here with libjxl's encoder: lossless and lossy, with
// alpha, an orientation, an ICC profile, grey, an animation, and a JPEG (made with libjpeg)
// recompressed so that libjxl gives its bytes back.

#include "decoder/MemorySink.h"
#include "decoder/FormatFixture.h"
#include "support/IccFixture.h"
#include "support/JpegEncode.h"

#include <QTest>

#include <jxl/encode.h>

using decoder::Status;
using testing::Bytes;
using testing::Inner;
using testing::Quadrants;

namespace {

// What Encode writes. The defaults give a lossless sRGB colour picture without alpha, upright and
// with a single frame.
struct Encoding {
    bool lossless = true;
    bool alpha = false;
    bool grey = false;
    // Goes into the header only; the pixels are written as they are.
    int orientation = 1;
    QByteArray icc; // empty: sRGB as an encoded colour space
    // They need the size of the first picture, because the header gives one size for the whole
    // file.
    std::vector<QImage> more; // further frames: an animation
};

// Ends the whole program, so a picture that could not be made is not counted against the decoder.
void Check(JxlEncoderStatus status)
{
    if (status != JXL_ENC_SUCCESS)
        qFatal("libjxl's encoder failed");
}

// Collects the encoder's output and destroys the encoder, so the caller must not use it
// afterwards. Both Encode and Recompress end here.
QByteArray Finish(JxlEncoder* encoder)
{
    // Tells libjxl that no frame follows. Without it the encoder cannot mark the last frame and
    // complete the file.
    JxlEncoderCloseInput(encoder);
    QByteArray bytes(4096, '\0');
    std::size_t used = 0;
    for (;;) {
        // Worked out anew on each turn, because the resize below may move the buffer.
        auto* next = reinterpret_cast<std::uint8_t*>(bytes.data()) + used;
        std::size_t left = std::size_t(bytes.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &left);
        // libjxl lowers left by what it wrote. If 96 of the 4096 bytes are left, used is 4000;
        // after doubling to 8192 the next turn goes on at 4000 with 4192 free.
        used = std::size_t(bytes.size()) - left;
        if (status == JXL_ENC_SUCCESS)
            break;
        // Needing more room is the one status that leads to another turn; anything else but
        // success is an error.
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            qFatal("libjxl's encoder failed");
        bytes.resize(bytes.size() * 2);
    }
    // Cuts off the unused zeros, which would otherwise count as bytes of the file.
    bytes.resize(qsizetype(used));
    JxlEncoderDestroy(encoder);
    return bytes;
}

// Packs the picture row after row without padding, in the layout that Encode's pixel format
// describes: 1 byte a pixel for grey, 3 for RGB, 4 with alpha.
QByteArray Pixels(const QImage& image, const Encoding& e)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Green alone will do because Decodes makes the source grey first, with the three
            // channels equal. Grey writes one byte whatever alpha says, and no row asks for both.
            if (e.grey) {
                bytes.append(char(qGreen(p)));
            } else {
                bytes.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
                if (e.alpha)
                    bytes.append(char(qAlpha(p)));
            }
        }
    return bytes;
}

QByteArray Encode(const QImage& image, const Encoding& e)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    // Fills in libjxl's defaults first, so only the fields that differ are set below.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(image.width());
    info.ysize = std::uint32_t(image.height());
    info.bits_per_sample = 8;
    info.num_color_channels = e.grey ? 1 : 3;
    // JPEG XL stores alpha as an extra channel, so it has to be given both as a depth and in the
    // count of extra channels.
    info.alpha_bits = e.alpha ? 8 : 0;
    info.num_extra_channels = e.alpha ? 1 : 0;
    // Lossless needs the pixels kept in their own colour space. With false, libjxl converts them
    // to XYB, which does not come back exactly.
    info.uses_original_profile = e.lossless ? JXL_TRUE : JXL_FALSE;
    info.orientation = JxlOrientation(e.orientation);
    if (!e.more.empty()) {
        info.have_animation = JXL_TRUE;
        // 1000 ticks a second make a duration a number of milliseconds, so the 100 set for each
        // frame below is a tenth of a second. The 3 loops differ from the 1 that Decodes expects,
        // so a loop count passed on from the file would show.
        info.animation.tps_numerator = 1000;
        info.animation.tps_denominator = 1;
        info.animation.num_loops = 3;
    }
    // The order matters to libjxl: the basic info, then the colour space, then the frames.
    Check(JxlEncoderSetBasicInfo(encoder, &info));
    if (e.icc.isEmpty()) {
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, e.grey ? JXL_TRUE : JXL_FALSE);
        Check(JxlEncoderSetColorEncoding(encoder, &colour));
    } else {
        Check(JxlEncoderSetICCProfile(encoder, reinterpret_cast<const std::uint8_t*>(e.icc.constData()), std::size_t(e.icc.size())));
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (e.lossless)
        Check(JxlEncoderSetFrameLossless(settings, JXL_TRUE));
    else
        Check(JxlEncoderSetFrameDistance(settings, 1.0f));
    // Channels, sample type, byte order and row alignment. The byte order means nothing for single
    // bytes, and the alignment of 0 says that rows are not padded, as Pixels packs them.
    const JxlPixelFormat format{e.grey ? 1u : e.alpha ? 4u
                                                      : 3u,
        JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<QImage> frames{image};
    frames.insert(frames.end(), e.more.begin(), e.more.end());
    for (const QImage& frame : frames) {
        // The header is set on the frame settings before the frame is added, and holds for the
        // frame that follows. A still picture needs none.
        if (info.have_animation) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = 100;
            Check(JxlEncoderSetFrameHeader(settings, &header));
        }
        const QByteArray pixels = Pixels(frame, e);
        // libjxl copies the pixels during the call, so the buffer may go at the end of this turn
        // although Finish runs later.
        Check(JxlEncoderAddImageFrame(settings, &format, pixels.constData(), std::size_t(pixels.size())));
    }
    return Finish(encoder);
}

// A JPEG recompressed losslessly, with what its reconstruction needs.
QByteArray Recompress(const QByteArray& jpeg)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    // The reconstruction data lives in a box of its own, and a bare codestream has no boxes, so
    // the container is asked for.
    Check(JxlEncoderUseContainer(encoder, JXL_TRUE));
    Check(JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE));
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    // No basic info or colour space is set here, unlike in Encode: libjxl takes both from the
    // JPEG.
    Check(JxlEncoderAddJPEGFrame(settings, reinterpret_cast<const std::uint8_t*>(jpeg.constData()), std::size_t(jpeg.size())));
    return Finish(encoder);
}

// Runs the JPEG XL adapter on a file in memory, by default with 2^28 bytes of budget, enough for
// the pictures made here.
decoder::Outcome Decode(const QByteArray& file, testing::MemorySink& sink, std::uint64_t budget = std::uint64_t{1} << 28)
{
    return testing::Decode(decoder::DecodeJxl, file, sink, budget);
}

// Little CMS keeps its own copy of the curve in the profile, so the curve can be freed before the
// profile is saved.
QByteArray GreyProfile(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    const glimora_test::Lcms profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return glimora_test::SavedProfile(profile.handle);
}

// An RGB profile with the BT.709 primaries, a D65 white and a plain gamma. For equal channels only
// the curve matters, so it serves as the RGB counterpart of GreyProfile with the same gamma.
QByteArray RgbLike(double gamma)
{
    return glimora_test::RgbProfile(glimora_test::kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, gamma));
}

} // namespace

class TestJxl : public QObject {
    Q_OBJECT
private slots:
    void Decodes_data();
    void Decodes();
    void GivesRecompressedJpegBack();
    void Refuses_data();
    void Refuses();
    void StopsWhenCancelled();
};

// A row gives its values in the order of the columns. An empty icc means that the file says sRGB
// without a profile.
void TestJxl::Decodes_data()
{
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<int>("tolerance"); // on the screen (sRGB), after Little CMS from the profile reported

    const QByteArray p3 = glimora_test::DisplayP3Profile();
    // Lossless files come back within Little CMS's rounding of the reported profile; lossy ones
    // at distance 1 within what libjxl's XYB coding shifts saturated flat patches (measured
    // away from their edges), far below the gap between Display P3 and sRGB taken for it.
    QTest::newRow("lossless") << true << false << false << 1 << QByteArray() << false << 0;
    QTest::newRow("lossless alpha") << true << true << false << 1 << QByteArray() << false << 0;
    // Unlike the HEIF adapter, this one leaves turning to its caller: in the turned rows the size
    // and the pixels stay those of the source, and the orientation is passed on as a number.
    QTest::newRow("lossless rotated 90") << true << false << false << 6 << QByteArray() << false << 0;
    QTest::newRow("lossless alpha rotated 270") << true << true << false << 8 << QByteArray() << false << 0;
    QTest::newRow("lossless mirrored") << true << false << false << 2 << QByteArray() << false << 0;
    QTest::newRow("lossless turned 180") << true << false << false << 3 << QByteArray() << false << 0;
    QTest::newRow("lossless transposed") << true << false << false << 5 << QByteArray() << false << 0;
    QTest::newRow("lossless transverse") << true << false << false << 7 << QByteArray() << false << 0;
    QTest::newRow("lossless Display P3 profile") << true << false << false << 1 << p3 << false << 2;
    QTest::newRow("lossless grey") << true << false << true << 1 << QByteArray() << false << 0;
    // A grey profile of gamma 1.8: the pixels come out as RGB, the profile as its RGB
    // counterpart, compared with the RGB profile of the same curve.
    QTest::newRow("lossless grey, gamma 1.8 profile") << true << false << true << 1 << GreyProfile(1.8) << false << 1;
    QTest::newRow("lossy") << false << false << false << 1 << QByteArray() << false << 16;
    QTest::newRow("lossy alpha") << false << true << false << 1 << QByteArray() << false << 16;
    QTest::newRow("lossy Display P3 profile") << false << false << false << 1 << p3 << false << 16;
    QTest::newRow("lossy grey, rotated 90") << false << false << true << 6 << QByteArray() << false << 16;
    // Two more frames are encoded, each the picture mirrored in some way, so a later frame given
    // in place of the first would not match.
    QTest::newRow("animation: the first frame") << true << false << false << 1 << QByteArray() << true << 0;
}

void TestJxl::Decodes()
{
    QFETCH(bool, lossless);
    QFETCH(bool, alpha);
    QFETCH(bool, grey);
    QFETCH(int, orientation);
    QFETCH(QByteArray, icc);
    QFETCH(bool, animated);
    QFETCH(int, tolerance);
    QImage source = Quadrants(96, 64, alpha);
    // Going through 8-bit grey makes red, green and blue equal, so nothing is lost when Pixels
    // writes green alone and the decoded RGB can be compared with this source.
    if (grey)
        source = source.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    Encoding e;
    e.lossless = lossless;
    e.alpha = alpha;
    e.grey = grey;
    e.orientation = orientation;
    e.icc = icc;
    if (animated)
        e.more = {Quadrants(96, 64, false).mirrored(true, true), Quadrants(96, 64, false).mirrored(true, false)};
    const QByteArray file = Encode(source, e);

    testing::MemorySink sink;
    const decoder::Outcome outcome = Decode(file, sink);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    QVERIFY(outcome.jpeg.empty());
    // The pixels as stored, to be turned by the orientation reported.
    const QImage expected = source;
    const decoder::Layout& layout = sink.Layout();
    QCOMPARE(layout.orientation, orientation);
    QCOMPARE(QSize(layout.width, layout.height), expected.size());
    QCOMPARE(QSize(layout.naturalWidth, layout.naturalHeight), expected.size());
    QCOMPARE(layout.alpha, alpha);
    // Even for the animation, whose file holds 3 frames and 3 loops, a single frame shown once is
    // expected.
    QCOMPARE(layout.loops, 1);
    QCOMPARE(sink.Frames(), std::size_t{1});
    QCOMPARE(sink.rows, expected.height());
    // Lossy coding blurs across the edges of the patches, so 8 pixels are left out there, the same
    // for the source below.
    const QImage decoded = lossless ? sink.Frame() : Inner(sink.Frame(), 8);
    // What the screen (sRGB) shows of the pixels by the profile reported, against what it shows
    // of the source by the profile it was encoded with.
    const QImage shown = glimora_test::Transformed(decoded, Bytes(layout.icc), {});
    const QImage compared = lossless ? expected : Inner(expected, 8);
    // A grey profile cannot be applied to RGB pixels, so a grey row that has one is compared
    // through RgbLike. The 1.8 is fixed here, so a row with another grey gamma would need it
    // changed too. In the other rows icc is used as it is, empty for sRGB.
    const QImage meant = glimora_test::Transformed(compared, icc.isEmpty() || !grey ? icc : RgbLike(1.8), {});
    QVERIFY2(glimora_test::MaxChannelDifference(shown, meant) <= tolerance, qPrintable(QString::number(glimora_test::MaxChannelDifference(shown, meant))));
    // Alpha has no part in the colour transform, so it is compared directly: exactly when
    // lossless, within 2 when lossy.
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x)
            QVERIFY(std::abs(qAlpha(decoded.pixel(x, y)) - qAlpha(compared.pixel(x, y))) <= (lossless ? 0 : 2));
}

// Two outcomes for one file: with its reconstruction data whole, the JPEG itself; with that data
// spoiled, the decoded pixels and still success.
void TestJxl::GivesRecompressedJpegBack()
{
    const QByteArray jpeg = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(64, 48), 85);
    const QByteArray file = Recompress(jpeg);
    testing::MemorySink sink;
    decoder::Outcome outcome = Decode(file, sink);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    QCOMPARE(Bytes(outcome.jpeg), jpeg); // byte for byte
    QCOMPARE(outcome.jpegOrientation, 0);
    // The JPEG comes back in the outcome, and the sink must not have been started for it.
    QVERIFY(!sink.began);

    // Reconstruction data that libjxl cannot use: the pixels instead.
    QByteArray damaged = file;
    const qsizetype jbrd = damaged.indexOf("jbrd");
    QVERIFY(jbrd > 0);
    // Overwrites the first 20 bytes after the box type. The size in front of it is untouched, so
    // the boxes that follow are still found.
    for (qsizetype i = jbrd + 4; i < jbrd + 24; ++i)
        damaged[i] = char(0xFF);
    // A second sink, so the layout and rows checked below can only come from this decode.
    testing::MemorySink pixels;
    outcome = Decode(damaged, pixels);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    QVERIFY(outcome.jpeg.empty());
    QCOMPARE(QSize(pixels.Layout().width, pixels.Layout().height), QSize(64, 48));
    QCOMPARE(pixels.rows, 48);
}

void TestJxl::Refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::uint64_t>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QByteArray good = Encode(glimora_test::PhotoLikeImage(96, 64), Encoding{});
    const std::uint64_t plenty = std::uint64_t{1} << 28;
    QByteArray scrambled = good;
    // The first 40 bytes stay, so the file is still recognised as JPEG XL and fails further in.
    for (qsizetype i = 40; i < scrambled.size(); ++i)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    // A bare codestream header that declares 262144 x 262144 pixels. Its fields, least
    // significant bit first: not a multiple of 8 (0), the height's 18-bit form (selector 2) and
    // the height less 1, the width by the ratio 1:1 (1), then all the image's metadata default.
    QByteArray bomb("\xFF\x0A", 2);
    {
        std::uint64_t bits = 0;
        int at = 0;
        // Adds a field of count bits above those already there, since the format fills its bytes
        // from the lowest bit up. The five fields take 1 + 2 + 18 + 3 + 1 = 25 bits.
        const auto put = [&](std::uint64_t value, int count) { bits |= value << at; at += count; };
        put(0, 1);
        put(2, 2);
        // The largest 18-bit value, 262143, stands for a height of 262144. At 4 bytes a pixel the
        // square picture would need 2^38 bytes, far over the 2^28 of plenty.
        put((1u << 18) - 1, 18);
        put(1, 3);
        put(1, 1);
        // Writes the lowest byte first. The bits come to 0x013FFFFC, so FC FF 3F 01 and four zeros
        // follow the two bytes of the signature.
        for (int i = 0; i < 8; ++i)
            bomb.append(char(bits >> (8 * i)));
    }

    // The truncated rows end too early but are right up to there; the damaged ones have enough
    // bytes of the wrong kind. The adapter has to tell the two apart in its message.
    QTest::newRow("empty") << QByteArray() << plenty << int(Status::Failed) << "The JPEG XL file is truncated";
    QTest::newRow("cut in its header") << good.left(6) << plenty << int(Status::Failed) << "The JPEG XL file is truncated";
    QTest::newRow("cut in its frame") << good.left(good.size() / 2) << plenty << int(Status::Failed) << "The JPEG XL file is truncated";
    QTest::newRow("scrambled") << scrambled << plenty << int(Status::Failed) << "The JPEG XL file is damaged";
    QTest::newRow("not a JPEG XL file") << QByteArray(200, 'x') << plenty << int(Status::Failed) << "The JPEG XL file is damaged";
    QTest::newRow("a huge declared size") << bomb << plenty << int(Status::OutOfMemory) << "";
    // One frame takes 96 * 64 * 4 = 24576 bytes; the budget is one less.
    QTest::newRow("over a small budget") << good << std::uint64_t(96 * 64 * 4 - 1) << int(Status::OutOfMemory) << "";
    // The budget is held against the pixels, 64 * 48 * 4 = 12288 bytes, even though this file
    // could be answered with the much smaller JPEG.
    QTest::newRow("recompressed JPEG over a small budget") << Recompress(glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(64, 48), 85))
                                                           << std::uint64_t(64 * 48 * 4 - 1) << int(Status::OutOfMemory) << "";
}

// Runs one row of Refuses_data; the column names are shared with the HEIF test.
void TestJxl::Refuses() { testing::CheckRefusal(decoder::DecodeJxl); }

void TestJxl::StopsWhenCancelled()
{
    testing::MemorySink sink;
    sink.cancelAfterRows = 64;
    // The picture is narrow but 256 rows high, which leaves rows to go when the sink cancels after
    // 64.
    QCOMPARE(int(Decode(Encode(glimora_test::PhotoLikeImage(32, 256), Encoding{}), sink).status), int(Status::Cancelled));
    QVERIFY(sink.rows >= 64 && sink.rows < 256); // rows are told as they are made BGRA, not once at the end
}

// No display is needed, as QTEST_GUILESS_MAIN starts only a QCoreApplication.
QTEST_GUILESS_MAIN(TestJxl)
#include "test_jxl.moc"
