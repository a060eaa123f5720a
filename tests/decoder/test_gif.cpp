// The GIF adapter over files made by giflib's own encoder: still pictures and animations
// composited frame by frame (disposal, transparency, local colour maps, interlace, frames
// beyond the screen), delays and loop counts, the budget's end to an animation, and the messages
// of bad files.

#include "MemorySink.h"

#include <QTest>

#include <gif_lib.h>

#include <functional>
#include <vector>

namespace {

using decoder::Status;

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr QRgb kYellow = 0xFFFFFF00, kCyan = 0xFF00FFFF, kClear = 0;

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int fill = 0; // every pixel's index, unless pixel says otherwise
    std::function<int(int x, int y)> pixel;
    bool interlace = false;
    std::vector<QRgb> colours; // a local colour map
    bool control = true; // a graphic control extension before it
    int delay = 0; // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

struct Gif {
    int width = 4, height = 4;
    std::vector<QRgb> colours {kRed, kGreen, kBlue, kWhite};
    int loopCount = -1; // no NETSCAPE2.0 extension
    std::vector<Frame> frames;
};

ColorMapObject* Map(const std::vector<QRgb>& colours)
{
    int size = 2;
    while (size < int(colours.size()))
        size *= 2;
    std::vector<GifColorType> entries(std::size_t(size), GifColorType {0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        entries[i] = {GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])), GifByteType(qBlue(colours[i]))};
    return GifMakeMapObject(size, entries.data());
}

int Write(GifFileType* gif, const GifByteType* bytes, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

QByteArray Encode(const Gif& spec)
{
    QByteArray file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Write, &error);
    if (!gif)
        qFatal("giflib could not start a file: %s", GifErrorString(error));
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = Map(spec.colours);
    bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    if (spec.loopCount >= 0) {
        const GifByteType loops[3] = {1, GifByteType(spec.loopCount & 0xFF), GifByteType(spec.loopCount >> 8)};
        ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loops) == GIF_OK
            && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const Frame& frame : spec.frames) {
        if (frame.control) {
            GraphicsControlBlock gcb {frame.disposal, false, frame.delay, frame.transparent};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&gcb, extension);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        }
        ColorMapObject* local = frame.colours.empty() ? nullptr : Map(frame.colours);
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local) == GIF_OK;
        GifFreeMapObject(local);
        std::vector<int> order;
        if (frame.interlace) {
            for (const auto& [start, step] : {std::pair {0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < frame.height; y += step)
                    order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        std::vector<GifPixelType> line(std::size_t(frame.width));
        for (const int y : order) {
            for (int x = 0; x < frame.width; ++x)
                line[std::size_t(x)] = GifPixelType(frame.pixel ? frame.pixel(x, y) : frame.fill);
            ok = ok && EGifPutLine(gif, line.data(), frame.width) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        qFatal("giflib could not write the test file: %s", GifErrorString(error));
    return file;
}

// The file with the logical screen's size replaced: frames may then reach beyond it.
QByteArray WithScreen(QByteArray file, int width, int height)
{
    file[6] = char(width & 0xFF);
    file[7] = char(width >> 8);
    file[8] = char(height & 0xFF);
    file[9] = char(height >> 8);
    return file;
}

Frame Full(int fill, int delay = 0, int disposal = DISPOSAL_UNSPECIFIED)
{
    Frame frame;
    frame.width = frame.height = 4;
    frame.fill = fill;
    frame.delay = delay;
    frame.disposal = disposal;
    return frame;
}

Frame Patch(int left, int top, int size, int fill, int delay, int disposal)
{
    Frame frame = Full(fill, delay, disposal);
    frame.left = left;
    frame.top = top;
    frame.width = frame.height = size;
    return frame;
}

struct Probe {
    int frame, x, y;
    QRgb colour;
};

decoder::Outcome Decode(const QByteArray& file, testing::MemorySink& sink, std::uint64_t budget)
{
    decoder::Input input;
    input.data = reinterpret_cast<const unsigned char*>(file.constData());
    input.size = std::size_t(file.size());
    input.budget = budget;
    return decoder::DecodeGif(input, sink);
}

} // namespace

Q_DECLARE_METATYPE(QList<Probe>)
Q_DECLARE_METATYPE(decoder::Status)

class TestGif : public QObject {
    Q_OBJECT

private slots:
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

        Gif still;
        still.width = 4;
        still.height = 3;
        Frame pattern;
        pattern.width = 4;
        pattern.height = 3;
        pattern.control = false;
        pattern.pixel = [](int x, int y) { return (x + y) % 4; };
        still.frames = {pattern};
        QTest::newRow("still") << Encode(still) << plenty << QSize(4, 3) << false << 1 << QList<int> {0}
                               << QList<Probe> {{0, 0, 0, kRed}, {0, 1, 0, kGreen}, {0, 2, 0, kBlue}, {0, 3, 0, kWhite}, {0, 3, 2, kGreen}, {0, 0, 2, kBlue}};

        Gif clear = still;
        clear.loopCount = 5; // a still picture plays once whatever the extension says
        clear.frames[0].control = true;
        clear.frames[0].transparent = 3;
        clear.frames[0].delay = 7;
        QTest::newRow("still, transparent index") << Encode(clear) << plenty << QSize(4, 3) << true << 1 << QList<int> {70}
                                                  << QList<Probe> {{0, 3, 0, kClear}, {0, 2, 1, kClear}, {0, 0, 0, kRed}, {0, 1, 1, kBlue}};

        Gif interlaced;
        interlaced.width = 5;
        interlaced.height = 11;
        Frame rows;
        rows.width = 5;
        rows.height = 11;
        rows.interlace = true;
        rows.pixel = [](int x, int y) { return (y + (x == 4)) % 4; };
        interlaced.frames = {rows};
        QList<Probe> everyRow;
        for (int y = 0; y < 11; ++y) {
            everyRow.append({0, 0, y, interlaced.colours[std::size_t(y % 4)]});
            everyRow.append({0, 4, y, interlaced.colours[std::size_t((y + 1) % 4)]});
        }
        QTest::newRow("interlaced") << Encode(interlaced) << plenty << QSize(5, 11) << false << 1 << QList<int> {0} << everyRow;

        Gif inset;
        inset.width = inset.height = 6;
        inset.frames = {Patch(2, 1, 2, 1, 0, DISPOSAL_UNSPECIFIED)};
        QTest::newRow("frame inside the screen") << Encode(inset) << plenty << QSize(6, 6) << true << 1 << QList<int> {0}
                                                 << QList<Probe> {{0, 2, 1, kGreen}, {0, 3, 2, kGreen}, {0, 1, 1, kClear}, {0, 4, 2, kClear}, {0, 2, 3, kClear}};

        Gif beyond;
        beyond.width = beyond.height = 8;
        Frame wide = Patch(2, 2, 4, 0, 0, DISPOSAL_UNSPECIFIED);
        wide.pixel = [](int x, int y) { return x == 1 && y == 1 ? 2 : 1; };
        beyond.frames = {wide};
        QTest::newRow("frame beyond the screen, clipped") << WithScreen(Encode(beyond), 4, 4) << plenty << QSize(4, 4) << true << 1 << QList<int> {0}
                                                          << QList<Probe> {{0, 3, 3, kBlue}, {0, 2, 2, kGreen}, {0, 1, 1, kClear}, {0, 3, 0, kClear}};
        QTest::newRow("screen of size 0: the first frame's") << WithScreen(Encode(beyond), 0, 0) << plenty << QSize(6, 6) << true << 1 << QList<int> {0}
                                                              << QList<Probe> {{0, 3, 3, kBlue}, {0, 5, 5, kGreen}, {0, 1, 1, kClear}};

        Gif background;
        background.loopCount = 0;
        background.frames = {Full(0, 10, DISPOSE_DO_NOT), Patch(1, 1, 2, 2, 25, DISPOSE_BACKGROUND), Patch(0, 0, 1, 1, 3, DISPOSAL_UNSPECIFIED)};
        const QList<Probe> cleared {{0, 2, 2, kRed}, {1, 2, 2, kBlue}, {1, 0, 0, kRed}, {1, 3, 3, kRed}, {2, 2, 2, kClear}, {2, 1, 1, kClear},
            {2, 0, 0, kGreen}, {2, 3, 3, kRed}, {2, 3, 0, kRed}};
        QTest::newRow("disposal to background, for ever") << Encode(background) << plenty << QSize(4, 4) << true << 0
                                                          << QList<int> {100, 250, 30} << cleared;
        QTest::newRow("budget for two frames") << Encode(background) << qulonglong(2 * 4 * 4 * 4) << QSize(4, 4) << true << 0
                                               << QList<int> {100, 250} << cleared.mid(0, 4);

        Gif previous;
        previous.loopCount = 2;
        previous.frames = {Full(0, 5, DISPOSE_DO_NOT), Patch(1, 1, 2, 2, 5, DISPOSE_PREVIOUS), Patch(3, 3, 1, 1, 5, DISPOSE_DO_NOT)};
        QTest::newRow("disposal to previous, twice more") << Encode(previous) << plenty << QSize(4, 4) << false << 3
                                                          << QList<int> {50, 50, 50}
                                                          << QList<Probe> {{1, 1, 1, kBlue}, {1, 2, 2, kBlue}, {2, 1, 1, kRed}, {2, 2, 2, kRed}, {2, 3, 3, kGreen}};

        Gif over;
        Frame holes = Full(3, 2);
        holes.transparent = 3;
        holes.pixel = [](int x, int y) { return x == 0 && y == 0 ? 2 : 3; };
        Frame local = Patch(2, 2, 2, 1, 4, DISPOSAL_UNSPECIFIED);
        local.colours = {kYellow, kCyan};
        local.control = false;
        over.frames = {Full(0, 1), holes, local};
        QTest::newRow("transparent pixels keep the frame below; local colours; once") << Encode(over) << plenty << QSize(4, 4) << true << 1
                                                                                      << QList<int> {10, 20, 0}
                                                                                      << QList<Probe> {{1, 0, 0, kBlue}, {1, 1, 1, kRed}, {1, 3, 3, kRed}, {2, 3, 3, kCyan}, {2, 0, 0, kBlue}, {2, 1, 2, kRed}};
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
        QVERIFY(sink.ended);
        QCOMPARE(sink.rows, size.height());
        for (const Probe& probe : probes)
            QVERIFY2(sink.Frame(std::size_t(probe.frame)).pixel(probe.x, probe.y) == probe.colour,
                qPrintable(QStringLiteral("frame %1 at %2, %3: %4").arg(probe.frame).arg(probe.x).arg(probe.y).arg(sink.Frame(std::size_t(probe.frame)).pixel(probe.x, probe.y), 8, 16)));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message"); // how it starts
        QTest::addColumn<bool>("began");
        QTest::addColumn<int>("frames"); // frames ended

        Gif big;
        big.width = big.height = 200;
        Frame noise;
        noise.width = noise.height = 200;
        noise.pixel = [](int x, int y) { return (x * 7 + y * 13 + x * y) % 4; };
        big.frames = {noise};
        const QByteArray still = Encode(big);
        QTest::newRow("cut in the pixels") << still.left(still.size() / 2) << Status::Failed << "The GIF file is truncated" << true << 0;
        QTest::newRow("cut in the screen") << still.left(8) << Status::Failed << "The GIF file is damaged" << false << 0;
        QTest::newRow("cut before the first frame") << still.left(13 + 12) << Status::Failed << "The GIF file is truncated" << false << 0;
        QByteArray signature = still;
        signature[0] = 'X';
        QTest::newRow("not a GIF") << signature << Status::Failed << "The GIF file is damaged: " << false << 0;
        const char bare[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'};
        QTest::newRow("no picture") << QByteArray(bare, sizeof bare) << Status::Failed << "The GIF file has no picture" << false << 0;
        QTest::newRow("absurd screen") << WithScreen(still, 65535, 65535) << Status::OutOfMemory << QString() << false << 0;
        // The compressed pixels' first block replaced by codes beyond the table.
        QByteArray defect = still;
        const qsizetype pixels = 13 + 3 * 4 + 8 + 10; // header, screen, colour map, control, image descriptor
        QCOMPARE(defect[pixels - 10], ',');
        for (int i = 0; i < std::uint8_t(defect[pixels + 1]); ++i)
            defect[pixels + 2 + i] = char(0xFF);
        QTest::newRow("defective pixels") << defect << Status::Failed << "The GIF file is damaged: " << true << 0;

        Gif moving = big;
        moving.loopCount = 0;
        moving.frames = {noise, noise, noise};
        moving.frames[1].pixel = [](int x, int y) { return (x + y) % 4; };
        const QByteArray animation = Encode(moving);
        moving.frames.pop_back();
        const qsizetype third = Encode(moving).size() - 1; // where the third frame's control starts
        QTest::newRow("animation cut in its last frame") << animation.left(animation.size() - 200) << Status::Ok << QString() << true << 3;
        QTest::newRow("animation cut after its second frame") << animation.left(third + 3) << Status::Ok << QString() << true << 2;
    }
    void failures()
    {
        QFETCH(QByteArray, file);
        QFETCH(Status, status);
        QFETCH(QString, message);
        QFETCH(bool, began);
        QFETCH(int, frames);
        testing::MemorySink sink(64 << 20);
        const decoder::Outcome outcome = Decode(file, sink, 64 << 20);
        QCOMPARE(outcome.status, status);
        QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
        QCOMPARE(sink.began, began);
        QCOMPARE(int(sink.delays.size()), frames);
        QCOMPARE(sink.ended, frames > 0);
    }

    // A still picture's rows reach the sink as they complete; a cancel stops the decode, in a
    // still picture and between an animation's frames.
    void rows_and_cancel()
    {
        Gif tall;
        tall.width = 30;
        tall.height = 300;
        Frame frame;
        frame.width = 30;
        frame.height = 300;
        frame.pixel = [](int x, int y) { return (x + y) % 4; };
        tall.frames = {frame};
        const QByteArray still = Encode(tall);
        testing::MemorySink whole;
        QCOMPARE(Decode(still, whole, 1 << 30).status, Status::Ok);
        QVERIFY2(whole.rowReports >= 10, qPrintable(QString::number(whole.rowReports)));
        QCOMPARE(whole.rows, 300);

        testing::MemorySink cancelled;
        cancelled.cancelAfterRows = 100;
        QCOMPARE(Decode(still, cancelled, 1 << 30).status, Status::Cancelled);
        QVERIFY(cancelled.rows >= 100 && cancelled.rows < 300);
        QVERIFY(!cancelled.ended);

        tall.frames = {frame, frame, frame};
        testing::MemorySink animation;
        animation.cancelAfterRows = 1;
        QCOMPARE(Decode(Encode(tall), animation, 1 << 30).status, Status::Cancelled);
        QVERIFY(animation.delays.size() < 3);
    }
};

QTEST_APPLESS_MAIN(TestGif)
#include "test_gif.moc"
