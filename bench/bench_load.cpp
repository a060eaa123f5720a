// Loading figures, each beside its limit:
//   memory: the peak resident size of loading 8 GB of sparse zeros named big.jpg, above the idle
//           size of the same process (at most 64 MB more), and the time to its message;
//   liveness: the longest gap of a 5 ms timer on the user-interface thread (at most 100 ms) while
//           a file stalls (a write lease held for 1 s), while a 1 GB bitmap (run-length coded)
//           decodes, and while a 96-megapixel JPEG loads and decodes.
// Usage: bench_load              all figures
//        bench_load --sparse DIR  one sparse load in this process; prints its figures

#include "ProcStatus.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"
#include "platform/picture/Scheduler.h"

#include "../tests/platform/bitmap_fixture.h"
#include "../tests/support/JpegEncode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

int Sparse(const QString& dir)
{
    const QString path = dir + QStringLiteral("/big.jpg");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || ::ftruncate(file.handle(), qint64(8) << 30) != 0)
            qFatal("cannot make the sparse file");
    }
    const long idle = StatusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    platform::TPicture picture;
    const QString message = fixture::LoadMessage(picture, path);
    const qint64 ms = clock.elapsed();
    const long above = PeakResidentKiB() - idle;
    std::printf("memory, 8 GB sparse big.jpg: \"%s\" after %lld ms, peak %ld KiB above idle (limit 65536) %s\n",
        qPrintable(message), static_cast<long long>(ms), above, above <= 65536 && ms < 1000 ? "ok" : "OVER");
    QFile::remove(path);
    return 0;
}

// The load as the main window runs it: a job of the scheduler whose result comes back to this
// thread, which serves its events meanwhile. The message of a failure, or an empty string.
QString LoadLive(platform::TPicture& picture, const QString& path)
{
    QEventLoop wait;
    platform::LoadResult result;
    platform::Scheduler::Shared().Post(platform::Priority::Shown, [&](platform::Job&) {
        result = platform::LoadPicture(QFile::encodeName(path));
        platform::Scheduler::Deliver(&wait, [&wait] { wait.quit(); });
    });
    wait.exec();
    if (result.failure)
        return result.failure.message;
    picture.SetGraphic(std::move(result.graphic));
    return {};
}

// Runs step inside the event loop with a 5 ms probe timer; the longest gap between its ticks.
qint64 LongestGap(const std::function<void()>& step)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, at = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > longest) {
            longest = now - last;
            at = last;
        }
        last = now;
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        probe.start(5);
        step();
        probe.stop();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    if (qEnvironmentVariableIsSet("BENCH_LOAD_VERBOSE"))
        std::printf("  (longest gap from %lld ms of %lld)\n", static_cast<long long>(at), static_cast<long long>(last));
    return longest;
}

void PrintGap(const char* what, qint64 gap, qint64 ms)
{
    std::printf("liveness, %s: %lld ms, longest UI gap %lld ms (limit 100) %s\n", what, static_cast<long long>(ms),
        static_cast<long long>(gap), gap <= 100 ? "ok" : "TOO LONG");
}

void Stalled(const QTemporaryDir& dir)
{
    const QString path = fixture::WriteFile(dir, QStringLiteral("stalled.bmp"), fixture::CoordinateBitmap(3, 2));
    std::signal(SIGIO, SIG_IGN);
    const int lease = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (lease < 0 || ::fcntl(lease, F_SETLEASE, F_WRLCK) != 0) {
        std::printf("liveness, stalled file: file leases are not available\n");
        return;
    }
    std::thread release([lease] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::close(lease);
    });
    QElapsedTimer clock;
    clock.start();
    platform::TPicture picture;
    const qint64 gap = LongestGap([&] { LoadLive(picture, path); });
    release.join();
    PrintGap("file stalled 1 s by a lease", gap, clock.elapsed());
}

void LargeBitmap(const QTemporaryDir& dir)
{
    // 16384 x 16384 8-bit run-length: 1 GB of pixels from a file of a few KB.
    QByteArray runs;
    for (int i = 0; i < 64; ++i)
        runs += QByteArray("\xFF\x01\x00\x00", 4);
    runs += QByteArray("\x00\x01", 2);
    const QString path = fixture::WriteFile(dir, QStringLiteral("large.bmp"),
        fixture::MakeBitmap(16384, 16384, 8, 1, QByteArray(1024, '\x40'), runs));
    QElapsedTimer clock;
    clock.start();
    platform::TPicture picture;
    QString message;
    const qint64 gap = LongestGap([&] { message = LoadLive(picture, path); });
    PrintGap(qPrintable(QStringLiteral("1 GB bitmap decode%1").arg(message.isEmpty() ? QString() : " (" + message + ")")),
        gap, clock.elapsed());
}

void LargeJpeg(const QTemporaryDir& dir)
{
    const QString path = fixture::WriteFile(dir, QStringLiteral("large.jpg"),
        glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(12000, 8000), 90));
    QElapsedTimer clock;
    clock.start();
    platform::TPicture picture;
    const qint64 gap = LongestGap([&] {
        LoadLive(picture, path);
        if (qEnvironmentVariableIsSet("BENCH_LOAD_VERBOSE"))
            std::printf("  (loaded after %lld ms)\n", static_cast<long long>(clock.elapsed()));
        QImage view(614, 460, QImage::Format_RGB32);
        QPainter painter(&view);
        picture.DrawStretched(painter, view.rect()); // starts the decode
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!picture.Graphic()->Decoding())
                wait.quit();
        });
        poll.start(1);
        wait.exec();
    });
    PrintGap("96 MP JPEG load and decode", gap, clock.elapsed());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetErrorSink([](const QString&, const QString& text) { std::printf("report: %s\n", qPrintable(text)); });
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--sparse"))
        return Sparse(args[2]);

    const QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(args[0], {QStringLiteral("--sparse"), dir.path()});
    child.waitForFinished(-1);
    Stalled(dir);
    LargeBitmap(dir);
    LargeJpeg(dir);
    return 0;
}
