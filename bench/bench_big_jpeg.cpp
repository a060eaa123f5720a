// A JPEG of about 300 MB (30000 x 25000, noisy, high quality) loaded as the program loads it for
// the screen (the need of a 1000 x 700 panel) and drawn, in a fresh process each run:
//   memory: the peak resident size (VmHWM) against the file's size + 4 bytes per pixel of its
//           screen decode + 64 MB, and against the file's size + 256 MB;
//   speed:  the whole process against `djpeg -scale 1/8` of the same file (whole process, output
//           thrown away), target at most 2.5 x.
// The file is made once in $TMPDIR/glimora-bench-big-jpeg (kept for later runs).
// Usage: bench_big_jpeg [RUNS]          all figures (3 runs each by default)
//        bench_big_jpeg --ours FILE     one load + draw in this process; prints its figures

#include "ProcStatus.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PixelBuffer.h"

#include "../tests/support/JpegEncode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 30000, kHeight = 25000;
const QSize kPanel(1000, 700);

QSize Fitted(QSize natural) { return natural.scaled(kPanel, Qt::KeepAspectRatio).boundedTo(natural); }

// Gradients under strong noise: about 3 bits per pixel at quality 92.
bool MakeFile(const QString& path)
{
    unsigned state = 12345;
    return glimora_test::EncodeJpegRows(QFile::encodeName(path).constData(), kWidth, kHeight, 85,
        [&state](int y, unsigned char* rgb) {
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                const int noise = int((state >> 24) & 63) - 32;
                const int base[3] = {x * 200 / kWidth + 20, y * 200 / kHeight + 20, (x + y) % 256};
                for (int c = 0; c < 3; ++c)
                    rgb[3 * x + c] = static_cast<unsigned char>(std::clamp(base[c] + noise, 0, 255));
            }
        });
}

// One load and draw as the program does for its panel; prints "ms peakKiB decodedWidth decodedHeight".
int Ours(const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    platform::TPicture picture;
    picture.SetScreenNeed(Fitted);
    picture.LoadFromFile(file);
    auto* jpeg = dynamic_cast<platform::TJPEGImage*>(picture.Graphic());
    if (!jpeg)
        qFatal("not a JPEG picture");
    QImage panel(Fitted(QSize(picture.Width(), picture.Height())), QImage::Format_RGB32);
    QEventLoop loop;
    QObject::connect(&picture, &platform::TPicture::Progress, &loop, [&] {
        if (!jpeg->Decoding())
            loop.quit();
    });
    {
        QPainter painter(&panel);
        picture.DrawStretched(painter, panel.rect());
    }
    if (jpeg->Decoding())
        loop.exec();
    {
        QPainter painter(&panel);
        picture.DrawStretched(painter, panel.rect());
    }
    std::printf("%lld %ld %d %d %d\n", static_cast<long long>(clock.elapsed()), PeakResidentKiB(),
        jpeg->DecodedSize().width(), jpeg->DecodedSize().height(), jpeg->RowsDecoded());
    return 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The wall time of a whole process run of program with args; its standard output in out.
double TimedRun(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (out)
        *out = child.readAllStandardOutput();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--ours"))
        return Ours(args[2]);
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;

    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("glimora-bench-big-jpeg"));
    const QString file = QDir(folder).filePath(QStringLiteral("big-%1x%2.jpg").arg(kWidth).arg(kHeight));
    if (!QFileInfo::exists(file)) {
        QElapsedTimer making;
        making.start();
        if (!QDir().mkpath(folder) || !MakeFile(file + QStringLiteral(".part"))
            || !QFile::rename(file + QStringLiteral(".part"), file))
            qFatal("cannot make %s", qPrintable(file));
        std::printf("made %s in %.1f s\n", qPrintable(file), double(making.elapsed()) / 1000);
    }
    const qint64 fileBytes = QFileInfo(file).size();
    std::printf("file: %d x %d, %.1f MB; panel %d x %d; %d runs (load average %s)\n", kWidth, kHeight,
        double(fileBytes) / 1e6, kPanel.width(), kPanel.height(), runs,
        qPrintable(QString::fromLatin1([] {
            QFile load(QStringLiteral("/proc/loadavg"));
            return load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray("?");
        }())));

    std::vector<double> djpeg, ours;
    for (int i = 0; i < runs; ++i)
        djpeg.push_back(TimedRun(QStringLiteral("djpeg"),
            {QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-outfile"), QStringLiteral("/dev/null"), file}));
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const long djpegPeakKiB = usage.ru_maxrss;
    long peakKiB = 0;
    QSize decoded;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        QByteArray out;
        ours.push_back(TimedRun(QCoreApplication::applicationFilePath(), {QStringLiteral("--ours"), file}, &out));
        const QList<QByteArray> fields = out.trimmed().split(' ');
        if (fields.size() != 5)
            qFatal("unexpected output: %s", out.constData());
        peakKiB = std::max(peakKiB, fields[1].toLong());
        decoded = QSize(fields[2].toInt(), fields[3].toInt());
        rows = fields[4].toInt();
    }
    const double ratio = Median(ours) / Median(djpeg);
    std::printf("speed: ours %.0f ms (whole process, load + draw), djpeg -scale 1/8 %.0f ms: %.2f x (target at most 2.5) %s\n",
        Median(ours), Median(djpeg), ratio, ratio <= 2.5 ? "ok" : "OVER");
    const qint64 pixels = qint64(decoded.width()) * decoded.height() * 4;
    const long boundKiB = long((fileBytes + pixels + (qint64(64) << 20)) >> 10);
    const long targetKiB = long((fileBytes + (qint64(256) << 20)) >> 10);
    std::printf("decoded for the screen: %d x %d (%d rows), %.1f MB of pixels\n", decoded.width(), decoded.height(),
        rows, double(pixels) / 1e6);
    std::printf("memory: peak %ld KiB; bound file + pixels + 64 MB = %ld KiB %s; file + 256 MB = %ld KiB %s; "
                "djpeg's peak %ld KiB\n",
        peakKiB, boundKiB, peakKiB <= boundKiB ? "ok" : "OVER", targetKiB, peakKiB <= targetKiB ? "ok" : "OVER",
        djpegPeakKiB);
    return 0;
}
