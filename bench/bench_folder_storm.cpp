// The main window while a child process keeps changing the shown folder for a few seconds:
// the selected file renamed away and back as fast as it goes, then files made and deleted as
// fast as it goes. For each storm: the longest a posted event waited on the user-interface
// thread, and the processor time this process took (getrusage; the storm runs in the child),
// beside the same storm in a folder nobody shows (what the measuring itself costs) and one
// refill of the file list of the shown folder alone.
// Usage: bench_folder_storm [seconds per storm] [files in the folder]. Every wait must stay
// under 100 ms, and the processor time beyond the unshown folder's under a tenth of a core.

#include "app/main.h"
#include "platform/controls/Image.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/FileListBox.h"
#include "viewer/PictureView.h"

#include "BenchSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using bench::Median;
using bench::Milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

void Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0)
        ::close(fd);
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class Storm { RenameSelected,
    CreateDelete };

// Runs in the child until it ends.
[[noreturn]] void RunStorm(Storm storm, const std::string& dir, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const std::string selected = dir + "/m.bmp";
    const std::string away = dir + "/m-renamed.bmp";
    for (long i = 0; Clock::now() < end; ++i) {
        if (storm == Storm::RenameSelected) {
            ::rename(selected.c_str(), away.c_str());
            ::rename(away.c_str(), selected.c_str());
        } else {
            const std::string name = dir + "/s" + std::to_string(i % 64) + ".jpg";
            Touch(name);
            ::unlink(name.c_str());
        }
    }
    ::_exit(0);
}

struct Figures {
    double longestWait = 0; // ms a posted event waited at most
    double cpuShare = 0; // of one core, over the storm
    int reloads = 0; // loads of a picture that ended during the storm
};

// One storm, with the window's event loop running on and a thread posting to it every millisecond.
Figures Measure(QApplication& app, const TForm_Glimora& form, Storm storm, const std::string& dir, double seconds)
{
    Figures figures;
    QObject counter;
    QObject::connect(form.PictureView1, &viewer::TPictureView::LoadEnded, &counter, [&] { ++figures.reloads; });

    const double cpuStart = CpuSeconds();
    const auto wallStart = Clock::now();
    const pid_t child = ::fork();
    if (child == 0)
        RunStorm(storm, dir, seconds);
    std::atomic<bool> running{true};
    std::thread poster([&] {
        while (running) {
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                &app, [&figures, posted] {
                    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                    figures.longestWait = std::max(figures.longestWait, waited);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread reaper([&] {
        int status = 0;
        ::waitpid(child, &status, 0);
        // The lists settle after the last change: a second more on the clock.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        running = false;
        QMetaObject::invokeMethod(
            &app, [&app] { app.quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    reaper.join();
    poster.join();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    figures.cpuShare = (CpuSeconds() - cpuStart) / wall;
    return figures;
}

// A folder of files plus the picture m.bmp.
void MakeFolder(const std::string& dir, int files)
{
    for (int i = 0; i < files; ++i)
        Touch(dir + "/other" + std::to_string(10000 + i) + ".jpg");
    QImage picture(1024, 768, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    picture.save(QString::fromStdString(dir + "/m.bmp"), "BMP");
}

void Print(const char* what, const Figures& shown, const Figures& unshown)
{
    std::printf("%s: longest wait %.1f ms, %.1f %% of a core, %d loads;\n"
                "  the same storm in a folder nobody shows: longest wait %.1f ms, %.1f %% of a core\n",
        what, shown.longestWait, shown.cpuShare * 100, shown.reloads, unshown.longestWait,
        unshown.cpuShare * 100);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 5.0;
    const int files = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2000;

    QTemporaryDir tmp, unshownTmp;
    const std::string dir = tmp.path().toStdString();
    const std::string unshown = unshownTmp.path().toStdString();
    MakeFolder(dir, files);
    MakeFolder(unshown, 0);

    // The floor: one refill of the file list of this folder, no window around it.
    double floorMs = 0;
    {
        platform::TFileListBox list;
        list.SetMask(QStringLiteral("*.jpg;*.bmp"));
        list.SetDirectory(tmp.path());
        list.show();
        std::vector<double> refills;
        for (int i = 0; i < 15; ++i)
            refills.push_back(Milliseconds([&] {
                list.Refill();
                list.repaint();
            }));
        floorMs = Median(refills);
    }

    TForm_Glimora form;
    form.DirectoryListBox1->SetDirectory(tmp.path());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;
    auto* view = form.FileListBox1->findChild<QAbstractItemView*>();
    const int row = int(form.FileListBox1->Items().indexOf(QStringLiteral("m.bmp")));
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    if (!QTest::qWaitFor([&] { return !form.PictureView1->Loading() && form.Image1->Picture()->Width() == 1024; }))
        return 2;

    const Figures rename = Measure(app, form, Storm::RenameSelected, dir, seconds);
    const Figures renameUnshown = Measure(app, form, Storm::RenameSelected, unshown, seconds);
    const Figures churn = Measure(app, form, Storm::CreateDelete, dir, seconds);
    const Figures churnUnshown = Measure(app, form, Storm::CreateDelete, unshown, seconds);
    std::printf("floor: one refill of the file list of %d rows alone: median %.2f ms\n", files + 1, floorMs);
    std::printf("storms of %.1f s each in the shown folder:\n", seconds);
    Print("the selected file renamed away and back", rename, renameUnshown);
    Print("files made and deleted", churn, churnUnshown);
    // The lists' share: what the storm costs beyond the same storm where nobody looks.
    const bool ok = rename.longestWait < 100 && churn.longestWait < 100
        && rename.cpuShare - renameUnshown.cpuShare < 0.1 && churn.cpuShare - churnUnshown.cpuShare < 0.1;
    std::printf("%s (a wait under 100 ms, under a tenth of a core beyond the folder nobody shows)\n",
        ok ? "ok" : "TOO SLOW");
    return ok ? 0 : 1;
}
