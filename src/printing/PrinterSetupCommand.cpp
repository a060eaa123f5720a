/*
 * Hands the printer to the setup dialog and returns nothing to the caller.
 */
#include "platform/printer/PrinterSetupDialog.h"
#include "printing/PrintCommands.h"

namespace printing {

void PrinterSetupCommand(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog)
{
    dialog.Execute(printer);
}

} // namespace printing
