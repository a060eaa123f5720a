/*
 * Shows an error in a modal box, returning once the user has dismissed it, and can register that
 * function as the default error sink.
 */
#include "platform/controls/ErrorBox.h"

#include "platform/errors/ErrorReport.h"

#include <QMessageBox>

namespace platform {

void ShowErrorBox(const QString& caption, const QString& text, const QString& detail)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setInformativeText(detail);
    box.exec();
}

void ReportErrorsInMessageBoxes() { SetDefaultErrorSink(ShowErrorBox); }

} // namespace platform
