#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// A failure with a message for the user; handlers throw it and the error report shows it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// An abort ends a handler without any message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// "glimora" from "/usr/bin/glimora", "My.viewer" -> "My": the name without folder up to its
// first full stop, every character after the first in lower case.
QString ApplicationTitleFromPath(const QString& executablePath);

// The message as shown: a full stop is appended when its last character sorts after '.'.
QString ReportText(const QString& message);

// The text a caught exception is reported with ("Out of memory" for a failed allocation).
QString ExceptionMessage(const std::exception& error);

// Where reports go: the sink set, else the default one (the program's is a message box, see
// controls/ErrorBox.h), else standard error. Tests install their own sink.
using ErrorSink = std::function<void(const QString& caption, const QString& text)>;
void SetErrorSink(ErrorSink sink);
void SetDefaultErrorSink(ErrorSink sink);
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
