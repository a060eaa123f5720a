/*
 * Lets the user choose printer, paper and orientation from a catalogue fetched beforehand, without
 * a request to the print server. Load copies the catalogue and shows the current settings, a
 * change of printer refills the paper list, and Choice reads the controls back. Load has to come
 * before the dialog is used, as the catalogue is the source of both lists.
 */
#include "platform/printer/PrinterSetupDialog.h"

#include "platform/errors/ErrorReport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

TPrinterSetupDialog::TPrinterSetupDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PrinterSetupDialog1"));
    setWindowTitle(tr("Print Setup"));

    ComboBox_Printer = new QComboBox(this);
    ComboBox_Printer->setObjectName(QStringLiteral("ComboBox_Printer"));
    ComboBox_Paper = new QComboBox(this);
    ComboBox_Paper->setObjectName(QStringLiteral("ComboBox_Paper"));
    RadioButton_Portrait = new QRadioButton(tr("Portrait"), this);
    RadioButton_Portrait->setObjectName(QStringLiteral("RadioButton_Portrait"));
    RadioButton_Landscape = new QRadioButton(tr("Landscape"), this);
    RadioButton_Landscape->setObjectName(QStringLiteral("RadioButton_Landscape"));
    ButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ButtonBox->setObjectName(QStringLiteral("ButtonBox"));

    auto* orientation = new QHBoxLayout;
    orientation->addWidget(RadioButton_Portrait);
    orientation->addWidget(RadioButton_Landscape);
    auto* form = new QFormLayout;
    form->addRow(tr("Printer:"), ComboBox_Printer);
    form->addRow(tr("Paper size:"), ComboBox_Paper);
    form->addRow(tr("Orientation:"), orientation);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ButtonBox);

    connect(ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Another printer starts from its own default paper, not from the one chosen before.
    connect(ComboBox_Printer, &QComboBox::currentIndexChanged, this, [this] {
        Guarded([this] {
            const TPrinterCatalogue::Entry* printer = catalogue_.Find(ComboBox_Printer->currentText());
            FillPaperSizes(printer ? printer->defaultPageSize : QPageSize());
        });
    });
}

void TPrinterSetupDialog::Load(const TPrinterSettings& settings, const TPrinterCatalogue& catalogue)
{
    catalogue_ = catalogue;
    {
        // Without the block, clearing and adding would run the handler above and fill the paper
        // list for a printer nobody chose.
        const QSignalBlocker block(ComboBox_Printer);
        ComboBox_Printer->clear();
        for (const TPrinterCatalogue::Entry& printer : catalogue_.printers)
            ComboBox_Printer->addItem(printer.name);
        // A printer missing from the catalogue gives index -1: no printer is selected, and the
        // paper list holds at most the paper of the settings.
        ComboBox_Printer->setCurrentIndex(ComboBox_Printer->findText(settings.printerName));
    }
    FillPaperSizes(settings.pageSize);
    RadioButton_Landscape->setChecked(settings.orientation == QPageLayout::Landscape);
    RadioButton_Portrait->setChecked(settings.orientation != QPageLayout::Landscape);
}

void TPrinterSetupDialog::FillPaperSizes(const QPageSize& selected)
{
    ComboBox_Paper->clear();
    const TPrinterCatalogue::Entry* printer = catalogue_.Find(ComboBox_Printer->currentText());
    QList<QPageSize> sizes = printer ? printer->pageSizes : QList<QPageSize>();
    // A selected paper that the printer does not list is put at the top: with A4 and Letter listed
    // and A5 selected, the list becomes A5, A4, Letter. Equivalence goes by size, so the same
    // paper under another name is not added twice.
    if (selected.isValid() && !std::any_of(sizes.begin(), sizes.end(), [&](const QPageSize& s) { return s.isEquivalentTo(selected); }))
        sizes.prepend(selected);
    for (const QPageSize& size : sizes) {
        ComboBox_Paper->addItem(size.name(), QVariant::fromValue(size));
        // Without a match the combo box stays on its first item, which it selects by itself.
        if (size.isEquivalentTo(selected))
            ComboBox_Paper->setCurrentIndex(ComboBox_Paper->count() - 1);
    }
}

TPrinterSettings TPrinterSetupDialog::Choice() const
{
    TPrinterSettings choice;
    choice.printerName = ComboBox_Printer->currentText();
    // With an empty paper list this gives an invalid QPageSize.
    choice.pageSize = ComboBox_Paper->currentData().value<QPageSize>();
    choice.orientation = RadioButton_Landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    return choice;
}

} // namespace platform
