// Embedded colour profiles: JPEG and bitmap pixels converted to the display's profile (or sRGB),
// exactly as Little CMS converts them; untagged and sRGB pictures untouched; bad profiles ignored.

#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/IccCheck.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/JpegImage.h"
#include "../support/IccFixture.h"
#include "../support/JpegEncode.h"
#include "../support/CannotRun.h"
#include "../support/PeakMemory.h"
#include "../support/Render.h"

#include <QPainter>
#include <QTest>

using namespace platform;
using namespace glimora_test;

namespace {

// An Adobe RGB red that sRGB shows as (220, 30, 30), greens and blues beyond sRGB in wider
// spaces, greys and near-black.
const std::vector<QRgb> kColours = {qRgb(189, 35, 35), qRgb(40, 160, 60), qRgb(30, 60, 200), qRgb(128, 128, 128),
    qRgb(250, 250, 250), qRgb(10, 10, 10), qRgb(0, 255, 0), qRgb(255, 200, 0)};

// The stream decoded whole into RGB32 pixels, converted to destination.
QImage DecodeJpeg(const QByteArray& jpeg, const colour::Destination* destination)
{
    // The header is read first because the image must have its final size before the rows are
    // written straight into it. A failure in either step returns a null QImage, which callers
    // catch with isNull() or by comparing with a picture that did decode.
    jpeg::Header header;
    if (jpeg::ReadHeader(reinterpret_cast<const uchar*>(jpeg.constData()), std::size_t(jpeg.size()), &header)
        != jpeg::kOk)
        return {};
    QImage out(header.width, header.height, QImage::Format_RGB32);
    jpeg::Target target;
    // The decoder gets a bare pointer into the image, so the image must not be copied or resized
    // until DecodeRows returns. The stride comes from the image because QImage sets its own row
    // length.
    target.pixels = out.bits();
    target.stride = std::size_t(out.bytesPerLine());
    target.width = header.width;
    target.height = header.height;
    // A null destination means sRGB: tests that pass nullptr expect what Transformed gives for an
    // empty display profile.
    target.destination = destination;
    if (jpeg::DecodeRows(reinterpret_cast<const uchar*>(jpeg.constData()), std::size_t(jpeg.size()), &target)
        != jpeg::kOk)
        return {};
    return out;
}

QImage Render(TGraphic& graphic)
{
    return glimora_test::RenderGraphic(graphic);
}

// Display P3's primaries with a plain 2.2 power curve. This is the profile expected of a bitmap
// that states the same endpoints and gammas as numbers in its header.
QByteArray DisplayP3Gamma22() { return RgbProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, cmsBuildGamma(nullptr, 2.2)); }

// The header still declares the full length, so the profile claims about twice the bytes it has.
QByteArray Truncated(const QByteArray& icc) { return icc.left(icc.size() / 2); }

// An ICC profile starts with its own length as four big-endian bytes; the shifts run 24, 16, 8, 0,
// so 12 is written as 00 00 00 0C. The array is taken by value, so the caller's profile stays as
// it was.
QByteArray WithDeclaredSize(QByteArray icc, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        icc[i] = char(size >> (24 - 8 * i));
    return icc;
}

// The tag count is the big-endian number right after the 128-byte header. The tag table itself is
// left alone, so a large count points beyond the real entries.
QByteArray WithTagCount(QByteArray icc, std::uint32_t count)
{
    for (int i = 0; i < 4; ++i)
        icc[128 + i] = char(count >> (24 - 8 * i));
    return icc;
}

// The colour space signature fills bytes 16 to 19. Taking an array of exactly five characters
// makes a literal of another length fail to compile; the fifth is the closing NUL and is not
// written.
QByteArray WithColourSpace(QByteArray icc, const char (&space)[5])
{
    icc.replace(16, 4, QByteArray(space, 4));
    return icc;
}

} // namespace

// Most checks decode the same pixels twice, with and without a profile, and compare the converted
// picture with Little CMS's own transform of the unconverted one. Tests that pass a Destination by
// hand leave the process-wide display profile alone; those that go through TJPEGImage or
// ScreenDestination() depend on it.
class TestColour : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failure, so a
    // display profile set by one test cannot change the colours of the next.
    void cleanup() { colour::SetDisplayProfile({}); }

    // An empty display stands for sRGB. Rows marked unchanged must match the stored pixels
    // exactly, which also rules out a needless sRGB to sRGB transform that would round some
    // values.
    void jpegConvertsThroughItsProfile_data()
    {
        QTest::addColumn<QByteArray>("embedded");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("unchanged");
        const QByteArray none;
        QTest::newRow("untagged, sRGB display") << none << none << true;
        QTest::newRow("sRGB-tagged, sRGB display") << SrgbProfile() << none << true;
        QTest::newRow("untagged, display of sRGB's profile") << none << SrgbProfile() << true;
        QTest::newRow("Display P3") << DisplayP3Profile() << none << false;
        QTest::newRow("Adobe RGB") << AdobeRgbProfile() << none << false;
        QTest::newRow("ProPhoto RGB") << ProPhotoProfile() << none << false;
        QTest::newRow("untagged, Display P3 display") << none << DisplayP3Profile() << false;
        QTest::newRow("sRGB-tagged, Display P3 display") << SrgbProfile() << DisplayP3Profile() << false;
        QTest::newRow("Adobe RGB, Display P3 display") << AdobeRgbProfile() << DisplayP3Profile() << false;
        QTest::newRow("ProPhoto RGB, Adobe RGB display") << ProPhotoProfile() << AdobeRgbProfile() << false;
    }

    // The decoded pixels are Little CMS's transform of the pixels as stored (the same stream
    // decoded without its profile), within one step per channel.
    void jpegConvertsThroughItsProfile()
    {
        QFETCH(QByteArray, embedded);
        QFETCH(QByteArray, display);
        QFETCH(bool, unchanged);
        const QImage patches = Patches(kColours);
        // Both streams come from the same encoder and the same patches, so the JPEG loss is the
        // same in both and what differs is the colour conversion alone.
        const QImage stored = DecodeJpeg(EncodeJpegWithProfile(patches, {}), nullptr);
        QVERIFY(!stored.isNull());
        const colour::DestinationPtr destination = colour::Destination::Make(display);
        const QImage decoded = DecodeJpeg(EncodeJpegWithProfile(patches, embedded), destination.get());
        QVERIFY(!decoded.isNull());
        if (unchanged) {
            QCOMPARE(decoded, stored);
            return;
        }
        // Shows that the conversion really happened. Without it, a decoder and a reference that
        // both left the pixels alone would agree and pass the next check.
        QVERIFY(MaxChannelDifference(decoded, stored) > 8);
        QCOMPARE_LE(MaxChannelDifference(decoded, Transformed(stored, embedded, display)), 1);
    }

    void adobeRedLooksRedInSrgb()
    {
        // Compares with fixed numbers instead of Little CMS's answer, so a mistake shared by the
        // decoder and the reference still shows. Red may be 217 to 223, green and blue 26 to 34,
        // which leaves room for the JPEG loss and rounding.
        const QImage decoded = DecodeJpeg(EncodeJpegWithProfile(Patches({qRgb(189, 35, 35)}), AdobeRgbProfile()), nullptr);
        const QRgb red = decoded.pixel(8, 8);
        QVERIFY2(std::abs(qRed(red) - 220) <= 3 && std::abs(qGreen(red) - 30) <= 4 && std::abs(qBlue(red) - 30) <= 4,
            qPrintable(QStringLiteral("%1 %2 %3").arg(qRed(red)).arg(qGreen(red)).arg(qBlue(red))));
    }

    // Turned pictures (EXIF orientations 5 to 8) and scaled decodes convert too: the screen path
    // of a picture, and its print, which takes sRGB whatever the display.
    void pictureOnScreenAndWholeCopy()
    {
        const QImage patches = Patches(kColours);
        const QByteArray jpeg = EncodeJpegWithProfile(patches, AdobeRgbProfile());
        const QImage stored = DecodeJpeg(EncodeJpegWithProfile(patches, {}), nullptr);
        // Set before the picture is made, so that its screen decode has Display P3 as the
        // destination.
        colour::SetDisplayProfile(DisplayP3Profile());
        TJPEGImage picture(jpeg);
        picture.Complete();
        QCOMPARE_LE(MaxChannelDifference(Render(picture),
                        Transformed(stored, AdobeRgbProfile(), DisplayP3Profile())),
            1);
        // The display is still Display P3 here, yet the expected pixels are those for an empty
        // display profile: the whole copy must not take over the colours made for the screen.
        const std::unique_ptr<TGraphic> whole = picture.WholeCopy();
        whole->Complete();
        QCOMPARE_LE(MaxChannelDifference(Render(*whole), Transformed(stored, AdobeRgbProfile(), {})), 1);

        // The display's profile set later applies to the next picture.
        colour::SetDisplayProfile({});
        // The same bytes as the first picture, so pixels or a transform kept from the Display P3
        // decode would show up here as wrong colours.
        TJPEGImage next(jpeg);
        next.Complete();
        QCOMPARE_LE(MaxChannelDifference(Render(next), Transformed(stored, AdobeRgbProfile(), {})), 1);
        const std::unique_ptr<TGraphic> nextWhole = next.WholeCopy();
        nextWhole->Complete();
        // With an sRGB display both paths have the same source and destination, so they must agree
        // exactly, not just within a step.
        QCOMPARE(Render(*nextWhole), Render(next));
    }

    void scaledDecodeConverts()
    {
        // Enlarged without smoothing, so the patches stay flat with sharp edges. At 512 pixels
        // across, each of the eight colours is 64 wide.
        const QImage patches = Patches(kColours).scaled(128 * 4, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QByteArray jpeg = EncodeJpegWithProfile(patches, ProPhotoProfile());
        const QImage stored = DecodeJpeg(EncodeJpegWithProfile(patches, {}), nullptr);
        TJPEGImage picture(jpeg);
        // A need of 128 by 16 for a picture of 512 by 64 is a quarter each way, for which
        // DecodeScale() must give 2. Without that check the test could pass on a full-size decode.
        picture.SetScreenNeed(QSize(patches.width() / 4, patches.height() / 4));
        picture.Complete();
        QCOMPARE(picture.DecodeScale(), 2);
        // The small decode is drawn at the picture's full size, so the same coordinates serve both
        // images: patch 7 is read at x = 7 * 64 + 32 = 480. Points near patch edges are not
        // compared, since scaling mixes neighbours there.
        const QImage shown = Render(picture);
        const QImage expected = Transformed(stored, ProPhotoProfile(), {});
        // Flat patches: the quarter-size decode has the same colours at the patches' centres.
        for (int i = 0; i < int(kColours.size()); ++i) {
            const QRgb got = shown.pixel(i * 64 + 32, 32), want = expected.pixel(i * 64 + 32, 32);
            QVERIFY(std::abs(qRed(got) - qRed(want)) <= 1 && std::abs(qGreen(got) - qGreen(want)) <= 1
                && std::abs(qBlue(got) - qBlue(want)) <= 1);
        }
    }

    // Adobe's inverted CMYK through a CMYK profile: Little CMS's transform of the stored values;
    // without the profile, the plain conversion as before.
    void cmykJpegConvertsThroughItsProfile()
    {
        const int width = 64, height = 16;
        QByteArray cmyk;
        // In Adobe's inverted form 255 means no ink and 0 full ink, so the last entry is full ink
        // in all four channels.
        const unsigned char inks[4][4] = {{255, 40, 40, 255}, {60, 200, 90, 230}, {128, 128, 128, 128}, {0, 0, 0, 0}};
        // Four bands of 16 pixels: x = 0 to 15 takes the first ink, 48 to 63 the last. The bands
        // end on JPEG block borders, so no block mixes two inks.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                cmyk.append(reinterpret_cast<const char*>(inks[x / 16]), 4);
        const QByteArray profile = CmykProfile();
        const QByteArray tagged = EncodeCmykJpeg(cmyk, width, height, profile);
        const QByteArray plain = EncodeCmykJpeg(cmyk, width, height, {});

        // The values as stored, decoded by libjpeg alone.
        QImage stored;
        bool adobe = false;
        // Reading the profile back through libjpeg first checks the fixture itself: the segments
        // must join to the exact bytes that went in. It also yields the stored CMYK values that
        // the expected picture is made from.
        QCOMPARE(JpegProfile(tagged, &stored, &adobe), profile);
        // The Adobe marker is what tells a reader that the values are inverted, and the reference
        // transform below is told the same with its last argument.
        QVERIFY(adobe);
        const QImage expected = CmykTransformed(stored, profile, true);

        const QImage decoded = DecodeJpeg(tagged, nullptr);
        const QImage naive = DecodeJpeg(plain, nullptr);
        QCOMPARE_LE(MaxChannelDifference(decoded, expected), 1);
        // Little CMS leaves the fourth byte of a BGRA pixel alone unless told to copy alpha, so
        // the decoder has to see to it that the pixel is opaque.
        QCOMPARE(decoded.pixel(0, 0) >> 24, 0xFFu);
        // The profile's colours differ from the plain conversion's where a table interpolates.
        QVERIFY(decoded != naive);
    }

    // A grey JPEG with a grey profile (a printing press's dot gain, say): Little CMS's transform
    // of the grey values as stored; one with an RGB profile counts as untagged.
    void greyJpegConvertsThroughAGreyProfile()
    {
        QImage grey(64, 16, QImage::Format_Grayscale8);
        // Bands of 16 pixels with the values 20, 80, 140 and 200.
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 16; ++y)
                grey.scanLine(y)[x] = uchar(x / 16 * 60 + 20);
        const QByteArray plain = EncodeJpeg(grey, 100, false, true);
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.6);
        const Lcms greyProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        // The profile holds its own copy of the curve, so the curve can be freed as soon as the
        // profile is made.
        cmsFreeToneCurve(curve);
        const QByteArray profile = SavedProfile(greyProfile.handle);
        const QImage stored = DecodeJpeg(plain, nullptr);

        const Lcms srgb(cmsCreate_sRGBProfile());
        const cmsHTRANSFORM transform
            = cmsCreateTransform(greyProfile.handle, TYPE_GRAY_8, srgb.handle, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        // Starts as a copy because the transform writes blue, green and red but not the fourth
        // byte, which thus stays as stored.
        QImage expected = stored.copy();
        // One pixel per call, because TYPE_GRAY_8 steps one byte and the stored pixels are four
        // bytes apart. The first byte of a pixel serves as its grey, since the three channels of a
        // grey pixel are equal.
        for (int y = 0; y < stored.height(); ++y)
            for (int x = 0; x < stored.width(); ++x)
                cmsDoTransform(transform, stored.constScanLine(y) + 4 * x, expected.scanLine(y) + 4 * x, 1);
        cmsDeleteTransform(transform);

        const QImage decoded = DecodeJpeg(WithSegments(plain, IccSegments(profile)), nullptr);
        QVERIFY(MaxChannelDifference(decoded, stored) > 8);
        QCOMPARE_LE(MaxChannelDifference(decoded, expected), 1);
        // An RGB profile cannot describe one grey channel, so the pixels must come out exactly as
        // stored.
        QCOMPARE(DecodeJpeg(WithSegments(plain, IccSegments(AdobeRgbProfile())), nullptr), stored);
    }

    void bitmapConvertsThroughItsColourSpace_data()
    {
        QTest::addColumn<QByteArray>("bitmap");
        QTest::addColumn<QByteArray>("source"); // the colours' profile; empty: left as stored
        QTest::addColumn<QByteArray>("display");
        const QImage patches = Patches(kColours);
        // Display P3's primaries as XYZ of some brightness, and sRGB's as chromaticities summing
        // to 1 (as bmpsuite's pal8v4.bmp has them).
        const double p3[9] = {0.680 * 0.7, 0.320 * 0.7, 0.0 * 0.7, 0.265 * 2, 0.690 * 2, 0.045 * 2, 0.150, 0.060, 0.790};
        // Already chromaticities: the three numbers of each endpoint add up to 1, as in 0.64 +
        // 0.33 + 0.03.
        const double srgb[9] = {0.64, 0.33, 0.03, 0.30, 0.60, 0.10, 0.15, 0.06, 0.79};
        const double gamma22[3] = {2.2, 2.2, 2.2};
        const double zeros[9] = {};
        const double noGammas[3] = {};
        const QByteArray none;
        QTest::newRow("V5 embedded Display P3") << BitmapV5(patches, kBitmapEmbedded, DisplayP3Profile())
                                                << DisplayP3Profile() << none;
        QTest::newRow("V5 embedded Adobe RGB") << BitmapV5(patches, kBitmapEmbedded, AdobeRgbProfile())
                                               << AdobeRgbProfile() << none;
        QTest::newRow("V5 embedded ProPhoto, P3 display") << BitmapV5(patches, kBitmapEmbedded, ProPhotoProfile())
                                                          << ProPhotoProfile() << DisplayP3Profile();
        // The endpoints are scaled by 0.7, 2 and 1, and the decoder must divide that out: red is
        // 0.476, 0.224, 0 with the sum 0.7, and 0.476 / 0.7 gives back x = 0.68.
        QTest::newRow("V5 calibrated Display P3") << BitmapV5(patches, 0, {}, p3, gamma22) << DisplayP3Gamma22() << none;
        // sRGB's primaries with a 2.2 power curve are not sRGB, whose curve has a straight part
        // near black, so this row must be converted.
        QTest::newRow("V5 calibrated sRGB, gamma 2.2") << BitmapV5(patches, 0, {}, srgb, gamma22)
                                                       << RgbProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 2.2))
                                                       << none;
        QTest::newRow("V5 sRGB") << BitmapV5(patches, kBitmapSrgb) << none << none;
        // The header names sRGB without carrying a profile; on a Display P3 display it must
        // convert just as an embedded sRGB profile would.
        QTest::newRow("V5 sRGB, P3 display") << BitmapV5(patches, kBitmapSrgb) << SrgbProfile() << DisplayP3Profile();
        // A linked profile is a file name where the profile's bytes would be. The bitmap must
        // decode as an untagged one.
        QTest::newRow("V5 linked") << BitmapV5(patches, kBitmapLinked, QByteArray("/etc/passwd")) << none << none;
        // A calibrated header whose endpoints and gammas are all zero describes no colour space,
        // so it counts as untagged.
        QTest::newRow("V5 calibrated without numbers") << BitmapV5(patches, 0, {}, zeros, noGammas) << none << none;
        QTest::newRow("V5 embedded sRGB") << BitmapV5(patches, kBitmapEmbedded, SrgbProfile()) << none << none;
    }

    void bitmapConvertsThroughItsColourSpace()
    {
        QFETCH(QByteArray, bitmap);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, display);
        const QImage patches = Patches(kColours);
        const colour::DestinationPtr destination = colour::Destination::Make(display);
        const QImage whole = DecodeBitmap(bitmap, MaxBitmapPixels, destination.get());
        // The streamed decode starts from the 14-byte file header and the 124-byte V5 header alone
        // and fetches the rest through the reader, pixels and profile included. It must give the
        // same picture as the decode from memory.
        const std::optional<QImage> streamed = DecodeBitmapStream(
            bitmap.left(14 + 124), bitmap.size(),
            [&bitmap](char* into, qsizetype size, qint64 offset) {
                // Gives what is left when a read crosses the end, and 0 when it starts beyond it:
                // with 10 bytes left, a request for 100 returns 10.
                const qsizetype n = std::max<qsizetype>(0, std::min<qsizetype>(size, bitmap.size() - offset));
                std::memcpy(into, bitmap.constData() + offset, std::size_t(n));
                return n;
            },
            destination.get());
        QVERIFY(streamed);
        QCOMPARE(*streamed, whole);
        if (source.isEmpty() && display.isEmpty()) {
            // QImage's comparison is false for images of different formats, so the decoded picture
            // is brought to the patches' format first. Bitmaps lose nothing, so the patches
            // themselves are the expected pixels.
            QCOMPARE(whole.convertToFormat(QImage::Format_RGB32), patches);
            return;
        }
        // A lower limit than the 8 used for JPEGs, because sRGB's primaries at gamma 2.2 shift
        // colours by a few steps: grey 10 is about 0.0008 of full light there, which sRGB writes
        // as about 3.
        QVERIFY(MaxChannelDifference(whole, patches) > 1);
        QCOMPARE_LE(MaxChannelDifference(whole, Transformed(patches, source, display)), 1);
    }

    void hostileProfilesLeavePixelsAlone_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        const QImage patches = Patches(kColours);
        const QByteArray plain = EncodeJpegWithProfile(patches, {});
        const QByteArray p3 = DisplayP3Profile();
        // Cut into small chunks so that there are several to drop, repeat and renumber.
        std::vector<QByteArray> chunks = IccSegments(p3, 200);
        QTest::newRow("truncated") << EncodeJpegWithProfile(patches, Truncated(p3));
        QTest::newRow("declared size too large") << EncodeJpegWithProfile(patches, WithDeclaredSize(p3, 1u << 30));
        // Shorter than the 128-byte header that a profile must have.
        QTest::newRow("declared size too small") << EncodeJpegWithProfile(patches, WithDeclaredSize(p3, 12));
        QTest::newRow("unknown colour space") << EncodeJpegWithProfile(patches, WithColourSpace(p3, "ABCD"));
        QTest::newRow("CMYK profile on RGB") << EncodeJpegWithProfile(patches, WithColourSpace(p3, "CMYK"));
        QTest::newRow("garbage") << EncodeJpegWithProfile(patches, QByteArray(3000, '\x5A'));
        std::vector<QByteArray> missing = chunks;
        // The remaining chunks still state the old total, so the gap can be noticed.
        missing.erase(missing.begin() + 1);
        QTest::newRow("chunk missing") << WithSegments(plain, missing);
        std::vector<QByteArray> repeated = chunks;
        // The number of segments is still right, but chunk 1 comes twice and chunk 2 not at all;
        // counting segments is not enough to notice it.
        repeated[1] = repeated[0];
        QTest::newRow("chunk repeated") << WithSegments(plain, repeated);
        std::vector<QByteArray> numberedZero = chunks;
        // Skips the marker (2 bytes), the length (2) and the ICC_PROFILE name with its NUL (12) to
        // reach the chunk's number. Numbers start at 1, so 0 would index before the first chunk.
        numberedZero[0][2 + 2 + 12] = 0;
        QTest::newRow("chunk numbered 0") << WithSegments(plain, numberedZero);
        // 255 chunks of the largest size a segment holds: about 16 MB.
        QByteArray huge = p3;
        // A segment's length field reaches 65535 and counts itself (2), the name (12) and the
        // chunk's number and total (2), leaving 65519 bytes. The total is one byte, hence 255
        // chunks and 16,707,345 bytes.
        huge.append(QByteArray(255 * 65519 - p3.size(), '\0'));
        // The declared size is made to match, so a mismatch in length cannot be the reason for
        // refusing this profile.
        huge = WithDeclaredSize(huge, std::uint32_t(huge.size()));
        QTest::newRow("16 MB of chunks") << WithSegments(plain, IccSegments(huge));
        QTest::newRow("lut16 table without its data") << EncodeJpegWithProfile(patches, Lut16BombProfile(13));
        QTest::newRow("lut8 table without its data") << EncodeJpegWithProfile(patches, Lut8BombProfile());
        QTest::newRow("lutAtoB table without its data") << EncodeJpegWithProfile(patches, LutAtoBBombProfile());
        QTest::newRow("tone curve longer than its tag") << EncodeJpegWithProfile(patches, CurveBombProfile());
    }

    // The picture decodes as if it had no profile, with no error.
    void hostileProfilesLeavePixelsAlone()
    {
        QFETCH(QByteArray, jpeg);
        const QImage stored = DecodeJpeg(EncodeJpegWithProfile(Patches(kColours), {}), nullptr);
        const QImage decoded = DecodeJpeg(jpeg, nullptr);
        QCOMPARE(decoded, stored);
        // With a display profile: converted as an untagged (sRGB) picture.
        const colour::DestinationPtr p3 = colour::Destination::Make(DisplayP3Profile());
        // A bad profile must cost the picture its own colour space and nothing more: the step from
        // sRGB to the display still has to run.
        QCOMPARE_LE(MaxChannelDifference(DecodeJpeg(jpeg, p3.get()), Transformed(stored, {}, DisplayP3Profile())), 1);
    }

    void chunksInAnyOrder()
    {
        const QImage patches = Patches(kColours);
        const QByteArray plain = EncodeJpegWithProfile(patches, {});
        // With chunks this small and in reverse, joining them in file order would put the
        // profile's end first; they have to be placed by their numbers.
        std::vector<QByteArray> chunks = IccSegments(ProPhotoProfile(), 100);
        std::reverse(chunks.begin(), chunks.end());
        const QImage stored = DecodeJpeg(plain, nullptr);
        QCOMPARE_LE(MaxChannelDifference(DecodeJpeg(WithSegments(plain, chunks), nullptr),
                        Transformed(stored, ProPhotoProfile(), {})),
            1);
    }

    void hostileBitmapProfiles_data()
    {
        QTest::addColumn<QByteArray>("bitmap");
        const QImage patches = Patches(kColours);
        QTest::newRow("truncated") << BitmapV5(patches, kBitmapEmbedded, Truncated(AdobeRgbProfile()));
        QTest::newRow("unknown colour space")
            << BitmapV5(patches, kBitmapEmbedded, WithColourSpace(AdobeRgbProfile(), "ABCD"));
        QByteArray pastTheEnd = BitmapV5(patches, kBitmapEmbedded, AdobeRgbProfile());
        // The profile is the last thing in the file, so the cut shortens it and leaves the pixels
        // whole.
        pastTheEnd.chop(10);
        QTest::newRow("profile past the file's end") << pastTheEnd;
        QByteArray hugeSize = BitmapV5(patches, kBitmapEmbedded, AdobeRgbProfile());
        // The profile size field of the V5 header, after the 14-byte file header. All four bytes
        // 0x7F make 2,139,062,143, which still fits a signed 32-bit number.
        for (int i = 0; i < 4; ++i)
            hugeSize[14 + 116 + i] = char(0x7F);
        QTest::newRow("profile size 2 GB") << hugeSize;
        QByteArray hugeOffset = BitmapV5(patches, kBitmapEmbedded, AdobeRgbProfile());
        // The profile offset field, set to 4,294,967,295. It counts from the start of the V5
        // header, so adding the file header's 14 bytes in 32 bits would wrap round to 13.
        for (int i = 0; i < 4; ++i)
            hugeOffset[14 + 112 + i] = char(0xFF);
        QTest::newRow("profile offset 4 GB") << hugeOffset;
        // Red's X is -1 while the other endpoints and the gammas are usable, so the negative
        // number alone has to rule the calibration out.
        const double negative[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double gammas[3] = {2.2, 2.2, 2.2};
        QTest::newRow("calibrated, negative endpoint") << BitmapV5(patches, 0, {}, negative, gammas);
        QTest::newRow("lut16 table without its data") << BitmapV5(patches, kBitmapEmbedded, Lut16BombProfile(12));
    }

    void hostileBitmapProfiles()
    {
        QFETCH(QByteArray, bitmap);
        QCOMPARE(DecodeBitmap(bitmap).convertToFormat(QImage::Format_RGB32), Patches(kColours));
    }

    // A table that declares hundreds of megabytes in a profile of a few hundred bytes: the
    // picture shows untagged, and its decode takes no more memory than its pixels would, whether
    // the check refuses the profile or Little CMS's memory cap refuses the allocation.
    void profileTablesStayWithinMemory_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("bitmap");
        const QImage patches = Patches(kColours);
        // Profiles that differ, so that neither decode finds the other's transform made.
        QTest::newRow("JPEG") << EncodeJpegWithProfile(patches, Lut16BombProfile(15)) << false;
        // The arguments 15 and 14 also differ from the 13 and 12 of the earlier tests, which run
        // in the same process. A new row needs a profile of its own too, or it may measure a
        // decode that does no work.
        QTest::newRow("bitmap V5") << BitmapV5(patches, kBitmapEmbedded, Lut16BombProfile(14)) << true;
        QTest::newRow("float table, JPEG") << EncodeJpegWithProfile(patches, FloatTableBombProfile()) << false;
    }

    void profileTablesStayWithinMemory()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, bitmap);
        PeakGrowth peak;
        if (!peak.Start())
            CANNOT_RUN("the peak resident size cannot be reset here");
        // Taken before the decode, so that memory Little CMS already holds from earlier tests is
        // not counted against this one.
        const std::size_t lcmsBefore = colour::ColourMemoryInUse();
        colour::ResetPeakColourMemory();
        const QImage decoded = bitmap ? DecodeBitmap(file).convertToFormat(QImage::Format_RGB32) : DecodeJpeg(file, nullptr);
        // Both limits are 64 MB. The resident size misses memory that is allocated but never
        // touched; the colour memory count below covers that case.
        QCOMPARE_LT(peak.Bytes(), qint64(64) << 20);
        QCOMPARE_LT(colour::PeakColourMemory() - lcmsBefore, std::size_t(64) << 20);
        // Decoded after the measurements, so that its own memory does not add to the peak.
        const QImage untagged = bitmap ? Patches(kColours) : DecodeJpeg(EncodeJpegWithProfile(Patches(kColours), {}), nullptr);
        QCOMPARE(decoded, untagged);
    }

    // Why a profile is not used names what is wrong with it.
    void refusalSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lut16") << Lut16BombProfile() << "the colour profile's A2B0 tag declares more than it holds";
        QTest::newRow("lut8") << Lut8BombProfile() << "the colour profile's A2B0 tag declares more than it holds";
        QTest::newRow("lutAtoB") << LutAtoBBombProfile() << "the colour profile's A2B0 tag declares more than it holds";
        QTest::newRow("tone curve") << CurveBombProfile() << "the colour profile's rTRC tag declares too large a table";
        QByteArray pastTheEnd = AdobeRgbProfile();
        pastTheEnd[128 + 4 + 8] = char(0x7F); // the first tag's offset
        // The expected name is read from bytes 132 to 135, the signature of the first table entry,
        // so the row holds whichever tag the profile was written with first. Signatures are padded
        // with spaces, hence the trim.
        QTest::newRow("tag past the end") << pastTheEnd << QString("the colour profile's %1 tag runs past its end").arg(QString::fromLatin1(pastTheEnd.mid(132, 4)).trimmed());
        // At 12 bytes an entry, this count would need a table of 3,221,225,472 bytes.
        QTest::newRow("tag table past the end") << WithTagCount(AdobeRgbProfile(), 0x10000000) << "the colour profile's tag table runs past its end";
        // This profile is well formed and passes the structure check in wellFormedProfilesPass; it
        // is refused because the pixels to convert are Bgra.
        QTest::newRow("CMYK profile on RGB") << CmykProfile() << "the colour profile is for another colour space";
    }

    void refusalSaysWhy()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, reason);
        colour::Conversion conversion;
        // The null destination stands for sRGB, so the profile itself is what decides whether
        // there is a conversion.
        conversion.Choose(profile, colour::Layout::Bgra, nullptr);
        QVERIFY(!conversion.Active());
        QCOMPARE(conversion.Refusal(), reason);
    }

    // The check lets the profiles that cameras, editors and Little CMS write through.
    void wellFormedProfilesPass_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::newRow("sRGB") << SrgbProfile();
        QTest::newRow("Adobe RGB") << AdobeRgbProfile();
        QTest::newRow("ProPhoto") << ProPhotoProfile();
        QTest::newRow("CMYK table") << CmykProfile();
        const Lcms lab4(cmsCreateLab4Profile(nullptr));
        QTest::newRow("Lab v4 (lutAtoB)") << SavedProfile(lab4.handle);
        const Lcms lab2(cmsCreateLab2Profile(nullptr));
        QTest::newRow("Lab v2 (lut16)") << SavedProfile(lab2.handle);
    }

    void wellFormedProfilesPass()
    {
        QFETCH(QByteArray, profile);
        // An empty string means that nothing is wrong. Comparing strings instead of testing for
        // empty puts the reason in the failure message.
        QCOMPARE(colour::IccProblem(reinterpret_cast<const unsigned char*>(profile.constData()), std::size_t(profile.size())), QString());
    }

    // A display profile that is not RGB, or not a profile, counts as sRGB.
    void unusableDisplayProfile_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::newRow("none") << QByteArray();
        // A sound profile, but it asks for nothing beyond the default, and a null destination
        // already means sRGB.
        QTest::newRow("sRGB") << SrgbProfile();
        QTest::newRow("garbage") << QByteArray(500, 'x');
        QTest::newRow("truncated") << Truncated(DisplayP3Profile());
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        const Lcms gray(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        cmsFreeToneCurve(curve);
        QTest::newRow("grey") << SavedProfile(gray.handle);
        // Longer than the cap by the length of a whole Display P3 profile, which would be usable
        // without the zeros.
        QTest::newRow("beyond the cap") << DisplayP3Profile() + QByteArray(colour::kMaxProfileBytes, '\0');
    }

    void unusableDisplayProfile()
    {
        QFETCH(QByteArray, display);
        // Checked both ways: made directly from the bytes, and through the process-wide setting
        // that pictures use.
        QVERIFY(!colour::Destination::Make(display));
        colour::SetDisplayProfile(display);
        QVERIFY(!colour::ScreenDestination());
    }
};

// The class has Q_OBJECT but sits in a .cpp file, so its generated moc code has to be included
// here, after the class is complete.
QTEST_MAIN(TestColour)
#include "test_colour.moc"
