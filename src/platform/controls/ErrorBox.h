#pragma once

#include <QString>

namespace platform {

// The program's error report: a modal message box with the error icon and an OK button,
// captioned with the application title.
void ShowErrorBox(const QString& caption, const QString& text);

// Makes ShowErrorBox the default destination of every report (see errors/ErrorReport.h).
void ReportErrorsInMessageBoxes();

} // namespace platform
