// Refilling the file list for a folder of 100,000 entries, against a plain listing of the
// same folder (readdir with d_type, the same patterns, a case-insensitive sort, no widget),
// both as a new listing and as a refresh that keeps the selected file. Then a camera import
// into that folder while the list shows it: how often the list refilled, and the longest the
// event loop was held, against the same import into a folder nobody shows.
// The same refill in the order of modification time, against the plain listing that also
// reads each file's time and sorts by it.
// Usage: bench_filelist [runs]. The list must take at most 1.5 times as long.

#include "platform/navigation/FileListBox.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

using bench::Median;
using bench::Milliseconds;

namespace {

constexpr int kEntries = 100000;

std::string RandomStem(std::mt19937& random)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- ";
    std::string stem(6 + random() % 10, ' ');
    for (char& c : stem)
        c = letters[random() % (sizeof letters - 1)];
    stem[0] = letters[random() % 52];
    return stem;
}

void MakeFolder(const std::string& dir)
{
    std::mt19937 random(2026);
    static const char* matching[] = {".jpg", ".JPG", ".Jpg", ".bmp", ".BMP", ".jpeg", ".JPEG"};
    static const char* others[] = {".txt", ".png", ".jpe", ".tif", ".jpg.bak", ".xmp"};
    for (int i = 0; i < kEntries; ++i) {
        std::string name = RandomStem(random) + std::to_string(i);
        const int kind = i % 100;
        if (kind < 75)
            name += matching[random() % 7];
        else if (kind < 77)
            name = "." + name + matching[random() % 7];
        else if (kind < 79)
            name += matching[random() % 7]; // a folder with a matching name
        else
            name += others[random() % 6];
        const std::string path = dir + "/" + name;
        if (kind >= 77 && kind < 79) {
            ::mkdir(path.c_str(), 0755);
        } else {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

bool EndsWithNoCase(const char* name, size_t length, const char* suffix, size_t suffixLength)
{
    return length >= suffixLength && ::strncasecmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

// The plain listing the list is measured against.
std::vector<std::string> PlainListing(const char* dir)
{
    return bench::PlainListing(dir, DT_REG, [](const char* name, size_t length) {
        return EndsWithNoCase(name, length, ".jpg", 4) || EndsWithNoCase(name, length, ".jpeg", 5)
            || EndsWithNoCase(name, length, ".bmp", 4);
    });
}

// The plain listing with each file's modification time, sorted by it.
std::vector<std::string> PlainListingByTime(const char* dir)
{
    std::vector<std::string> names = PlainListing(dir);
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
    std::vector<std::pair<std::int64_t, std::string*>> timed;
    timed.reserve(names.size());
    for (std::string& name : names) {
        struct stat info {};
        ::fstatat(fd, name.c_str(), &info, 0);
        timed.emplace_back(std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, &name);
    }
    ::close(fd);
    std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : ::strcasecmp(a.second->c_str(), b.second->c_str()) < 0;
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const auto& entry : timed)
        sorted.push_back(std::move(*entry.second));
    return sorted;
}

// A camera import: a new photo in dir every few milliseconds for a few seconds.
constexpr int kImportFiles = 1500;
constexpr auto kImportEvery = std::chrono::milliseconds(2);

void Import(const std::string& dir)
{
    for (int i = 0; i < kImportFiles; ++i) {
        const int fd = ::open((dir + "/IMG_" + std::to_string(10000 + i) + ".JPG").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(kImportEvery);
    }
}

struct ImportFigures {
    double longestStall = 0; // ms between two ticks of a timer due every few milliseconds
    double lastShown = 0; // ms from the end of the import until shown() holds
};

// Runs an import into dir on a thread of its own while the event loop runs on.
ImportFigures RunImport(const std::string& dir, QApplication& app, const std::function<bool()>& shown)
{
    ImportFigures figures;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        figures.longestStall = std::max(figures.longestStall, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    QElapsedTimer sinceImport;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (shown() || sinceImport.elapsed() > 10000) {
            figures.lastShown = double(sinceImport.nsecsElapsed()) / 1e6;
            app.quit();
        }
    });
    std::thread importer([&] {
        Import(dir);
        QMetaObject::invokeMethod(
            &app, [&] { sinceImport.start(); check.start(); }, Qt::QueuedConnection);
    });
    sinceTick.start();
    tick.start();
    app.exec();
    importer.join();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    std::printf("making %d entries in %s\n", kEntries, dir.c_str());
    MakeFolder(dir);

    platform::TFileListBox list;
    list.SetMask(QStringLiteral("*.jpg;*.jpeg;*.bmp"));
    list.resize(183, 410);
    list.SetDirectory(tmp.path());
    list.show(); // first refill; also warms the folder's cache
    auto* view = list.findChild<QListView*>(QStringLiteral("FileListView"));
    size_t plainCount = PlainListing(dir.c_str()).size();

    std::vector<double> ours, refreshed, plain;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(Milliseconds([&] {
            list.Refill();
            view->doItemsLayout();
            list.repaint(); // ready to paint: rows laid out and the visible ones drawn
        }));
        plain.push_back(Milliseconds([&] { plainCount = PlainListing(dir.c_str()).size(); }));
        // A refresh that finds a new file, with a row selected half-way down.
        list.SetItemIndex(list.Count() / 2);
        const std::string added = dir + "/added" + std::to_string(i) + ".jpg";
        ::close(::open(added.c_str(), O_CREAT | O_WRONLY, 0644));
        refreshed.push_back(Milliseconds([&] {
            list.Refresh();
            list.repaint();
        }));
        ::unlink(added.c_str());
    }
    list.Refresh();

    const double oursMs = Median(ours);
    const double plainMs = Median(plain);
    const double ratio = oursMs / plainMs;
    std::printf("rows: list %d, plain listing %zu\n", list.Count(), plainCount);
    std::printf("file list refill:  median %.2f ms over %d runs\n", oursMs, runs);
    std::printf("plain listing:     median %.2f ms over %d runs\n", plainMs, runs);
    const double refreshMs = Median(refreshed);
    std::printf("refresh, selection kept: median %.2f ms over %d runs (ratio %.2f)\n", refreshMs, runs,
        refreshMs / plainMs);
    std::printf("ratio %.2f (limit 1.50): %s\n", ratio, ratio <= 1.5 ? "ok" : "TOO SLOW");

    std::vector<double> byTime, plainByTime;
    list.SetOrder({platform::SortKey::Modified, false});
    for (int i = 0; i < runs; ++i) {
        byTime.push_back(Milliseconds([&] {
            list.Refill();
            view->doItemsLayout();
            list.repaint();
        }));
        plainByTime.push_back(Milliseconds([&] { PlainListingByTime(dir.c_str()); }));
    }
    list.SetOrder({});
    const double timeRatio = Median(byTime) / Median(plainByTime);
    std::printf("by modification time: refill median %.2f ms, plain listing with times %.2f ms (ratio %.2f, limit 1.50): %s\n",
        Median(byTime), Median(plainByTime), timeRatio, timeRatio <= 1.5 ? "ok" : "TOO SLOW");

    int refills = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&refills] { ++refills; });
    const int expected = int(plainCount) + kImportFiles;
    const ImportFigures shown = RunImport(dir, app, [&] { return list.Count() == expected; });
    QTemporaryDir unwatched;
    const ImportFigures baseline = RunImport(unwatched.path().toStdString(), app, [] { return true; });
    std::printf("camera import (%d photos, one every %d ms) into the shown folder: %d refills, %d rows after,\n"
                "  the last photo listed %.0f ms after the import ended;\n"
                "  longest event loop stall %.1f ms, importing into a folder nobody shows %.1f ms\n",
        kImportFiles, int(kImportEvery.count()), refills, list.Count(), shown.lastShown, shown.longestStall,
        baseline.longestStall);
    return ratio <= 1.5 && timeRatio <= 1.5 && size_t(list.Count()) == plainCount + kImportFiles ? 0 : 1;
}
