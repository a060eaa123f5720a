#pragma once

// Helpers for tests that print through the private print servers that scripts/services starts
// (see there for the second queue, GlimoraPDF-Letter):
// GLIMORA_CUPS_SERVER has the PDF queue "GlimoraPDF" (A4, 600 dpi, 18-point margins) writing each
// job to GLIMORA_PRINT_OUTPUT; GLIMORA_CUPS_EMPTY_SERVER has no printer at all.

#include "platform/errors/ErrorReport.h"

#include "../support/CannotRun.h"
#include "../support/Render.h"

#include <cups/cups.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace testprint {

constexpr int kMarginPoints = 18;
constexpr int kDpi = 600;

// Sends this process's print requests to the server a variable names; false when it is not running.
inline bool UseServer(const char* variable)
{
    const QByteArray path = qgetenv(variable);
    if (path.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(path)))
        return false;
    qputenv("CUPS_SERVER", path);
    cupsSetServer(path.constData());
    return true;
}

#define REQUIRE_PRINT_SERVER(variable)                                               \
    do {                                                                             \
        if (!testprint::UseServer(variable))                                         \
            CANNOT_RUN(variable " is not set: start the private print servers with " \
                                "eval \"$(scripts/services start)\"");               \
    } while (false)

// The message of the failure an action throws; empty when it succeeds.
inline QString FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Exception& error) {
        return error.Message();
    }
    return QString();
}

// Colours equal but for a level or two that the renderer may move a channel by.
inline bool Near(QRgb a, QRgb b)
{
    return glimora_test::Near(a, b, 4);
}

inline QString OutputFile() { return QString::fromLocal8Bit(qgetenv("GLIMORA_PRINT_OUTPUT")); }

struct JobInfo {
    int id = 0;
    int state = 0;
    QString title;
};

// The newest job the server knows of, finished or not; id 0 when there is none.
inline JobInfo NewestJob()
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    JobInfo newest;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id > newest.id)
            newest = JobInfo{jobs[i].id, int(jobs[i].state), QString::fromUtf8(jobs[i].title)};
    }
    cupsFreeJobs(count, jobs);
    return newest;
}

// Waits until the server has finished every job; the newest one afterwards.
inline JobInfo WaitForJobs()
{
    const QDeadlineTimer deadline(30000);
    for (;;) {
        cups_job_t* jobs = nullptr;
        const int active = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(active, jobs);
        if (active <= 0 || deadline.hasExpired())
            return NewestJob();
        QThread::msleep(50);
    }
}

inline int OutputPages()
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {OutputFile()});
    if (!info.waitForFinished(30000))
        return -1;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const QRegularExpressionMatch match = pages.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The printed sheet rendered at dpi dots per inch.
inline QImage RenderOutput(int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"), OutputFile(), prefix});
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The pictures embedded in the printed PDF, as they are stored there.
inline QList<QImage> OutputPictures()
{
    QTemporaryDir dir;
    QProcess extract;
    extract.start(QStringLiteral("pdfimages"), {QStringLiteral("-png"), OutputFile(), dir.filePath(QStringLiteral("p"))});
    QList<QImage> pictures;
    if (!extract.waitForFinished(60000) || extract.exitCode() != 0)
        return pictures;
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        pictures << QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32);
    return pictures;
}

// The pictures of the printed PDF as pdfimages lists them (bands of whole rows, one above the
// other): columns of the widest, rows of them all.
inline QSize OutputImagesSize()
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), OutputFile()});
    if (!list.waitForFinished(60000) || list.exitCode() != 0)
        return {};
    int columns = 0, rows = 0;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5 || fields[2] != QLatin1String("image"))
            continue;
        columns = std::max(columns, fields[3].toInt());
        rows += fields[4].toInt();
    }
    return QSize(columns, rows);
}

// Where a point of the printable area (in printer pixels) lands on the A4 sheet rendered at dpi.
// A sideways page comes out turned a quarter to the left on the upright sheet.
inline QPoint OnSheet(double x, double y, int dpi, bool sideways = false)
{
    const double margin = kMarginPoints / 72.0 * kDpi;
    const double across = (x + margin) * dpi / kDpi;
    const double down = (y + margin) * dpi / kDpi;
    if (!sideways)
        return QPoint(int(across), int(down));
    return QPoint(int(down), int(842.0 * dpi / 72 - across));
}

} // namespace testprint
