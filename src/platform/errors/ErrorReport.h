#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// What went wrong, for code that acts on the kind of a failure; the message is for the user.
enum class ErrorKind {
    General, // any other failure
    Aborted, // ends a handler without a message
    OutOfMemory, // "Out of memory": the memory a picture needs cannot be had
    UnknownExtension, // "Unknown picture file extension (.%s)"
    CannotOpen, // "Cannot open file %s"
    ReadError, // "Stream read error" and the other read failures
    BadPicture, // the file's contents are not a valid picture ("JPEG error #%d", ...)
};

// A failure with a message for the user; handlers throw it and the error report shows it. The
// detail, when there is one, says more (which file, the decoder's own reason) below the message,
// which stays as it is.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message, ErrorKind kind = ErrorKind::General, QString detail = {})
        : std::runtime_error(message.toStdString()), kind_(kind), detail_(std::move(detail))
    {
    }
    QString Message() const { return QString::fromUtf8(what()); }
    ErrorKind Kind() const { return kind_; }
    const QString& Detail() const { return detail_; }

private:
    ErrorKind kind_;
    QString detail_;
};

// An abort ends a handler without any message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted"), ErrorKind::Aborted) {}
};

// The failure of a picture that could not be had in memory.
class EOutOfMemory : public Exception {
public:
    explicit EOutOfMemory(QString detail = {})
        : Exception(QStringLiteral("Out of memory"), ErrorKind::OutOfMemory, std::move(detail))
    {
    }
};

// A failure carried as a value across a thread or a queue: none, or a kind, the user's text and
// its detail.
struct Failure {
    ErrorKind kind = ErrorKind::General;
    QString message; // empty: no failure
    QString detail; // see Exception::Detail

    explicit operator bool() const { return !message.isEmpty(); }
    static Failure Of(const std::exception& error); // the kind and text the report would show
    [[noreturn]] void Throw() const;
};

// "glimora" from "/usr/bin/glimora", "My.viewer" -> "My": the name without folder up to its
// first full stop, every character after the first in lower case.
QString ApplicationTitleFromPath(const QString& executablePath);

// The message as shown: a full stop is appended when its last character sorts after '.'.
QString ReportText(const QString& message);

// The text a caught exception is reported with ("Out of memory" for a failed allocation).
QString ExceptionMessage(const std::exception& error);

// The detail of a caught exception (see Exception::Detail); empty when it has none.
QString ExceptionDetail(const std::exception& error);

// A detail naming the file a failure concerns, with the reason a library or decoder gave, if
// any, after a colon: "notes.jpg: not a JPEG file: starts with 0x54 0x68". The reason's first
// letter goes to lower case unless it starts a word in capitals.
QString FileDetail(const QString& fileName, const QString& reason);

// Where reports go: the sink set, else the default one (the program's is a message box, see
// controls/ErrorBox.h), else standard error. Tests install their own sink. The default one also
// takes the detail (empty when there is none).
using ErrorSink = std::function<void(const QString& caption, const QString& text)>;
using DetailedErrorSink = std::function<void(const QString& caption, const QString& text, const QString& detail)>;
void SetErrorSink(ErrorSink sink);
void SetDefaultErrorSink(DetailedErrorSink sink);
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Shows the report for an exception; an abort is silent.
void ReportException(const std::exception& error);

// Runs an event handler; whatever it throws reaches the report and the program goes on.
template <class Handler>
void Guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ReportException(error);
    }
}

} // namespace platform
