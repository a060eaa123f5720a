// Black-box benchmark of the real program: starts `glimora` on a virtual display of its own
// (Xvfb + openbox), drives it with key presses through XTest and polls the screen until the
// fitted picture's bottom rows are drawn. Each photo has a flat band of its own colour at the
// bottom, so "drawn" means that band shows in the picture's last rows.
//
// Usage: bench_viewer [MOVES [CASES]] (default 5 moves, every case; CASES: a comma-separated
// list of baseline, p3, progressive, 96mp, bmp, burst). Photos are made once into
// $TMPDIR/glimora-bench-viewer (about 1 GB) and reused. For every case the program runs twice,
// interleaved: with decode-ahead switched off (GLIMORA_DECODE_AHEAD=0, the baseline: the load
// as it was) and on.
// The 24 MP baseline case also sets the program's first selection of a photo not decoded ahead
// beside a plain libjpeg-turbo decode of the same photos at the program's M/8 scale drawn with
// Xlib on a window of the view's size, in a process of its own timed the same way (three
// rounds of each, taking turns), and prints its peak memory with decode-ahead on.
// The p3 case shows the baseline case's photos with a Display P3 profile added (converted to the
// display's sRGB as they are decoded) beside the untagged ones.

#include "ScreenBench.h"

#include "../tests/support/IccFixture.h"
#include "../tests/support/JpegEncode.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <jpeglib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screen_bench;

QByteArray Bmp24(const QImage& rgb)
{
    const int w = rgb.width(), h = rgb.height();
    const int stride = (w * 3 + 3) & ~3;
    const quint32 pixels = static_cast<quint32>(stride) * static_cast<quint32>(h);
    QByteArray out(54 + static_cast<qsizetype>(pixels), '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + pixels);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(w));
    put32(22, static_cast<quint32>(h));
    out[26] = 1;
    out[28] = 24;
    put32(34, pixels);
    for (int y = 0; y < h; ++y) {
        const uchar* in = rgb.constScanLine(h - 1 - y);
        char* row = out.data() + 54 + static_cast<qsizetype>(y) * stride;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<char>(in[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(in[3 * x]);
        }
    }
    return out;
}

enum class Format { Baseline,
    Progressive,
    Bmp };

struct Case {
    const char* name;
    const char* folder;
    int width, height;
    Format format;
    int count;
    bool p3 = false; // the JPEGs carry a Display P3 profile
};

// The colour a photo's band shows on an sRGB display.
Rgb Shown(const Case& c, Rgb band)
{
    if (!c.p3)
        return band;
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.setPixel(0, 0, qRgb(band.r, band.g, band.b));
    const QRgb shown = glimora_test::Transformed(pixel, glimora_test::DisplayP3Profile(), {}).pixel(0, 0);
    return {qRed(shown), qGreen(shown), qBlue(shown)};
}

// Makes the folder's photos unless a complete set is there from an earlier run.
QString MakePhotos(const QString& root, const Case& c)
{
    const QString dir = root + QLatin1Char('/') + QLatin1String(c.folder);
    const QString done = dir + QStringLiteral("/.complete-%1").arg(c.count);
    if (QFile::exists(done))
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::fprintf(stderr, "making %d photos in %s ...\n", c.count, qPrintable(dir));
    for (int i = 0; i < c.count; ++i) {
        const QImage photo = Photo(c.width, c.height, static_cast<unsigned>(i + 1), BandColour(i, c.count));
        QByteArray bytes = c.format == Format::Bmp ? Bmp24(photo)
                                                   : glimora_test::EncodeJpeg(photo, 90, c.format == Format::Progressive);
        if (c.p3)
            bytes = glimora_test::WithSegments(bytes, glimora_test::IccSegments(glimora_test::DisplayP3Profile()));
        QFile file(dir + QStringLiteral("/p%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(c.format == Format::Bmp ? "bmp" : "jpg"));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            Die("cannot write " + file.fileName().toStdString());
    }
    QFile(done).open(QIODevice::WriteOnly);
    return dir;
}


struct Result {
    int viewWidth = 0;
    double next = 0; // median, ms
    std::vector<double> times; // each move's, ms
    double burst = 0; // last press to drawn, ms (burst case only)
    long peakKb = 0;
};

// Selects the first photo, then `moves` times: a dwell of one second and a Down press, timed
// until the next photo is drawn.
Result NextAfterDwell(VirtualDisplay& d, const QString& binary, const QString& photos, const QString& work, const Case& c,
    bool ahead, int moves)
{
    Session s(d);
    s.Launch(binary, photos, work, ahead);
    s.Locate(Shown(c, BandColour(0, c.count)));
    std::vector<double> times;
    for (int i = 1; i <= moves; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = Clock::now();
        Key(d.x, XK_Down);
        times.push_back(s.WaitFor(Shown(c, BandColour(i, c.count)), start));
    }
    Result r;
    r.viewWidth = s.viewWidth;
    r.next = Median(times);
    r.times = times;
    r.peakKb = s.Quit();
    return r;
}

// Selects the first photo, dwells, then presses Down through all the others 50 ms apart and
// times the last one from its press until drawn.
Result Burst(VirtualDisplay& d, const QString& binary, const QString& photos, const QString& work, const Case& c, bool ahead)
{
    Session s(d);
    s.Launch(binary, photos, work, ahead);
    s.Locate(BandColour(0, c.count));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto press = Clock::now();
    for (int i = 1; i < c.count; ++i) {
        press = Clock::now();
        Key(d.x, XK_Down);
        if (i + 1 < c.count)
            std::this_thread::sleep_until(press + std::chrono::milliseconds(50));
    }
    Result r;
    r.burst = s.WaitFor(BandColour(c.count - 1, c.count), press);
    r.peakKb = s.Quit();
    return r;
}

constexpr int kFirstSelectionRounds = 3;

// The plain viewer timed as NextAfterDwell times the program: each move's time.
std::vector<double> PlainNextAfterDwell(VirtualDisplay& d, const QString& photos, const Case& c, int width, int height,
    int scale, int moves)
{
    Session s(d);
    PlainViewer viewer;
    viewer.Start(
        d, QSize(width, height), c.count, [&](int index) {
        QFile file(photos + QStringLiteral("/p%1.jpg").arg(index, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::ReadOnly))
            _exit(1);
        return DecodeJpegScaled(file.readAll(), scale); }, [&](int) { return QSize(width, height); });
    s.Locate(BandColour(0, c.count));
    std::vector<double> times;
    for (int i = 1; i <= moves; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = Clock::now();
        Key(d.x, XK_Down);
        times.push_back(s.WaitFor(BandColour(i, c.count), start));
    }
    viewer.process.Stop();
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Parts wanted(argc, argv, 2);
    const QString binary = QStringLiteral(GLIMORA_BINARY);
    const QString root = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) + QStringLiteral("/glimora-bench-viewer");
    const QString work = root + QStringLiteral("/session");

    const Case cases[] = {
        {"24 MP baseline JPEG", "baseline", 6000, 4000, Format::Baseline, moves + 1},
        {"24 MP JPEG, Display P3", "p3", 6000, 4000, Format::Baseline, moves + 1, true},
        {"24 MP progressive JPEG", "progressive", 6000, 4000, Format::Progressive, moves + 1},
        {"96 MP JPEG", "96mp", 12000, 8000, Format::Baseline, moves + 1},
        {"24 MP 24-bit BMP", "bmp", 6000, 4000, Format::Bmp, moves + 1},
    };
    const Case burst{"burst of 30 photos", "burst", 6000, 4000, Format::Baseline, 31};
    for (const Case& c : cases)
        MakePhotos(root, c);
    const QString burstPhotos = MakePhotos(root, burst);

    VirtualDisplay display;
    display.Start();
    std::printf("next picture after a 1 s dwell (median of %d moves; baseline: the same program with\n"
                "GLIMORA_DECODE_AHEAD=0), and each run's peak memory (VmHWM):\n",
        moves);
    std::printf("%-26s %12s %12s %10s %10s\n", "case", "baseline ms", "ahead ms", "base MB", "ahead MB");
    double singleSelection = 0;
    Result baselineOff, baselineOn, p3Off, p3On;
    for (const Case& c : cases) {
        if (!wanted(c.folder))
            continue;
        const QString photos = root + QLatin1Char('/') + QLatin1String(c.folder);
        const Result off = NextAfterDwell(display, binary, photos, work, c, false, moves);
        const Result on = NextAfterDwell(display, binary, photos, work, c, true, moves);
        if (c.p3) {
            p3Off = off;
            p3On = on;
        } else if (c.format == Format::Baseline && c.width == 6000) {
            singleSelection = off.next;
            baselineOff = off;
            baselineOn = on;
        }
        std::printf("%-26s %12.1f %12.1f %10ld %10ld\n", c.name, off.next, on.next, off.peakKb / 1024, on.peakKb / 1024);
        std::fflush(stdout);
    }
    if (baselineOff.viewWidth > 0 && p3Off.viewWidth > 0)
        std::printf("Display P3 profile vs the same photos untagged, key press to drawn: %.1f vs %.1f ms: %.2f x "
                    "without decode-ahead (target at most 1.15), %.1f vs %.1f ms: %.2f x with it\n",
            p3Off.next, baselineOff.next, p3Off.next / baselineOff.next, p3On.next, baselineOn.next,
            p3On.next / baselineOn.next);
    if (baselineOff.viewWidth > 0) {
        // The same photos the program showed, read, decoded at the program's scale and drawn by
        // plain libjpeg-turbo and Xlib calls on a window of the view's size (DPR 1 on Xvfb).
        const int viewWidth = baselineOff.viewWidth, viewHeight = viewWidth * 4000 / 6000;
        const int scale = ScaleCovering(6000, 4000, viewWidth, viewHeight);
        // Rounds of the plain viewer and the program (decode-ahead off) taking turns, so that
        // the machine's drift over the run falls on both alike.
        const QString photos = root + QStringLiteral("/baseline");
        std::vector<double> program, plain;
        for (int round = 0; round < kFirstSelectionRounds; ++round) {
            const std::vector<double> times = PlainNextAfterDwell(display, photos, cases[0], viewWidth, viewHeight, scale, moves);
            plain.insert(plain.end(), times.begin(), times.end());
            const Result more = NextAfterDwell(display, binary, photos, work, cases[0], false, moves);
            program.insert(program.end(), more.times.begin(), more.times.end());
        }
        const double programMs = Median(program), plainMs = Median(plain);
        std::printf("first selection of a 24 MP JPEG not decoded ahead, key press to drawn (%d x %d view;\n"
                    "  median of %zu selections each, in %d rounds taking turns):\n"
                    "  program %.1f ms, plain libjpeg-turbo at %d/8 + draw %.1f ms: %.2f x (target at most 1.15)\n",
            viewWidth, viewHeight, program.size(), kFirstSelectionRounds, programMs, scale, plainMs,
            plainMs > 0 ? programMs / plainMs : 0.0);
        std::printf("peak memory browsing %d 24 MP JPEGs with decode-ahead: %ld MB (target at most 80)\n", moves + 1,
            baselineOn.peakKb / 1024);
        std::fflush(stdout);
    }
    if (!wanted(burst.folder)) {
        display.Stop();
        return 0;
    }
    const Result off = Burst(display, binary, burstPhotos, work, burst, false);
    const Result on = Burst(display, binary, burstPhotos, work, burst, true);
    std::printf("burst of 30 Down presses 50 ms apart, last press to last picture drawn:\n");
    std::printf("%-26s %12.1f %12.1f %10ld %10ld\n", "24 MP baseline JPEGs", off.burst, on.burst, off.peakKb / 1024,
        on.peakKb / 1024);
    std::printf("  with decode-ahead: %.2f x a single selection without it (%.1f ms; target at most 1.2)\n",
        singleSelection > 0 ? on.burst / singleSelection : 0.0, singleSelection);
    PrintLoadAverage();
    display.Stop();
    QDir(work).removeRecursively();
    return 0;
}
