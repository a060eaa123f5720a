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

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processes this run started and has not stopped yet: a run that fails stops them too.
std::vector<pid_t>& Running()
{
    static std::vector<pid_t> running;
    return running;
}

[[noreturn]] void Die(const std::string& why)
{
    std::fprintf(stderr, "bench_viewer: %s\n", why.c_str());
    for (const pid_t pid : Running()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::exit(1);
}

// ---- photos ---------------------------------------------------------------------------------

struct Rgb {
    int r, g, b;
};

// Hues spread round the circle: neighbouring photos differ by at least ~40 in one channel.
Rgb BandColour(int index, int count)
{
    const double h = 360.0 * index / count;
    const int sector = static_cast<int>(h / 60) % 6;
    const double f = h / 60 - static_cast<int>(h / 60);
    const int v = 220, p = 20;
    const int q = static_cast<int>(v - (v - p) * f), t = static_cast<int>(p + (v - p) * f);
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

constexpr double kBandShare = 0.05; // of the height, at the bottom

QImage Photo(int width, int height, unsigned seed, Rgb band)
{
    QImage image = glimora_test::PhotoLikeImage(width, height, seed);
    const int from = height - static_cast<int>(height * kBandShare);
    for (int y = from; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uchar>(band.r);
            row[3 * x + 1] = static_cast<uchar>(band.g);
            row[3 * x + 2] = static_cast<uchar>(band.b);
        }
    }
    return image;
}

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

// ---- display --------------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            std::erase(Running(), pid);
            pid = -1;
        }
    }
};

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid < 0)
        Die("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the run, however that ends
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Running().push_back(pid);
    return pid;
}

struct VirtualDisplay {
    Child xvfb, wm;
    std::string name;
    ::Display* x = nullptr;

    // Xvfb picks a free display number itself; another server starting at the same moment
    // may take it first, so a display that cannot be opened is tried again.
    void Start()
    {
        for (int attempt = 0; attempt < 5 && !x; ++attempt) {
            int fds[2];
            if (pipe(fds) != 0)
                Die("pipe failed");
            xvfb.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp"},
                {}, fds[1]);
            close(fds[1]);
            char buf[32] = {};
            const ssize_t got = read(fds[0], buf, sizeof buf - 1);
            close(fds[0]);
            if (got > 0) {
                name = ":" + std::string(buf, static_cast<std::size_t>(got));
                name.erase(name.find_last_not_of("\n") + 1);
                x = XOpenDisplay(name.c_str());
            }
            if (!x)
                xvfb.Stop();
        }
        if (!x)
            Die("cannot start Xvfb");
        // A window may go between a look at the tree and a question about it: such errors
        // answer "nothing", they do not end the run.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        wm.pid = Spawn({"openbox"}, {"DISPLAY=" + name});
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100; ++i) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data);
            if (data)
                XFree(data);
            if (n)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Die("openbox did not start");
    }

    void Stop()
    {
        if (x)
            XCloseDisplay(x);
        x = nullptr;
        wm.Stop();
        xvfb.Stop();
    }
};

unsigned long WindowPid(::Display* x, Window w)
{
    const Atom atom = XInternAtom(x, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(x, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
        if (n)
            pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

// The viewable window of pid named title, searched through the window manager's frames.
Window FindWindow(::Display* x, Window w, pid_t pid, const char* title)
{
    char* name = nullptr;
    if (XFetchName(x, w, &name) && name) {
        const bool match = std::string(name) == title && WindowPid(x, w) == static_cast<unsigned long>(pid);
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = FindWindow(x, children[i], pid, title);
    if (children)
        XFree(children);
    return found;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

bool Near(unsigned long pixel, Rgb c, int tolerance)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

constexpr int kTolerance = 14;

// The share of the strip's pixels that show colour c.
double Share(::Display* x, const Rect& strip, Rgb c)
{
    XImage* image = XGetImage(x, DefaultRootWindow(x), strip.x, strip.y, static_cast<unsigned>(strip.w),
        static_cast<unsigned>(strip.h), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    int hits = 0;
    for (int y = 0; y < strip.h; ++y)
        for (int xx = 0; xx < strip.w; ++xx)
            hits += Near(XGetPixel(image, xx, y), c, kTolerance);
    XDestroyImage(image);
    return double(hits) / (strip.w * strip.h);
}

// The picture's bottom band in colour c on the screen: the last run of rows mostly of that colour.
std::optional<Rect> FindBand(::Display* x, Rgb c)
{
    const int sw = DisplayWidth(x, DefaultScreen(x)), sh = DisplayHeight(x, DefaultScreen(x));
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(sw), static_cast<unsigned>(sh),
        AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    std::optional<Rect> band;
    for (int y = sh - 1; y >= 0; --y) {
        int x0 = sw, x1 = -1, hits = 0;
        for (int xx = 0; xx < sw; ++xx)
            if (Near(XGetPixel(image, xx, y), c, kTolerance)) {
                x0 = std::min(x0, xx);
                x1 = std::max(x1, xx);
                ++hits;
            }
        const bool full = hits >= 100 && hits >= (x1 - x0 + 1) * 9 / 10;
        if (full && !band)
            band = Rect{x0, y, x1 - x0 + 1, 1};
        else if (full && band->y == y + 1 && x0 == band->x)
            band = Rect{x0, y, band->w, band->h + 1};
        else if (band)
            break;
    }
    XDestroyImage(image);
    return band;
}

void Key(::Display* x, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(x, sym);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

long PeakKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// ---- one run of the program -----------------------------------------------------------------

struct Session {
    explicit Session(VirtualDisplay& d) : display(d) {}
    VirtualDisplay& display;
    Child program;
    Window window = 0;
    Rect strip; // a few rows inside the picture's bottom band
    int viewWidth = 0; // the picture's width on the screen

    // Starts the program in a folder of its own with its settings naming the photo folder.
    void Launch(const QString& binary, const QString& photos, const QString& work, bool ahead)
    {
        QDir(work).removeRecursively();
        QDir().mkpath(work + QStringLiteral("/bin"));
        QDir().mkpath(work + QStringLiteral("/home"));
        QDir().mkpath(work + QStringLiteral("/run"));
        QFile::setPermissions(work + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString exe = work + QStringLiteral("/bin/glimora");
        if (!QFile::copy(binary, exe))
            Die("cannot copy " + binary.toStdString());
        QFile settings(work + QStringLiteral("/bin/SysSet.ext"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[Photo Options]\nSavePhotoPath=" + photos.toUtf8() + "\n");
        settings.close();
        const std::string home = (work + QStringLiteral("/home")).toStdString();
        const std::string run = (work + QStringLiteral("/run")).toStdString();
        if (chdir(home.c_str()) != 0)
            Die("cannot enter " + home);
        program.pid = Spawn({exe.toStdString()},
            {"DISPLAY=" + display.name, "QT_QPA_PLATFORM=xcb", "HOME=" + home, "XDG_RUNTIME_DIR=" + run, "XDG_CONFIG_HOME=" + home + "/.config",
                std::string("GLIMORA_DECODE_AHEAD=") + (ahead ? "1" : "0")});
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(window = FindWindow(display.x, DefaultRootWindow(display.x), program.pid, "Glimora"))) {
            if (Clock::now() > deadline)
                Die("no Glimora window within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The file list's first row (see the main window's layout) takes the keyboard focus.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        XRaiseWindow(display.x, window);
        XSetInputFocus(display.x, window, RevertToParent, CurrentTime);
        int rx, ry;
        Window child;
        XTranslateCoordinates(display.x, window, DefaultRootWindow(display.x), 60, 165, &rx, &ry, &child);
        XTestFakeMotionEvent(display.x, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(display.x, 1, True, CurrentTime);
        XTestFakeButtonEvent(display.x, 1, False, CurrentTime);
        XFlush(display.x);
    }

    // Finds the first picture's band once; afterwards polls only the strip.
    void Locate(Rgb first)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::optional<Rect> band;
        while (!(band = FindBand(display.x, first))) {
            if (Clock::now() > deadline)
                Die("the first picture was not drawn within 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        viewWidth = band->w;
        const int rows = std::max(1, std::min(3, band->h / 2));
        strip = Rect{band->x + 2, band->y + band->h - rows - 1, std::max(1, band->w - 4), rows};
    }

    // Milliseconds from start until the strip shows colour c.
    double WaitFor(Rgb c, Clock::time_point start)
    {
        const auto deadline = start + std::chrono::seconds(60);
        while (Share(display.x, strip, c) < 0.9) {
            if (Clock::now() > deadline)
                Die("a picture was not drawn within 60 s");
        }
        return Ms(Clock::now() - start);
    }

    long Quit()
    {
        const long peak = PeakKb(program.pid);
        program.Stop();
        return peak;
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2]
                                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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

// ---- plain baseline: libjpeg-turbo at the program's scale, drawn on a window of the view's size

// The smallest M of libjpeg's M/8 scales whose output covers width x height.
int ScaleCovering(int imageWidth, int imageHeight, int width, int height)
{
    for (int m = 1; m < 8; ++m)
        if ((imageWidth * m + 7) / 8 >= width && (imageHeight * m + 7) / 8 >= height)
            return m;
    return 8;
}

// A plain viewer in a process of its own, observed as the program is: it shows the first
// photo at once and the next one at each key press, so the floor carries the same key delivery
// and screen polling as the program's figure.
struct PlainViewer {
    Child process;
    Window window = 0;

    void Start(VirtualDisplay& d, const QString& photos, int count, int width, int height, int scale)
    {
        process.pid = fork();
        if (process.pid < 0)
            Die("fork failed");
        if (process.pid > 0)
            Running().push_back(process.pid);
        if (process.pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the run, however that ends
            ::Display* x = XOpenDisplay(d.name.c_str());
            if (!x)
                _exit(1);
            const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height), 0, 0, 0);
            XStoreName(x, w, "Plain");
            const unsigned long self = static_cast<unsigned long>(getpid());
            XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&self), 1);
            XSelectInput(x, w, ExposureMask | KeyPressMask);
            XMapRaised(x, w);
            for (XEvent e; XNextEvent(x, &e), e.type != Expose;) {
            }
            const GC gc = XCreateGC(x, w, 0, nullptr);
            int shown = 0;
            Show(x, w, gc, photos, shown, width, height, scale);
            for (XEvent e;;) {
                XNextEvent(x, &e);
                if (e.type == KeyPress && shown + 1 < count)
                    Show(x, w, gc, photos, ++shown, width, height, scale);
            }
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(window = FindWindow(d.x, DefaultRootWindow(d.x), process.pid, "Plain"))) {
            if (Clock::now() > deadline)
                Die("no plain viewer window within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XRaiseWindow(d.x, window);
        XSetInputFocus(d.x, window, RevertToParent, CurrentTime);
        XFlush(d.x);
    }

    // Reads the file, decodes it at M/8 and shows it stretched without smoothing.
    static void Show(::Display* x, Window w, GC gc, const QString& photos, int index, int width, int height, int scale)
    {
        QFile file(photos + QStringLiteral("/p%1.jpg").arg(index, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::ReadOnly))
            _exit(1);
        const QByteArray bytes = file.readAll();
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRX;
        cinfo.scale_num = static_cast<unsigned>(scale);
        cinfo.scale_denom = 8;
        jpeg_start_decompress(&cinfo);
        QImage decoded(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB32);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = decoded.scanLine(static_cast<int>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        QImage shown = decoded.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        XImage* image = XCreateImage(x, DefaultVisual(x, DefaultScreen(x)), 24, ZPixmap, 0,
            reinterpret_cast<char*>(shown.bits()), static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
            static_cast<int>(shown.bytesPerLine()));
        XPutImage(x, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(x, False);
        image->data = nullptr; // the QImage's
        XDestroyImage(image);
    }
};

constexpr int kFirstSelectionRounds = 3;

// The plain viewer timed as NextAfterDwell times the program: each move's time.
std::vector<double> PlainNextAfterDwell(VirtualDisplay& d, const QString& photos, const Case& c, int width, int height,
    int scale, int moves)
{
    Session s(d);
    PlainViewer viewer;
    viewer.Start(d, photos, c.count, width, height, scale);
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
    const QStringList only = argc > 2 ? QString::fromUtf8(argv[2]).split(QLatin1Char(',')) : QStringList();
    const auto wanted = [&](const char* folder) { return only.isEmpty() || only.contains(QLatin1String(folder)); };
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
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average during the run (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
    display.Stop();
    QDir(work).removeRecursively();
    return 0;
}
