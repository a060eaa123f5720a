#pragma once

// Driving a real program on a virtual display of its own (Xvfb + openbox) and watching its
// screen: key presses through XTest, and "drawn" as the flat band of its own colour that each
// benchmark picture carries at its bottom, found once on the whole screen and then polled in a
// strip a few rows high.

#include "../tests/support/JpegEncode.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSize>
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace screen_bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processes this run started and has not stopped yet: a run that fails stops them too.
inline std::vector<pid_t>& Running()
{
    static std::vector<pid_t> running;
    return running;
}

[[noreturn]] inline void Die(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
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
inline Rgb BandColour(int index, int count)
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

inline QImage Photo(int width, int height, unsigned seed, Rgb band)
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

inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int keepFd = -1)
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

inline unsigned long WindowPid(::Display* x, Window w)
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
inline Window FindWindow(::Display* x, Window w, pid_t pid, const char* title)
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

inline bool Near(unsigned long pixel, Rgb c, int tolerance)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

constexpr int kTolerance = 14;

// The share of the strip's pixels that show colour c.
inline double Share(::Display* x, const Rect& strip, Rgb c)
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
inline std::optional<Rect> FindBand(::Display* x, Rgb c)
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

inline void Key(::Display* x, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(x, sym);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

inline long PeakKb(pid_t pid)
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

    // Starts the program with args in a folder of its own (the program and its decoder beside
    // it, its settings naming the photo folder) and returns at once.
    void Start(const QString& binary, const QString& photos, const QString& work, bool ahead,
        const std::vector<std::string>& args = {})
    {
        QDir(work).removeRecursively();
        QDir().mkpath(work + QStringLiteral("/bin"));
        QDir().mkpath(work + QStringLiteral("/home"));
        QDir().mkpath(work + QStringLiteral("/run"));
        QFile::setPermissions(work + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString exe = work + QStringLiteral("/bin/glimora");
        if (!QFile::copy(binary, exe))
            Die("cannot copy " + binary.toStdString());
        // The decoder is found beside the program.
        const QString decoder = QFileInfo(binary).absolutePath() + QStringLiteral("/glimora-decoder");
        if (QFile::exists(decoder) && !QFile::copy(decoder, work + QStringLiteral("/bin/glimora-decoder")))
            Die("cannot copy " + decoder.toStdString());
        QFile settings(work + QStringLiteral("/bin/SysSet.ext"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[Photo Options]\nSavePhotoPath=" + photos.toUtf8() + "\n");
        settings.close();
        const std::string home = (work + QStringLiteral("/home")).toStdString();
        const std::string run = (work + QStringLiteral("/run")).toStdString();
        if (chdir(home.c_str()) != 0)
            Die("cannot enter " + home);
        std::vector<std::string> argv{exe.toStdString()};
        argv.insert(argv.end(), args.begin(), args.end());
        program.pid = Spawn(argv,
            {"DISPLAY=" + display.name, "QT_QPA_PLATFORM=xcb", "HOME=" + home, "XDG_RUNTIME_DIR=" + run, "XDG_CONFIG_HOME=" + home + "/.config",
                std::string("GLIMORA_DECODE_AHEAD=") + (ahead ? "1" : "0")});
    }

    // Starts the program on the photo folder and selects the folder's first picture with a click.
    void Launch(const QString& binary, const QString& photos, const QString& work, bool ahead)
    {
        Start(binary, photos, work, ahead);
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

// The parts a comma-separated argument names (every part without it).
struct Parts {
    QStringList only;
    Parts(int argc, char** argv, int at)
        : only(argc > at ? QString::fromUtf8(argv[at]).split(QLatin1Char(',')) : QStringList())
    {
    }
    bool operator()(const char* part) const { return only.isEmpty() || only.contains(QLatin1String(part)); }
};

inline void PrintLoadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average during the run (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2]
                                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- plain viewers: the floors, in a process of their own -----------------------------------

// The smallest M of libjpeg's M/8 scales whose output covers width x height.
inline int ScaleCovering(int imageWidth, int imageHeight, int width, int height)
{
    for (int m = 1; m < 8; ++m)
        if ((imageWidth * m + 7) / 8 >= width && (imageHeight * m + 7) / 8 >= height)
            return m;
    return 8;
}

// A JPEG decoded by plain libjpeg-turbo at scale/8, as 32-bit pixels.
inline QImage DecodeJpegScaled(const QByteArray& bytes, int scale)
{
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
    return decoded;
}

// A plain viewer in a process of its own, observed as the program is: it shows the first
// picture at once and the next one at each key press, so the floor carries the same key
// delivery and screen polling as the program's figure. decode(index) gives a picture's pixels;
// they are shown stretched without smoothing to shownSize(index) at the window's top left.
struct PlainViewer {
    Child process;
    Window window = 0;

    void Start(VirtualDisplay& d, QSize size, int count, const std::function<QImage(int)>& decode,
        const std::function<QSize(int)>& shownSize)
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
            const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(size.width()),
                static_cast<unsigned>(size.height()), 0, 0, 0);
            XStoreName(x, w, "Plain");
            const unsigned long self = static_cast<unsigned long>(getpid());
            XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&self), 1);
            XSelectInput(x, w, ExposureMask | KeyPressMask);
            XMapRaised(x, w);
            for (XEvent e; XNextEvent(x, &e), e.type != Expose;) {
            }
            const GC gc = XCreateGC(x, w, 0, nullptr);
            const auto show = [&](int index) {
                const QImage decoded = decode(index);
                const QSize shown = shownSize(index);
                QImage scaled = decoded.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
                XImage* image = XCreateImage(x, DefaultVisual(x, DefaultScreen(x)), 24, ZPixmap, 0,
                    reinterpret_cast<char*>(scaled.bits()), static_cast<unsigned>(shown.width()),
                    static_cast<unsigned>(shown.height()), 32, static_cast<int>(scaled.bytesPerLine()));
                XPutImage(x, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(shown.width()), static_cast<unsigned>(shown.height()));
                XSync(x, False);
                image->data = nullptr; // the QImage's
                XDestroyImage(image);
            };
            int shown = 0;
            show(shown);
            for (XEvent e;;) {
                XNextEvent(x, &e);
                if (e.type == KeyPress && shown + 1 < count)
                    show(++shown);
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
};

} // namespace screen_bench
