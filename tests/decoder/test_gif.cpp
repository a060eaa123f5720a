// The GIF adapter over files made by giflib's own encoder: still pictures and animations
// composited frame by frame (disposal, transparency, local colour maps, interlace, frames
// beyond the screen), delays and loop counts, the budget's end to an animation, and the messages
// of bad files.

#include "GifFixture.h"
#include "MemorySink.h"

#include <QTest>

#include <gif_lib.h>

#include <functional>
#include <vector>

namespace {

using decoder::Status;
using namespace glimora_test;

// A colour expected at one point of one composited frame; x and y count from the screen's corner,
// not from that of the frame's patch.
struct Probe {
    int frame, x, y;
    QRgb colour;
};

// The input points into file's bytes without copying them, so file has to live until the adapter
// returns. The budget given here is the adapter's; the sink has its own.
decoder::Outcome Decode(const QByteArray& file, testing::MemorySink& sink, std::uint64_t budget)
{
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.budget = budget;
    return decoder::DecodeGif(input, sink);
}

} // namespace

// Lets the test tables carry these types as columns.
Q_DECLARE_METATYPE(QList<Probe>)
Q_DECLARE_METATYPE(decoder::Status)

class TestGif : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a file with the layout, the delays in milliseconds and a few pixels it must
    // produce. Delays in the fixture are hundredths of a second, hence the factor of ten between
    // the two.
    void frames_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("loops");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<QList<Probe>>("probes");
        const qulonglong plenty = 1 << 30;

        // Colours run along diagonals, so swapped or shifted rows show up: (3, 2) has index 5 % 4
        // = 1, green. Without a graphic control the delay is 0 and the picture opaque.
        Gif still = Still(4, 3, [](int x, int y) { return (x + y) % 4; });
        still.frames[0].control = false;
        QTest::newRow("still") << Encode(still) << plenty << QSize(4, 3) << false << 1 << QList<int>{0}
                               << QList<Probe>{{0, 0, 0, kRed}, {0, 1, 0, kGreen}, {0, 2, 0, kBlue}, {0, 3, 0, kWhite}, {0, 3, 2, kGreen}, {0, 0, 2, kBlue}};

        Gif clear = still;
        clear.loopCount = 5; // a still picture plays once whatever the extension says
        clear.frames[0].control = true;
        // Index 3 was white in the row above. Now the pixels whose x + y leaves 3, such as (3, 0)
        // and (2, 1), must come out clear, and the layout must report alpha.
        clear.frames[0].transparent = 3;
        clear.frames[0].delay = 7;
        QTest::newRow("still, transparent index") << Encode(clear) << plenty << QSize(4, 3) << true << 1 << QList<int>{70}
                                                  << QList<Probe>{{0, 3, 0, kClear}, {0, 2, 1, kClear}, {0, 0, 0, kRed}, {0, 1, 1, kBlue}};

        // The index follows the row, and column 4 is one ahead of the others, so the probes at
        // both ends of each row check its place and its full width. Eleven rows leave the
        // interlace passes uneven.
        Gif interlaced = Still(5, 11, [](int x, int y) { return (y + (x == 4)) % 4; });
        interlaced.frames[0].interlace = true;
        QList<Probe> everyRow;
        for (int y = 0; y < 11; ++y) {
            everyRow.append({0, 0, y, interlaced.colours[std::size_t(y % 4)]});
            everyRow.append({0, 4, y, interlaced.colours[std::size_t((y + 1) % 4)]});
        }
        QTest::newRow("interlaced") << Encode(interlaced) << plenty << QSize(5, 11) << false << 1 << QList<int>{0} << everyRow;

        Gif inset;
        inset.width = inset.height = 6;
        // The patch covers columns 2 and 3 of rows 1 and 2. What no frame paints must be clear, so
        // alpha is expected without a transparent index.
        inset.frames = {Patch(2, 1, 2, 1, 0, DISPOSAL_UNSPECIFIED)};
        QTest::newRow("frame inside the screen") << Encode(inset) << plenty << QSize(6, 6) << true << 1 << QList<int>{0}
                                                 << QList<Probe>{{0, 2, 1, kGreen}, {0, 3, 2, kGreen}, {0, 1, 1, kClear}, {0, 4, 2, kClear}, {0, 2, 3, kClear}};

        Gif beyond;
        beyond.width = beyond.height = 8;
        // The frame spans 2 to 5 both ways, and its one blue pixel, (1, 1) within the frame, lands
        // on (3, 3) of the screen. With the screen cut to 4 x 4, a quarter of the frame remains
        // visible.
        Frame wide = Patch(2, 2, 4, 0, 0, DISPOSAL_UNSPECIFIED);
        wide.pixel = [](int x, int y) { return x == 1 && y == 1 ? 2 : 1; };
        beyond.frames = {wide};
        QTest::newRow("frame beyond the screen, clipped") << WithScreen(Encode(beyond), 4, 4) << plenty << QSize(4, 4) << true << 1 << QList<int>{0}
                                                          << QList<Probe>{{0, 3, 3, kBlue}, {0, 2, 2, kGreen}, {0, 1, 1, kClear}, {0, 3, 0, kClear}};
        // With no screen size to go by, the size comes from the first frame's far edge: 2 + 4 = 6
        // each way.
        QTest::newRow("screen of size 0: the first frame's") << WithScreen(Encode(beyond), 0, 0) << plenty << QSize(6, 6) << true << 1 << QList<int>{0}
                                                             << QList<Probe>{{0, 3, 3, kBlue}, {0, 5, 5, kGreen}, {0, 1, 1, kClear}};

        Gif background;
        background.loopCount = 0;
        // Red fills the screen, a blue square covers (1, 1) to (2, 2), then a green dot goes to
        // (0, 0). The blue square's disposal takes effect before the third frame, so its area must
        // be clear there, not red, while the rest of the red stays.
        background.frames = {Full(0, 10, DISPOSE_DO_NOT), Patch(1, 1, 2, 2, 25, DISPOSE_BACKGROUND), Patch(0, 0, 1, 1, 3, DISPOSAL_UNSPECIFIED)};
        const QList<Probe> cleared{{0, 2, 2, kRed}, {1, 2, 2, kBlue}, {1, 0, 0, kRed}, {1, 3, 3, kRed}, {2, 2, 2, kClear}, {2, 1, 1, kClear},
            {2, 0, 0, kGreen}, {2, 3, 3, kRed}, {2, 3, 0, kRed}};
        QTest::newRow("disposal to background, for ever") << Encode(background) << plenty << QSize(4, 4) << true << 0
                                                          << QList<int>{100, 250, 30} << cleared;
        // A frame takes 4 x 4 pixels of 4 bytes, so 128 bytes hold two. The third is dropped and
        // the decode still succeeds; the first four probes are those of frames 0 and 1.
        QTest::newRow("budget for two frames") << Encode(background) << qulonglong(2 * 4 * 4 * 4) << QSize(4, 4) << true << 0
                                               << QList<int>{100, 250} << cleared.mid(0, 4);

        Gif previous;
        previous.loopCount = 2;
        // The blue square is undone before the third frame, so red shows again where it was. As no
        // area is ever cleared, alpha stays false. A stored count of 2 means two repeats after the
        // first play, hence 3 loops.
        previous.frames = {Full(0, 5, DISPOSE_DO_NOT), Patch(1, 1, 2, 2, 5, DISPOSE_PREVIOUS), Patch(3, 3, 1, 1, 5, DISPOSE_DO_NOT)};
        QTest::newRow("disposal to previous, twice more") << Encode(previous) << plenty << QSize(4, 4) << false << 3
                                                          << QList<int>{50, 50, 50}
                                                          << QList<Probe>{{1, 1, 1, kBlue}, {1, 2, 2, kBlue}, {2, 1, 1, kRed}, {2, 2, 2, kRed}, {2, 3, 3, kGreen}};

        Gif over;
        // Index 3 is transparent and fills this frame except for (0, 0), so the red below must
        // show through everywhere else.
        Frame holes = Full(3, 2);
        holes.transparent = 3;
        holes.pixel = [](int x, int y) { return x == 0 && y == 0 ? 2 : 3; };
        Frame local = Patch(2, 2, 2, 1, 4, DISPOSAL_UNSPECIFIED);
        // Index 1 is cyan in this map but green in the global one, so the probe at (3, 3) tells
        // which was used. The frame has no graphic control, which makes its delay 0 and must not
        // leave the previous frame's transparent index or delay in force.
        local.colours = {kYellow, kCyan};
        local.control = false;
        over.frames = {Full(0, 1), holes, local};
        QTest::newRow("transparent pixels keep the frame below; local colours; once") << Encode(over) << plenty << QSize(4, 4) << true << 1
                                                                                      << QList<int>{10, 20, 0}
                                                                                      << QList<Probe>{{1, 0, 0, kBlue}, {1, 1, 1, kRed}, {1, 3, 3, kRed}, {2, 3, 3, kCyan}, {2, 0, 0, kBlue}, {2, 1, 2, kRed}};
    }
    void frames()
    {
        QFETCH(QByteArray, file);
        QFETCH(qulonglong, budget);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(int, loops);
        QFETCH(QList<int>, delays);
        QFETCH(QList<Probe>, probes);
        // Sink and adapter get the same budget, so the sink has no reason to refuse a frame that
        // the adapter counted as fitting.
        testing::MemorySink sink(budget);
        const decoder::Outcome outcome = Decode(file, sink, budget);
        QCOMPARE(outcome.status, Status::Ok);
        QCOMPARE(QSize(sink.Layout().width, sink.Layout().height), size);
        QCOMPARE(QSize(sink.Layout().naturalWidth, sink.Layout().naturalHeight), size);
        QCOMPARE(sink.Layout().alpha, alpha);
        QCOMPARE(sink.Layout().loops, loops);
        QCOMPARE(sink.Layout().orientation, 1);
        QVERIFY(sink.Layout().icc.empty());
        QCOMPARE(QList<int>(sink.delays.begin(), sink.delays.end()), delays);
        QCOMPARE(sink.Frames(), std::size_t(delays.size()));
        // The sink keeps the flag of the latest EndFrame call, so the final frame must have been
        // ended as the last one. In the row with room for two frames, that is the second.
        QVERIFY(sink.ended);
        // Progress is counted in rows of the screen, not of the frame: the two-row patch on the 6
        // x 6 screen must still report 6.
        QCOMPARE(sink.rows, size.height());
        for (const Probe& probe : probes)
            QVERIFY2(sink.Frame(std::size_t(probe.frame)).pixel(probe.x, probe.y) == probe.colour,
                qPrintable(QStringLiteral("frame %1 at %2, %3: %4").arg(probe.frame).arg(probe.x).arg(probe.y).arg(sink.Frame(std::size_t(probe.frame)).pixel(probe.x, probe.y), 8, 16)));
    }

    // The two last columns tell how far a decode got before it stopped: whether the sink was asked
    // for pixels, and how many frames were completed.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message"); // how it starts
        QTest::addColumn<bool>("began");
        QTest::addColumn<int>("frames"); // frames ended

        // Large enough that the pixel data far outweighs the headers, so a cut at half the file
        // falls within it.
        Gif big = Still(200, 200, [](int x, int y) { return (x * 7 + y * 13 + x * y) % 4; });
        const Frame noise = big.frames[0];
        const QByteArray still = Encode(big);
        QTest::newRow("cut in the pixels") << still.left(still.size() / 2) << Status::Failed << "The GIF file is truncated" << true << 0;
        // Eight bytes hold the signature and the width but not the height.
        QTest::newRow("cut in the screen") << still.left(8) << Status::Failed << "The GIF file is damaged" << false << 0;
        // 13 bytes of signature and screen descriptor, then 12 of colour map (4 colours of 3
        // bytes): the cut falls where the first block would begin.
        QTest::newRow("cut before the first frame") << still.left(13 + 12) << Status::Failed << "The GIF file is truncated" << false << 0;
        QByteArray signature = still;
        signature[0] = 'X';
        QTest::newRow("not a GIF") << signature << Status::Failed << "The GIF file is damaged: " << false << 0;
        // A signature, a 4 x 4 screen without a colour map, and straight after it the trailer.
        const char bare[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'};
        QTest::newRow("no picture") << QByteArray(bare, sizeof bare) << Status::Failed << "The GIF file has no picture" << false << 0;
        // 65535 x 65535 pixels of 4 bytes are about 17 GB against a budget of 64 MiB; the refusal
        // must come before the sink is asked for pixels.
        QTest::newRow("absurd screen") << WithScreen(still, 65535, 65535) << Status::OutOfMemory << QString() << false << 0;
        // The compressed pixels' first block replaced by codes beyond the table.
        QByteArray defect = still;
        // 43 bytes in, the image data starts with its code size, then the length of the first
        // block, then the block. The check below fails if the layout before it shifts, so that the
        // loop cannot overwrite the wrong bytes.
        const qsizetype pixels = 13 + 3 * 4 + 8 + 10; // header, screen, colour map, control, image descriptor
        QCOMPARE(defect[pixels - 10], ',');
        // Four colours start with 3-bit codes, of which 0 to 5 are defined at first, so a run of
        // set bits reads as code 7. The length byte is left alone, which keeps the block structure
        // intact.
        for (int i = 0; i < std::uint8_t(defect[pixels + 1]); ++i)
            defect[pixels + 2 + i] = char(0xFF);
        QTest::newRow("defective pixels") << defect << Status::Failed << "The GIF file is damaged: " << true << 0;

        Gif moving = big;
        moving.loopCount = 0;
        moving.frames = {noise, noise, noise};
        moving.frames[1].pixel = [](int x, int y) { return (x + y) % 4; };
        const QByteArray animation = Encode(moving);
        // Must follow the encoding of the full animation: the shorter file serves to measure where
        // the third frame begins. Both files agree up to that point, and the last byte of the
        // shorter one is its trailer.
        moving.frames.pop_back();
        const qsizetype third = Encode(moving).size() - 1; // where the third frame's control starts
        // Unlike a still picture, an animation with a complete frame behind it survives damage. A
        // frame cut among its pixels is kept, so three are expected.
        QTest::newRow("animation cut in its last frame") << animation.left(animation.size() - 200) << Status::Ok << QString() << true << 3;
        // Three bytes into the third frame's control no picture has begun, so the animation ends
        // with two frames.
        QTest::newRow("animation cut after its second frame") << animation.left(third + 3) << Status::Ok << QString() << true << 2;
    }
    void failures()
    {
        QFETCH(QByteArray, file);
        QFETCH(Status, status);
        QFETCH(QString, message);
        QFETCH(bool, began);
        QFETCH(int, frames);
        // 64 MiB for sink and adapter alike: ample for three 200 x 200 frames, 480,000 bytes in
        // all, and far too little for the absurd screen.
        testing::MemorySink sink(64 << 20);
        const decoder::Outcome outcome = Decode(file, sink, 64 << 20);
        QCOMPARE(outcome.status, status);
        QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
        QCOMPARE(sink.began, began);
        QCOMPARE(int(sink.delays.size()), frames);
        // A decode that completes any frame must also mark the last of them as last, even when the
        // file breaks off; a failed still picture must not be ended at all.
        QCOMPARE(sink.ended, frames > 0);
    }

    // A still picture's rows reach the sink as they complete; a cancel stops the decode, in a
    // still picture and between an animation's frames.
    void rows_and_cancel()
    {
        Gif tall = Still(30, 300, [](int x, int y) { return (x + y) % 4; });
        const Frame frame = tall.frames[0];
        const QByteArray still = Encode(tall);
        testing::MemorySink whole;
        QCOMPARE(Decode(still, whole, 1 << 30).status, Status::Ok);
        // Ten or more reports for 300 rows show that progress arrives during the decode and not in
        // one call at its end.
        QVERIFY2(whole.rowReports >= 10, qPrintable(QString::number(whole.rowReports)));
        QCOMPARE(whole.rows, 300);

        testing::MemorySink cancelled;
        // The sink starts to answer that it is cancelled once 100 rows are reported. Rows may
        // arrive in batches, so the test accepts a stop at any count from 100 to 299.
        cancelled.cancelAfterRows = 100;
        QCOMPARE(Decode(still, cancelled, 1 << 30).status, Status::Cancelled);
        QVERIFY(cancelled.rows >= 100 && cancelled.rows < 300);
        QVERIFY(!cancelled.ended);

        tall.frames = {frame, frame, frame};
        testing::MemorySink animation;
        // The sink's row count does not go down between frames, so from the first report on it
        // stays cancelled. The decode must stop before the third frame is ended.
        animation.cancelAfterRows = 1;
        QCOMPARE(Decode(Encode(tall), animation, 1 << 30).status, Status::Cancelled);
        QVERIFY(animation.delays.size() < 3);
    }
};

// Runs without an application object, which the byte arrays and images used here do not need.
QTEST_APPLESS_MAIN(TestGif)
#include "test_gif.moc"
