#pragma once

#include "platform/printer/Printer.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QRadioButton;

namespace platform {

// The printer setup dialog: the printer among those the print server offers, its paper size
// and orientation. It starts from the current printer and a copy of its settings, and shows
// only what the catalogue it was loaded with tells, so it never waits for the print server.
class TPrinterSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QWidget* owner = nullptr);

    // Fills the dialog for showing, starting from settings.
    void Load(const TPrinterSettings& settings, const TPrinterCatalogue& catalogue);
    TPrinterSettings Choice() const;

    QComboBox* ComboBox_Printer;
    QComboBox* ComboBox_Paper;
    QRadioButton* RadioButton_Portrait;
    QRadioButton* RadioButton_Landscape;
    QDialogButtonBox* ButtonBox;

private:
    void FillPaperSizes(const QPageSize& selected);

    TPrinterCatalogue catalogue_;
};

} // namespace platform
