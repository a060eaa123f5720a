// The WebP adapter over files made by libwebp's own encoders: lossy, lossless, alpha, the ICCP
// and EXIF chunks, the size decoded for the screen's need, animations with their delays, loops
// and budget, rows as they come, and every message.

#include "decoder/Adapter.h"
#include "decoder/MemorySink.h"

#include <QTest>
#include <QtEndian>

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using decoder::Status;
using testing::MemorySink;

namespace {

// Channels run from 0 to 255 and the colours are not multiplied by alpha, so the same values serve
// both as encoder input and as the expected output.
struct Rgba {
    int r, g, b, a;
};

// Four flat quarters, the lower right one half transparent, so that pixels near the quarters'
// middles keep their colour at any scale.
constexpr Rgba kQuarters[4] = {{200, 30, 40, 255}, {20, 180, 60, 255}, {30, 50, 210, 255}, {240, 200, 20, 128}};

// With alpha false only the alpha byte changes to 255. The colours stay those of kQuarters, so one
// table serves opaque and translucent pictures alike.
std::vector<std::uint8_t> QuartersPicture(int width, int height, bool alpha)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The lower half adds 2 to the index and the right half adds 1. In a 64 by 48 picture,
            // pixel (40, 30) has y >= 24 and x >= 32, so it takes entry 3, the half transparent
            // one, and is written at byte (30 * 64 + 40) * 4 = 7840.
            const Rgba c = kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(c.r);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.b);
            p[3] = std::uint8_t(alpha ? c.a : 255);
        }
    return rgba;
}

// Takes ownership of a buffer that libwebp allocated: the bytes are copied first, then the buffer
// is released with libwebp's own WebPFree, so the caller must not touch the pointer afterwards. A
// null pointer with size 0 gives an empty array.
QByteArray Take(std::uint8_t* output, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(output), qsizetype(size));
    WebPFree(output);
    return bytes;
}

QByteArray Encode(const std::vector<std::uint8_t>& rgba, int width, int height, bool lossless)
{
    std::uint8_t* output = nullptr;
    // The stride is width * 4 because the rows are packed without padding. Lossy coding uses
    // quality 90, which the stills test meets with a tolerance of 6 levels on the flat quarters.
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                                      : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &output);
    return Take(output, size);
}

QByteArray Quarters(int width, int height, bool lossless, bool alpha)
{
    return Encode(QuartersPicture(width, height, alpha), width, height, lossless);
}

// A still picture with ICCP and EXIF chunks added by libwebp's muxer.
QByteArray WithChunks(const QByteArray& webp, const QByteArray& icc, const QByteArray& exif)
{
    const WebPData image{reinterpret_cast<const std::uint8_t*>(webp.constData()), std::size_t(webp.size())};
    // The 1 makes the muxer keep its own copy of the image, and the chunk calls below pass 1 for
    // the same reason.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    const WebPData iccData{reinterpret_cast<const std::uint8_t*>(icc.constData()), std::size_t(icc.size())};
    const WebPData exifData{reinterpret_cast<const std::uint8_t*>(exif.constData()), std::size_t(exif.size())};
    // An empty array means that the chunk is left out altogether, not written with no content.
    if (!icc.isEmpty())
        WebPMuxSetChunk(mux, "ICCP", &iccData, 1);
    if (!exif.isEmpty())
        WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
    WebPData assembled;
    WebPDataInit(&assembled);
    // Assembling allocates a new buffer that does not belong to the muxer, so the muxer can be
    // deleted before the bytes are read. Take then frees that buffer, which is why the const of
    // WebPData has to be cast away.
    WebPMuxAssemble(mux, &assembled);
    WebPMuxDelete(mux);
    return Take(const_cast<std::uint8_t*>(assembled.bytes), assembled.size);
}

// A TIFF header and IFD0 holding one Orientation SHORT, as a WebP EXIF chunk carries it.
QByteArray ExifWithOrientation(int orientation)
{
    // Little-endian TIFF: the 8 byte header points to an IFD at offset 8, which holds a count of
    // 1, one 12 byte entry (tag 0x0112, type 3, count 1, the value) and a zero offset for the next
    // IFD, 26 bytes in all. The "Exif" prefix known from JPEG is absent.
    const char bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation), 0, 0, 0,
        0, 0, 0, 0};
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    return QByteArray(bytes, sizeof bytes);
}

// Anything that only looks like a profile does: the adapter hands the chunk on untouched.
QByteArray SomeProfile() { return QByteArray("profile bytes of a colour space").repeated(5); }

struct Frame {
    Rgba colour;
    int delayMs;
};

// A lossless animation of flat frames, each shown for its delay.
QByteArray Animation(int width, int height, const std::vector<Frame>& frames, int loops)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // A loop count of 0 means endless repetition in the WebP format.
    options.anim_params.loop_count = loops;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // The encoder wants the start time of a frame, not its duration, so delays are summed. Delays
    // of 100, 250 and 40 give starts of 0, 100 and 350, and an end at 390.
    int timestamp = 0;
    for (const Frame& frame : frames) {
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = std::uint8_t(frame.colour.r);
            rgba[i + 1] = std::uint8_t(frame.colour.g);
            rgba[i + 2] = std::uint8_t(frame.colour.b);
            rgba[i + 3] = std::uint8_t(frame.colour.a);
        }
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = width;
        picture.height = height;
        // Must be set before the import, so that the pixels are stored as ARGB. Otherwise they
        // would be converted to YUV and lose the exact colours that the animation test compares.
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += frame.delayMs;
    }
    // A null frame closes the animation. Its timestamp gives the last frame its duration, here 390
    // - 350 = 40 for the example above.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled;
    WebPDataInit(&assembled);
    WebPAnimEncoderAssemble(encoder, &assembled);
    WebPAnimEncoderDelete(encoder);
    return Take(const_cast<std::uint8_t*>(assembled.bytes), assembled.size);
}

// A RIFF container around a lossless stream header of the given size and nothing after it.
QByteArray LosslessHeader(int width, int height)
{
    // After the signature byte a VP8L stream holds width - 1 and height - 1 in 14 bits each,
    // lowest bits first, then the alpha flag and version, left 0 here. For 16383 by 16383 both
    // fields are 0x3FFE, so bits is 0x0FFFBFFE and is stored as FE BF FF 0F.
    const std::uint32_t bits = std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
    QByteArray stream("\x2f", 1);
    for (int i = 0; i < 4; ++i)
        stream += char((bits >> (8 * i)) & 0xFF);
    stream += QByteArray(63, '\x55'); // an even chunk: RIFF pads odd ones
    QByteArray chunk = QByteArray("VP8L") + QByteArray(4, '\0') + stream;
    // Sizes are filled in once the lengths are known. The chunk size leaves out its own 8 byte
    // header: 1 + 4 + 63 = 68.
    qToLittleEndian<quint32>(quint32(stream.size()), chunk.data() + 4);
    QByteArray file = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBP" + chunk;
    // The RIFF size leaves out the first 8 bytes of the file: 12 + 8 + 68 = 88 bytes in all, so 80
    // is written.
    qToLittleEndian<quint32>(quint32(file.size() - 8), file.data() + 4);
    return file;
}

// Noise that lossy coding cannot squeeze much, so the file is long enough to come in pieces.
QByteArray Noise(int width, int height)
{
    // The fixed seed yields the same picture on every run, so the file size that rowsAsTheyCome
    // depends on does not vary between runs.
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    // Every fourth byte is alpha and stays opaque, so the lossy file holds colour data only and
    // needs no separate alpha chunk.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : std::uint8_t(random());
    return Encode(rgba, width, height, false);
}

// The input only points into the file's bytes, so the array must outlive the call. A need of 0 on
// both sides asks for the natural size, and the default budget is 1 GiB.
decoder::Outcome Decode(const QByteArray& file, MemorySink& sink, int needWidth = 0, int needHeight = 0,
    std::uint64_t budget = std::uint64_t{1} << 30)
{
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.needWidth = needWidth;
    input.needHeight = needHeight;
    input.budget = budget;
    return decoder::DecodeWebp(input, sink);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. The names must therefore stay in step.
class TestWebp : public QObject {
    Q_OBJECT

private slots:
    void stills_data();
    void stills();
    void animations_data();
    void animations();
    void rowsAsTheyCome();
    void failures_data();
    void failures();
};

// Both expected sizes are as stored, before any turning: orientation 6 still expects 64 by 48. In
// the last row a need of 150 by 100 becomes 100 by 150 for the stored picture; 150 / 300 exceeds
// 100 / 400, so the scale is one half and the result 200 by 150.
void TestWebp::stills_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("needWidth");
    QTest::addColumn<int>("needHeight");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<int>("tolerance"); // levels per channel: 0 for lossless coding

    const QByteArray none;
    QTest::newRow("lossless") << Quarters(64, 48, true, false) << 0 << 0 << QSize(64, 48) << QSize(64, 48) << false
                              << 1 << none << 0;
    QTest::newRow("lossless alpha, not premultiplied")
        << Quarters(64, 48, true, true) << 0 << 0 << QSize(64, 48) << QSize(64, 48) << true << 1 << none << 0;
    QTest::newRow("lossy") << Quarters(64, 48, false, false) << 0 << 0 << QSize(64, 48) << QSize(64, 48) << false << 1
                           << none << 6;
    QTest::newRow("lossy alpha") << Quarters(64, 48, false, true) << 0 << 0 << QSize(64, 48) << QSize(64, 48) << true
                                 << 1 << none << 6;
    QTest::newRow("profile and orientation")
        << WithChunks(Quarters(64, 48, true, false), SomeProfile(), ExifWithOrientation(6)) << 0 << 0 << QSize(64, 48)
        << QSize(64, 48) << false << 6 << SomeProfile() << 0;
    // Orientation values run from 1 to 8, so the 0 stored here is not a usable one and the layout
    // must report 1, upright.
    QTest::newRow("EXIF without orientation")
        << WithChunks(Quarters(64, 48, true, false), none, ExifWithOrientation(0)) << 0 << 0 << QSize(64, 48)
        << QSize(64, 48) << false << 1 << none << 0;
    // The smallest size that covers the need with the picture's shape.
    QTest::newRow("scaled, height decides") << Quarters(400, 300, false, false) << 100 << 100 << QSize(134, 100)
                                            << QSize(400, 300) << false << 1 << none << 6;
    // The larger of the two ratios wins: 200 / 400 is one half and 50 / 300 only a sixth, so the
    // height becomes 150. In the row above, 100 / 300 beats 100 / 400, and 133.3 is rounded up to
    // 134 to keep the need covered.
    QTest::newRow("scaled, width decides") << Quarters(400, 300, false, false) << 200 << 50 << QSize(200, 150)
                                           << QSize(400, 300) << false << 1 << none << 6;
    // The coding is lossless, but the scaling may round, hence a tolerance of one level.
    QTest::newRow("scaled lossless alpha")
        << Quarters(400, 300, true, true) << 100 << 75 << QSize(100, 75) << QSize(400, 300) << true << 1 << none << 1;
    // The picture is not enlarged to meet the need; it keeps its natural size.
    QTest::newRow("need larger than the picture")
        << Quarters(400, 300, false, false) << 1000 << 1000 << QSize(400, 300) << QSize(400, 300) << false << 1 << none
        << 6;
    // A side of 0 makes no demand, so the height alone sets the scale: 60 / 300 is a fifth, and
    // 400 / 5 gives 80.
    QTest::newRow("need on one side only") << Quarters(400, 300, false, false) << 0 << 60 << QSize(80, 60)
                                           << QSize(400, 300) << false << 1 << none << 6;
    // Turned a quarter, the stored width must cover the need's height.
    QTest::newRow("scaled, turned a quarter")
        << WithChunks(Quarters(400, 300, false, false), none, ExifWithOrientation(6)) << 150 << 100 << QSize(200, 150)
        << QSize(400, 300) << false << 6 << none << 6;
}

void TestWebp::stills()
{
    QFETCH(QByteArray, file);
    QFETCH(int, needWidth);
    QFETCH(int, needHeight);
    QFETCH(QSize, decoded);
    QFETCH(QSize, natural);
    QFETCH(bool, alpha);
    QFETCH(int, orientation);
    QFETCH(QByteArray, icc);
    QFETCH(int, tolerance);

    MemorySink sink;
    const decoder::Outcome outcome = Decode(file, sink, needWidth, needHeight);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    const decoder::Layout& layout = sink.Layout();
    QCOMPARE(QSize(layout.width, layout.height), decoded);
    QCOMPARE(QSize(layout.naturalWidth, layout.naturalHeight), natural);
    QCOMPARE(layout.alpha, alpha);
    QCOMPARE(layout.orientation, orientation);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(layout.icc.data()), qsizetype(layout.icc.size())), icc);
    QCOMPARE(int(layout.pixels), int(decoder::PixelLayout::Bgra));
    // A still picture counts as one frame played once, unlike the 0 that stands for endless
    // animations.
    QCOMPARE(layout.loops, 1);
    QCOMPARE(sink.Frames(), std::size_t(1));
    QCOMPARE(sink.rows, decoded.height());

    // The middle of each quarter, in BGRA as stored, alpha not multiplied into the colours.
    const QImage image = sink.Frame();
    // q % 2 picks the column and q / 2 the row, matching the index in QuartersPicture. For a
    // decoded size of 134 by 100 the points are x = 33 or 100 and y = 25 or 75, far enough from
    // the borders that scaling and lossy coding do not mix in a neighbour's colour.
    for (int q = 0; q < 4; ++q) {
        const int x = decoded.width() / 4 + (q % 2) * decoded.width() / 2;
        const int y = decoded.height() / 4 + (q / 2) * decoded.height() / 2;
        const QRgb got = image.pixel(x, y);
        const Rgba want = kQuarters[q];
        // The table holds 128 for the last quarter even when the picture was encoded opaque, so
        // the expected alpha has to follow the column.
        const int wantAlpha = alpha ? want.a : 255;
        const bool near = std::abs(qRed(got) - want.r) <= tolerance && std::abs(qGreen(got) - want.g) <= tolerance && std::abs(qBlue(got) - want.b) <= tolerance && std::abs(qAlpha(got) - wantAlpha) <= tolerance;
        if (!near)
            QFAIL(qPrintable(QStringLiteral("quarter %1: got %2,%3,%4,%5")
                                 .arg(q)
                                 .arg(qRed(got))
                                 .arg(qGreen(got))
                                 .arg(qBlue(got))
                                 .arg(qAlpha(got))));
    }
}

void TestWebp::animations_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("loops");
    QTest::addColumn<std::uint64_t>("sinkBudget");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<bool>("ended");

    // Only the last frame is translucent, yet the layout must report alpha for the whole
    // animation. The colours are repeated in animations(), so change both together.
    const std::vector<Frame> three = {{{250, 0, 0, 255}, 100}, {{0, 250, 0, 255}, 250}, {{0, 0, 250, 128}, 40}};
    // One decoded frame takes 32 * 24 * 4 = 3072 bytes, so the budget row below gives the sink
    // 6144, exactly two frames.
    const std::uint64_t frame = 32 * 24 * 4, plenty = std::uint64_t{1} << 32;
    QTest::newRow("three frames, three loops")
        << Animation(32, 24, three, 3) << 3 << plenty << QList<int>{100, 250, 40} << true;
    QTest::newRow("for ever") << Animation(32, 24, three, 0) << 0 << plenty << QList<int>{100, 250, 40} << true;
    // Room for two frames: the animation ends with them.
    QTest::newRow("budget for two frames")
        << Animation(32, 24, three, 0) << 0 << frame * 2 << QList<int>{100, 250} << false;
}

void TestWebp::animations()
{
    QFETCH(QByteArray, file);
    QFETCH(int, loops);
    QFETCH(std::uint64_t, sinkBudget);
    QFETCH(QList<int>, delays);
    QFETCH(bool, ended);

    // The limit under test belongs to the sink; Decode keeps its own default budget. Running out
    // of room here still ends with Ok, only with fewer frames and ended left false.
    MemorySink sink(sinkBudget);
    const decoder::Outcome outcome = Decode(file, sink);
    QCOMPARE(int(outcome.status), int(Status::Ok));
    const decoder::Layout& layout = sink.Layout();
    QCOMPARE(QSize(layout.width, layout.height), QSize(32, 24));
    QCOMPARE(layout.loops, loops);
    QVERIFY(layout.alpha);
    QCOMPARE(sink.Frames(), std::size_t(delays.size()));
    QCOMPARE(QList<int>(sink.delays.begin(), sink.delays.end()), delays);
    QCOMPARE(sink.ended, ended);
    // In the order of the encoded frames; when the budget stops the animation early, only the
    // first entries are compared. The third must keep alpha 128 and not be blended with the green
    // frame before it.
    const QRgb colours[] = {qRgba(250, 0, 0, 255), qRgba(0, 250, 0, 255), qRgba(0, 0, 250, 128)};
    for (std::size_t i = 0; i < sink.Frames(); ++i) {
        const QImage image = sink.Frame(i);
        // Opposite corners show that the frame covers the canvas. The comparison is exact because
        // the frames are coded losslessly.
        QCOMPARE(image.pixel(0, 0), colours[i]);
        QCOMPARE(image.pixel(31, 23), colours[i]);
    }
}

void TestWebp::rowsAsTheyCome()
{
    const QByteArray file = Noise(512, 1024);
    // A precondition of the test: the file must exceed 256 KiB, or it might be decoded in too few
    // pieces for the row reports below to show anything.
    QVERIFY(file.size() > 4 * 64 * 1024);
    MemorySink sink;
    QCOMPARE(int(Decode(file, sink).status), int(Status::Ok));
    QVERIFY2(sink.rowReports > 2, qPrintable(QString::number(sink.rowReports)));
    QCOMPARE(sink.rows, 1024);

    // Whole rows come before the cut; the decoder stops at the first report past the mark.
    MemorySink cancelled;
    cancelled.cancelAfterRows = 1;
    QCOMPARE(int(Decode(file, cancelled).status), int(Status::Cancelled));
    // Fewer rows than the full height prove that decoding stopped early, and did not merely report
    // the cancellation at the end.
    QVERIFY(cancelled.rows < 1024);
}

void TestWebp::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("needWidth");
    QTest::addColumn<std::uint64_t>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("began");

    // The absurd size needs 16383 * 16383 * 4 = 1,073,610,756 bytes, just under the 1,073,741,824
    // of plenty. Those rows therefore use the 64 MiB budget, which it does exceed.
    const std::uint64_t plenty = std::uint64_t{1} << 30, fuzz = std::uint64_t{64} << 20;
    const QByteArray lossless = Quarters(64, 48, true, true);
    const QByteArray noise = Noise(64, 64);
    const QByteArray animation = Animation(32, 24, {{{1, 2, 3, 255}, 50}, {{4, 5, 6, 255}, 50}}, 0);
    const int failed = int(Status::Failed), oom = int(Status::OutOfMemory);
    const QString truncated = "The WebP file is truncated", damaged = "The WebP file is damaged";

    QTest::newRow("empty") << QByteArray() << 0 << plenty << failed << truncated << false;
    // 20 bytes hold just the 12 byte RIFF header and the 8 byte chunk header, so the picture's
    // size is not yet known and the sink must not have begun. Cutting in half, as in the next
    // rows, leaves the size readable, so there it has.
    QTest::newRow("header cut") << lossless.left(20) << 0 << plenty << failed << truncated << false;
    QTest::newRow("lossless cut in half") << lossless.left(lossless.size() / 2) << 0 << plenty << failed << truncated
                                          << true;
    QTest::newRow("lossy cut in half") << noise.left(noise.size() / 2) << 0 << plenty << failed << truncated << true;
    QTest::newRow("animation cut") << animation.left(animation.size() - 10) << 0 << plenty << failed << truncated
                                   << false;
    // A complete RIFF header with a form type other than WEBP must count as damage, not
    // truncation. The explicit 16 keeps the zero bytes inside the literal.
    QTest::newRow("not WebP") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + QByteArray(40, 'x') << 0 << plenty
                              << failed << damaged << false;
    // The first 40 bytes stay intact. They cover the RIFF, chunk and frame headers, 12 + 8 + 10
    // bytes, so the size can be read and the sink begins before the decoder meets the bad data.
    QByteArray garbled = noise;
    for (int i = 40; i < garbled.size(); ++i)
        garbled[i] = char(0xFF);
    QTest::newRow("lossy data garbled") << garbled << 0 << plenty << failed << damaged << true;
    // The picture needs 64 * 48 * 4 = 12288 bytes and the budget is one byte less. Out of memory
    // comes with an empty message, unlike the failed rows.
    QTest::newRow("over the budget") << lossless << 0 << std::uint64_t(64 * 48 * 4 - 1) << oom << QString() << false;
    QTest::newRow("absurd size") << LosslessHeader(16383, 16383) << 0 << fuzz << oom << QString() << false;
    // Lossless streams keep every pixel, whatever the scale the screen needs.
    QTest::newRow("absurd size scaled") << LosslessHeader(16383, 16383) << 100 << fuzz << oom << QString() << false;
}

void TestWebp::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(int, needWidth);
    QFETCH(std::uint64_t, budget);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, began);

    MemorySink sink;
    // The one column serves as the need for both sides, so 100 asks for 100 by 100.
    const decoder::Outcome outcome = Decode(file, sink, needWidth, needWidth, budget);
    QCOMPARE(int(outcome.status), status);
    QCOMPARE(QString::fromStdString(outcome.message), message);
    // Tells whether the failure came before or after the sink was started, which the status and
    // the message alone do not show.
    QCOMPARE(sink.began, began);
}

// No application object is created, as none of these tests needs an event loop. The moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestWebp)
#include "test_webp.moc"
