// Refilling the file list for a folder of 100,000 entries, against a plain listing of the
// same folder (readdir with d_type, the same patterns, a case-insensitive sort, no widget).
// Usage: bench_filelist [runs]. The list must take at most 1.5 times as long.

#include "platform/navigation/FileListBox.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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
    static const char* matching[] = {".jpg", ".JPG", ".Jpg", ".bmp", ".BMP", ".bMp"};
    static const char* others[] = {".txt", ".png", ".jpeg", ".tif", ".jpg.bak", ".xmp"};
    for (int i = 0; i < kEntries; ++i) {
        std::string name = RandomStem(random) + std::to_string(i);
        const int kind = i % 100;
        if (kind < 75)
            name += matching[random() % 6];
        else if (kind < 77)
            name = "." + name + matching[random() % 6];
        else if (kind < 79)
            name += matching[random() % 6]; // a folder with a matching name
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
    std::vector<std::string> names;
    DIR* d = ::opendir(dir);
    if (!d)
        return names;
    const int fd = ::dirfd(d);
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        const size_t length = std::strlen(entry->d_name);
        if (!EndsWithNoCase(entry->d_name, length, ".jpg", 4) && !EndsWithNoCase(entry->d_name, length, ".bmp", 4))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            regular = ::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            names.emplace_back(entry->d_name, length);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

template <class Work>
double Milliseconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    list.SetMask(QStringLiteral("*.jpg;*.bmp"));
    list.resize(183, 410);
    list.SetDirectory(tmp.path());
    list.show(); // first refill; also warms the folder's cache
    auto* view = list.findChild<QListView*>(QStringLiteral("FileListView"));
    size_t plainCount = PlainListing(dir.c_str()).size();

    std::vector<double> ours, plain;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(Milliseconds([&] {
            list.Refill();
            view->doItemsLayout();
            list.repaint(); // ready to paint: rows laid out and the visible ones drawn
        }));
        plain.push_back(Milliseconds([&] { plainCount = PlainListing(dir.c_str()).size(); }));
    }

    const double oursMs = Median(ours);
    const double plainMs = Median(plain);
    const double ratio = oursMs / plainMs;
    std::printf("rows: list %d, plain listing %zu\n", list.Count(), plainCount);
    std::printf("file list refill:  median %.2f ms over %d runs\n", oursMs, runs);
    std::printf("plain listing:     median %.2f ms over %d runs\n", plainMs, runs);
    std::printf("ratio %.2f (limit 1.50): %s\n", ratio, ratio <= 1.5 ? "ok" : "TOO SLOW");
    return ratio <= 1.5 && size_t(list.Count()) == plainCount ? 0 : 1;
}
