#pragma once

#include <QString>

namespace platform {

// The program's error report: a modal message box with the error icon and an OK button,
// captioned with the application title; the detail, if any, as its informative text below.
void ShowErrorBox(const QString& caption, const QString& text, const QString& detail = {});

// Makes ShowErrorBox the default destination of every report (see errors/ErrorReport.h).
void ReportErrorsInMessageBoxes();

} // namespace platform
