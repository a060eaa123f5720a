// Refilling the folder list for a folder of 100,000 subfolders, against a plain listing of the
// same folder (readdir with d_type, a case-insensitive sort, no widget); then the main window
// made and painted with that folder as its start folder.
// Usage: bench_folderlist [runs]. The list must take at most 1.5 times as long.

#include "app/StartFolder.h"
#include "app/main.h"
#include "platform/navigation/DirectoryListBox.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

using bench::Median;
using bench::Milliseconds;

namespace {

constexpr int kFolders = 100000;

void MakeFolders(const std::string& dir)
{
    std::mt19937 random(2026);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- ";
    for (int i = 0; i < kFolders; ++i) {
        std::string name(6 + random() % 10, ' ');
        for (char& c : name)
            c = letters[random() % (sizeof letters - 1)];
        name[0] = letters[random() % 52];
        ::mkdir((dir + "/" + name + std::to_string(i)).c_str(), 0755);
    }
}

// The plain listing the list is measured against.
std::vector<std::string> PlainListing(const char* dir)
{
    return bench::PlainListing(dir, DT_DIR, [](const char*, size_t) { return true; });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    QTemporaryDir tmp;
    const QString big = tmp.path() + "/big";
    QDir().mkpath(big);
    std::printf("making %d subfolders in %s\n", kFolders, qPrintable(big));
    MakeFolders(big.toStdString());
    size_t plainCount = PlainListing(big.toLocal8Bit().constData()).size();

    std::vector<double> ours, plain;
    int rows = 0;
    {
        platform::TDirectoryListBox list;
        list.resize(183, 104);
        list.show();
        auto* view = list.findChild<QListView*>(QStringLiteral("FolderListView"));
        list.SetDirectory(big); // warms the folder's cache
        for (int i = 0; i < runs; ++i) {
            list.SetDirectory(tmp.path());
            ours.push_back(Milliseconds([&] {
                list.SetDirectory(big);
                view->doItemsLayout();
                list.repaint(); // ready to paint: rows laid out and the visible ones drawn
            }));
            plain.push_back(Milliseconds([&] { plainCount = PlainListing(big.toLocal8Bit().constData()).size(); }));
        }
        rows = list.Count() - list.ItemIndex() - 1;
    }

    // The main window with the big folder as its start folder, made and painted as at start.
    const QString bin = tmp.path() + "/bin";
    QDir().mkpath(bin);
    QFile settings(bin + "/" + app::SettingsFileName);
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[Photo Options]\nSavePhotoPath=" + QFile::encodeName(big) + "\n");
    settings.close();
    QDir::setCurrent(tmp.path());
    const double window = Milliseconds([&] {
        TForm_Glimora form;
        app::ApplyStartFolder(*form.DirectoryListBox1, bin + "/glimora");
        form.show();
        form.repaint();
    });

    const double oursMs = Median(ours);
    const double plainMs = Median(plain);
    const double ratio = oursMs / plainMs;
    std::printf("subfolder rows: list %d, plain listing %zu\n", rows, plainCount);
    std::printf("folder list refill: median %.2f ms over %d runs\n", oursMs, runs);
    std::printf("plain listing:      median %.2f ms over %d runs\n", plainMs, runs);
    std::printf("ratio %.2f (limit 1.50): %s\n", ratio, ratio <= 1.5 ? "ok" : "TOO SLOW");
    std::printf("main window made, shown and painted with that start folder: %.0f ms\n", window);
    return ratio <= 1.5 && size_t(rows) == plainCount ? 0 : 1;
}
