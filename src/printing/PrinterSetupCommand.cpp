/*
 * Runs one printer setup without blocking: it opens the printer, looks up the catalogue, shows the
 * dialog loaded with the printer's settings and writes an accepted choice back. Callbacks and the
 * dialog's finished signal lead from step to step, and success, rejection and failure all end in
 * Finish.
 */
#include "platform/printer/PrinterSetupDialog.h"
#include "printing/PrintCommands.h"

namespace printing {

// The printer is opened first, as its settings are where the dialog starts; the dialog then
// shows without a loop of its own and answers through finished.
TPrinterSetupRun::TPrinterSetupRun(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog)
    : QObject(&dialog), printer_(printer), dialog_(dialog)
{
    printer_.Open(this, [this](const platform::Failure& failure) {
        if (failure) {
            Finish(failure);
            return;
        }
        platform::LookUpCatalogue(this, [this](std::optional<platform::TPrinterCatalogue> catalogue, const platform::Failure& silent) {
            if (catalogue)
                Show(*catalogue);
            else
                Finish(silent);
        });
    });
}

void TPrinterSetupRun::Show(const platform::TPrinterCatalogue& catalogue)
{
    try {
        dialog_.Load(printer_.Settings(), catalogue);
    } catch (const std::exception& error) {
        Finish(platform::Failure::Of(error));
        return;
    }
    connect(&dialog_, &QDialog::finished, this, &TPrinterSetupRun::Confirmed, Qt::SingleShotConnection);
    dialog_.open();
}

void TPrinterSetupRun::Confirmed(int result)
{
    // Stays as constructed when the dialog is rejected, so the run finishes with no error set and
    // the printer's settings untouched.
    platform::Failure failure;
    if (result == QDialog::Accepted) {
        try {
            printer_.SetSettings(dialog_.Choice());
        } catch (const std::exception& error) {
            failure = platform::Failure::Of(error);
        }
    }
    Finish(failure);
}

void TPrinterSetupRun::Finish(const platform::Failure& failure)
{
    // The flag is set before the signal goes out, so a repeated or re-entrant call neither emits
    // Finished twice nor overwrites the result.
    if (std::exchange(finished_, true))
        return;
    result_ = failure;
    emit Finished();
    deleteLater();
}

TPrinterSetupRun* PrinterSetupCommand(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog)
{
    // A finished run remains the dialog's child until its deferred deletion, so finding one is not
    // enough to refuse.
    for (const TPrinterSetupRun* run : dialog.findChildren<TPrinterSetupRun*>(Qt::FindDirectChildrenOnly)) {
        if (run->Running())
            return nullptr;
    }
    return new TPrinterSetupRun(printer, dialog);
}

} // namespace printing
