/*
 * Turns exceptions into the text a user is shown and sends it to one of three places.
 * ReportException takes the message and detail from the exception, then tries the sink set, the
 * default sink and standard error in that order. The sinks and the title are process-wide state
 * behind small accessor functions. Failure carries the same facts as a value: Of captures them
 * from an exception and Throw raises them again elsewhere.
 */
#include "platform/errors/ErrorReport.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <new>

namespace platform {

namespace {

// A static inside a function is built on first use, so a sink can be set even while other static
// objects are being constructed.
ErrorSink& Sink()
{
    static ErrorSink sink;
    return sink;
}

DetailedErrorSink& DefaultSink()
{
    static DetailedErrorSink sink;
    return sink;
}

QString& Title()
{
    static QString title;
    return title;
}

} // namespace

QString ApplicationTitleFromPath(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // The first full stop counts, so "viewer.1.2" gives "viewer" and a name that begins with one
    // gives an empty title.
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ReportText(const QString& message)
{
    // "JPEG error #53" gains a full stop because '3' (0x33) sorts after '.' (0x2E); a text ending
    // in ')' (0x29) or '.' stays as it is.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString ExceptionMessage(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Out of memory");
    return QString::fromUtf8(error.what());
}

QString ExceptionDetail(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        return ours->Detail();
    return {};
}

QString FileDetail(const QString& fileName, const QString& reason)
{
    if (reason.isEmpty())
        return fileName;
    QString told = reason;
    // "Not a PNG file" becomes "not a PNG file", while "JPEG data ends early" keeps its capital
    // because 'P' follows. The length test comes first, so at(1) is not read from a one-letter
    // reason.
    if (told.size() < 2 || !told.at(1).isUpper())
        told[0] = told.at(0).toLower();
    return fileName + QStringLiteral(": ") + told;
}

Failure Failure::Of(const std::exception& error)
{
    ErrorKind kind = ErrorKind::General;
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        kind = ours->Kind();
    else if (dynamic_cast<const std::bad_alloc*>(&error))
        kind = ErrorKind::OutOfMemory;
    QString message = ExceptionMessage(error);
    // An empty message would make the Failure test as false, that is, as no failure.
    if (message.isEmpty()) // a failure always says something
        message = QStringLiteral("Operation failed");
    return {kind, message, ExceptionDetail(error)};
}

void Failure::Throw() const
{
    // The class is restored as well as the kind, because ReportException recognises an abort by
    // its type.
    if (kind == ErrorKind::Aborted)
        throw EAbort();
    if (kind == ErrorKind::OutOfMemory)
        throw EOutOfMemory(detail);
    throw Exception(message, kind, detail);
}

void SetErrorSink(ErrorSink sink) { Sink() = std::move(sink); }

void SetDefaultErrorSink(DetailedErrorSink sink) { DefaultSink() = std::move(sink); }

void SetApplicationTitle(const QString& title) { Title() = title; }

QString ApplicationTitle()
{
    // Resolving the link matters: the name of /proc/self/exe itself would give "exe". The result
    // is kept, and a title set beforehand is left alone.
    if (Title().isEmpty())
        Title() = ApplicationTitleFromPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    return Title();
}

void ReportException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    const QString text = ReportText(ExceptionMessage(error));
    // This sink receives no detail, and once it is set the default one is not called.
    if (Sink()) {
        Sink()(ApplicationTitle(), text);
        return;
    }
    const QString detail = ExceptionDetail(error);
    if (DefaultSink()) {
        DefaultSink()(ApplicationTitle(), text, detail);
        return;
    }
    if (detail.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(ApplicationTitle()), qPrintable(text));
    else
        std::fprintf(stderr, "%s: %s (%s)\n", qPrintable(ApplicationTitle()), qPrintable(text), qPrintable(detail));
}

} // namespace platform
