// Launch to the main window painted, against a bare Qt window of the same size, both started
// on a virtual display of this run's own (Xvfb with a window manager), interleaved. A launch
// ends when the pixel at the screen's centre, which both windows cover, shows the window's
// background colour (read from the bare window once it has settled); both paint their whole
// window in one go, so that pixel stands for the painted window.
// Usage: bench_launch [runs [program]] (default 9 runs of the glimora built beside it). The
// program must take at most 1.2 times as long.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& args, const std::string& display, const std::string& home,
    int outFd = -1)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (!home.empty()) {
        ::setenv("HOME", home.c_str(), 1);
        const std::string runtime = home + "/run";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (::chdir(home.c_str()) != 0)
            ::_exit(127);
    }
    if (!display.empty())
        ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (outFd < 0)
        ::dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void Stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

struct Probe {
    Display* display = nullptr;
    int x = 0, y = 0;

    unsigned long Centre() const
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return pixel;
    }
    // Polls until the centre shows want (or anything but black when want is 0); -1 after 20 s.
    double WaitFor(unsigned long want, Clock::time_point start) const
    {
        while (Clock::now() - start < std::chrono::seconds(20)) {
            const unsigned long pixel = Centre();
            if (want ? pixel == want : pixel != 0)
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }
};

std::string TempFolder()
{
    char pattern[] = "/tmp/bench_launch-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "/tmp";
}

// One launch of program in a fresh home and start folder: milliseconds to painted.
double Launch(const Probe& screen, const std::string& program, const std::string& display, unsigned long colour)
{
    const std::string home = TempFolder();
    const auto start = Clock::now();
    const pid_t pid = Spawn({program}, display, home);
    const double ms = screen.WaitFor(colour, start);
    Stop(pid);
    // The next launch starts on a black screen again.
    while (screen.Centre() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::system(("rm -rf '" + home + "'").c_str());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string glimora = argc > 2 ? argv[2] : GLIMORA_PROGRAM;
    const std::string bare = BARE_WINDOW_PROGRAM;

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 2;
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-br", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char number[32] = {};
    const ssize_t got = ::read(pipeFds[0], number, sizeof number - 1);
    ::close(pipeFds[0]);
    if (got <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
    Probe screen;
    screen.display = XOpenDisplay(display.c_str());
    if (!screen.display) {
        std::fprintf(stderr, "cannot open display %s\n", display.c_str());
        Stop(xvfb);
        return 2;
    }
    screen.x = DisplayWidth(screen.display, 0) / 2;
    screen.y = DisplayHeight(screen.display, 0) / 2;
    const pid_t openbox = Spawn({"openbox"}, display, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The window's background: the bare window's centre once it has settled.
    const std::string home = TempFolder();
    const pid_t first = Spawn({bare}, display, home);
    screen.WaitFor(0, Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const unsigned long colour = screen.Centre();
    Stop(first);
    std::printf("display %s, window background 0x%06lx\n", display.c_str(), colour);

    std::vector<double> ours, floor;
    Launch(screen, glimora, display, colour); // warms the caches
    for (int i = 0; i < runs; ++i) {
        floor.push_back(Launch(screen, bare, display, colour));
        ours.push_back(Launch(screen, glimora, display, colour));
    }
    Stop(openbox);
    XCloseDisplay(screen.display);
    Stop(xvfb);

    const bool failed = std::any_of(ours.begin(), ours.end(), [](double v) { return v < 0; }) || std::any_of(floor.begin(), floor.end(), [](double v) { return v < 0; });
    if (failed) {
        std::printf("a window never showed its background at the screen's centre\n");
        return 1;
    }
    const double o = bench::Median(ours), f = bench::Median(floor);
    std::printf("glimora launch to painted: median %.1f ms over %d runs\n", o, runs);
    std::printf("bare Qt window:            median %.1f ms over %d runs\n", f, runs);
    std::printf("ratio %.2f (limit 1.20): %s\n", o / f, o / f <= 1.2 ? "ok" : "TOO SLOW");
    return o / f <= 1.2 ? 0 : 1;
}
