// The slideshow's changes against their due time (the interval after the last picture was
// shown), beside the floor: a bare single-shot QTimer's lateness over the same interval, in
// the same run.
//
// Usage: bench_slideshow [CHANGES] (default 10). Runs on the offscreen platform with a
// 1280 x 1024 screen; the pictures are 4000 x 3000 bitmaps written to a temporary folder, so
// each change fits a picture larger than the screen. The interval is 1 second.

#include "BenchSupport.h"

#include "../tests/app/BmpFixture.h"
#include "app/FullScreen.h"
#include "app/main.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/FileListBox.h"
#include "viewer/PictureView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kIntervalMs = 1000;

void Print(const char* what, const std::vector<double>& late)
{
    std::printf("%s: median %.2f ms, max %.2f ms late (each:", what, bench::Median(late),
        *std::max_element(late.begin(), late.end()));
    for (const double ms : late)
        std::printf(" %.1f", ms);
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int changes = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" GLIMORA_SOURCE_DIR "/tests/support/offscreen-screen.json");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    for (int i = 0; i < 4; ++i) {
        const QString path = folder.filePath(QStringLiteral("p%1.bmp").arg(i));
        if (!folder.isValid() || !WriteSolidBmp(path, 4000, 3000, QColor(40 * i, 120, 200))) {
            std::fprintf(stderr, "bench_slideshow: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    TForm_Glimora form;
    QSignalSpy listed(form.FileListBox1, &platform::TFileListBox::Change);
    form.DirectoryListBox1->SetDirectory(folder.path());
    form.show();
    if ((listed.isEmpty() && !listed.wait(30000)) || form.FileListBox1->Count() != 4) {
        std::fprintf(stderr, "bench_slideshow: the folder was not listed\n");
        return 1;
    }
    QSignalSpy ended(form.PictureView1, &viewer::TPictureView::LoadEnded);
    form.FileListBox1->ClickItem(0);
    if (!ended.wait(60000)) {
        std::fprintf(stderr, "bench_slideshow: the first picture did not load\n");
        return 1;
    }

    // Each change: the next picture drawn, against the end of the last load plus the interval.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> late;
    qint64 due = 0;
    QEventLoop loop;
    QObject::connect(form.PictureView1, &viewer::TPictureView::Shown, &form, [&] {
        form.repaint();
        late.push_back(double(clock.nsecsElapsed() - due) / 1e6);
        if (int(late.size()) == changes)
            loop.quit();
    });
    QObject::connect(form.PictureView1, &viewer::TPictureView::LoadEnded, &form,
        [&] { due = clock.nsecsElapsed() + qint64(kIntervalMs) * 1000000; });
    form.FullScreen1->SetSlideshowSeconds(kIntervalMs / 1000);
    due = clock.nsecsElapsed() + qint64(kIntervalMs) * 1000000;
    form.FullScreen1->ToggleSlideshow();
    QTimer::singleShot(changes * (kIntervalMs + 5000), &loop, [&] { loop.exit(1); });
    if (loop.exec() != 0) {
        std::fprintf(stderr, "bench_slideshow: the slideshow stalled\n");
        return 1;
    }
    form.FullScreen1->ToggleSlideshow();

    // The floor: a bare single-shot precise timer, restarted as the slideshow restarts its own.
    std::vector<double> floor;
    QTimer bare;
    bare.setSingleShot(true);
    bare.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bare, &QTimer::timeout, &loop, [&] {
        floor.push_back(double(clock.nsecsElapsed() - due) / 1e6);
        if (int(floor.size()) == changes) {
            loop.quit();
            return;
        }
        due = clock.nsecsElapsed() + qint64(kIntervalMs) * 1000000;
        bare.start(kIntervalMs);
    });
    due = clock.nsecsElapsed() + qint64(kIntervalMs) * 1000000;
    bare.start(kIntervalMs);
    loop.exec();

    std::printf("slideshow, %d changes of 4000 x 3000 bitmaps every %d ms:\n", changes, kIntervalMs);
    Print("  change drawn vs its due time", late);
    Print("  floor, a bare QTimer vs its due time", floor);
    return 0;
}
