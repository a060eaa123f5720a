/*
 * Drives the printer setup dialog as a user would, in Qt Test cases that run against a print
 * server, and checks what reaches the printer. A modal case queues its action with WhenShown and
 * then starts the dialog through PrinterSetupCommand or Execute. The action has to be queued
 * first, because the modal call does not return until something closes the dialog. Expected page
 * sizes are either read from the printer beforehand or worked out from paper points and
 * resolution.
 */
#include "platform/errors/ErrorReport.h"
#include "platform/printer/PrinterSetupDialog.h"
#include "printing/PrintCommands.h"
#include "PrintServer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using platform::TPrinter;
using platform::TPrinterSetupDialog;

namespace {

// Once the dialog's modal loop runs, acts on it as the user would; records whether it was shown.
void WhenShown(TPrinterSetupDialog& dialog, bool& shown, std::function<void(TPrinterSetupDialog&)> act)
{
    // The zero timer fires once an event loop runs, which here is the modal loop. The action is
    // copied because WhenShown has returned by then, while dialog and shown are references and
    // must outlive the timer. With the dialog as context object, destroying it cancels the call.
    QTimer::singleShot(0, &dialog, [&dialog, &shown, act] {
        shown = dialog.isVisible();
        act(dialog);
    });
}

void Press(TPrinterSetupDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("ButtonBox"));
    QVERIFY(box);
    box->button(which)->click();
}

// Compares page size ids, so the displayed paper names do not matter. Returns -1 when the paper is
// not offered, which startsFromTheCurrentPrinter uses as its test for presence.
int PaperIndex(QComboBox* paper, QPageSize::PageSizeId id)
{
    for (int i = 0; i < paper->count(); ++i) {
        if (paper->itemData(i).value<QPageSize>().id() == id)
            return i;
    }
    return -1;
}

void ChooseSideways(TPrinterSetupDialog& dialog)
{
    dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton_Landscape"))->click();
}

} // namespace

class TestPrinterSetup : public QObject {
    Q_OBJECT
private:
    // Removed with the test object. confirmOrCancel expects it to be still empty, so no test may
    // put files of its own here.
    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        // Whatever the dialog did to the user's own print settings would land here.
        qputenv("HOME", home_.path().toLocal8Bit());
    }

    void startsFromTheCurrentPrinter()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        TPrinterSetupDialog dialog;
        // Load fills the controls without showing the dialog, so no modal loop or queued action is
        // needed.
        dialog.Load(printer);
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox_Printer"));
        auto* paper = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"));
        QVERIFY(printers && paper);
        QCOMPARE(printers->currentText(), QStringLiteral("GlimoraPDF"));
        QCOMPARE(paper->currentData().value<QPageSize>().id(), QPageSize::A4);
        QVERIFY(PaperIndex(paper, QPageSize::Letter) >= 0);
        QVERIFY(dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton_Portrait"))->isChecked());
    }

    void confirmOrCancel_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void confirmOrCancel()
    {
        QFETCH(bool, confirm);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        const int width = printer.PageWidth();
        const int height = printer.PageHeight();
        TPrinterSetupDialog dialog;
        bool shown = false;
        WhenShown(dialog, shown, [confirm](TPrinterSetupDialog& d) {
            ChooseSideways(d);
            Press(d, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        printing::PrinterSetupCommand(printer, dialog);
        QVERIFY(shown);
        QVERIFY(!dialog.isVisible());
        // Landscape swaps the two page sides, so OK must exchange the recorded width and height,
        // and Cancel must leave them as they were.
        QCOMPARE(printer.PageWidth(), confirm ? height : width);
        QCOMPARE(printer.PageHeight(), confirm ? width : height);

        // The next showing starts from what is current now.
        dialog.Load(printer);
        // After Cancel the Landscape button had still been clicked, so this holds only if Load
        // sets the orientation from the printer again.
        QCOMPARE(dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton_Landscape"))->isChecked(), confirm);
        QVERIFY(QDir(home_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void paperSize()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        TPrinterSetupDialog dialog;
        bool shown = false;
        WhenShown(dialog, shown, [](TPrinterSetupDialog& d) {
            auto* paper = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"));
            paper->setCurrentIndex(PaperIndex(paper, QPageSize::Letter));
            Press(d, QDialogButtonBox::Ok);
        });
        QVERIFY(dialog.Execute(printer));
        QCOMPARE(printer.Settings().pageSize.id(), QPageSize::Letter);
        // Letter is 612 points wide; less 36 points at 600 pixels per inch that is 576 * 600 / 72
        // = 4800. One pixel of rounding is allowed.
        QVERIFY(qAbs(printer.PageWidth() - (612 - 36) * 600 / 72) <= 1);
    }

    void anotherPrinter()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString letterOutput = QFileInfo(testprint::OutputFile()).dir().filePath(QStringLiteral("job-letter.pdf"));
        TPrinter printer;
        // Checked before the change, so that the 300 found later is known to come from the newly
        // chosen printer.
        QCOMPARE(printer.PixelsPerInchX(), 600);
        TPrinterSetupDialog dialog;
        bool shown = false;
        WhenShown(dialog, shown, [](TPrinterSetupDialog& d) {
            auto* printers = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Printer"));
            printers->setCurrentIndex(printers->findText(QStringLiteral("GlimoraPDF-Letter")));
            // The paper follows the newly chosen printer's own default.
            QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"))->currentData().value<QPageSize>().id(),
                     QPageSize::Letter);
            Press(d, QDialogButtonBox::Ok);
        });
        printing::PrinterSetupCommand(printer, dialog);
        QCOMPARE(printer.PrinterName(), QStringLiteral("GlimoraPDF-Letter"));
        QCOMPARE(printer.PixelsPerInchX(), 300);
        QCOMPARE(printer.PixelsPerInchY(), 300);
        // The same sum at 300 pixels per inch: 576 * 300 / 72 = 2400 wide and 756 * 300 / 72 =
        // 3150 high.
        QVERIFY(qAbs(printer.PageWidth() - (612 - 36) * 300 / 72) <= 1);
        QVERIFY(qAbs(printer.PageHeight() - (792 - 36) * 300 / 72) <= 1);

        testprint::WaitForJobs();
        // Deleted only after earlier jobs have finished, so the file found at the end must come
        // from the job sent below.
        QFile::remove(letterOutput);
        printer.BeginDoc();
        printer.EndDoc();
        testprint::WaitForJobs();
        QVERIFY(QFile::exists(letterOutput));
    }

    void noPrinterShowsNoDialog()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_EMPTY_SERVER");
        TPrinter printer;
        TPrinterSetupDialog dialog;
        bool shown = false;
        // Should the dialog open after all, this closes it, and the test fails instead of waiting
        // forever.
        WhenShown(dialog, shown, [](TPrinterSetupDialog& d) { d.reject(); });
        QCOMPARE(testprint::FailureOf([&] { printing::PrinterSetupCommand(printer, dialog); }),
                 QStringLiteral("There is no default printer currently selected"));
        // No modal loop ran, so the queued action is still pending. It runs here, while dialog and
        // shown exist, and records that the dialog is hidden.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
    }

    void confirmWhilePrinting()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        const int width = printer.PageWidth();
        // The job is opened before the dialog, so the printer is already busy when OK tries to
        // apply the new orientation.
        printer.BeginDoc();
        TPrinterSetupDialog dialog;
        bool shown = false;
        WhenShown(dialog, shown, [](TPrinterSetupDialog& d) {
            ChooseSideways(d);
            Press(d, QDialogButtonBox::Ok);
        });
        QCOMPARE(testprint::FailureOf([&] { printing::PrinterSetupCommand(printer, dialog); }),
                 QStringLiteral("Printing in progress"));
        QVERIFY(printer.Printing());
        printer.Abort();
        // The refused change must not take effect later either: the width is still the upright one
        // once the job has gone.
        QCOMPARE(printer.PageWidth(), width);
    }
};

QTEST_MAIN(TestPrinterSetup)
#include "test_printer_setup.moc"
