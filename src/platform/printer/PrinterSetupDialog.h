#pragma once

#include "platform/printer/Printer.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QRadioButton;

namespace platform {

// The printer setup dialog: the printer among those the print server offers, its paper size
// and orientation. It starts from the current printer and a copy of its settings; OK makes the
// choice current for the rest of the run, Cancel changes nothing.
class TPrinterSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QWidget* owner = nullptr);

    // Shows the dialog modally for the printer; true when the user confirmed. Throws before
    // showing when there is no printer, and on applying the choice while a job is open.
    bool Execute(TPrinter& printer);

    // The steps of Execute, for a caller that shows the dialog itself.
    void Load(TPrinter& printer);
    TPrinterSettings Choice() const;

    QComboBox* ComboBox_Printer;
    QComboBox* ComboBox_Paper;
    QRadioButton* RadioButton_Portrait;
    QRadioButton* RadioButton_Landscape;
    QDialogButtonBox* ButtonBox;

private:
    void FillPaperSizes(const QPageSize& selected);
};

} // namespace platform
