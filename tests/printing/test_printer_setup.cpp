/*
 * Drives the printer setup command as a user would and checks what it leaves in the printer.
 * RunSetup hooks an action to the dialog's showing, starts the command and waits for its run to
 * end; the action has to close the dialog, mostly through Press. What the action sees is carried
 * out in captured variables and compared once the command is over. Tests with a silent server
 * switch the address to a local socket and must switch it back before anything else needs an
 * answer.
 */
#include "platform/errors/ErrorReport.h"
#include "platform/printer/PrinterSetupDialog.h"
#include "printing/PrintCommands.h"
#include "PrintRun.h"
#include "PrintServer.h"
#include "PrintWatch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <optional>
#include <QtTest>

using platform::TPrinter;
using platform::TPrinterSetupDialog;

namespace {

// Runs the printer setup command; once its dialog shows, acts on it as the user would. Throws
// what the command failed with; *shown tells whether the dialog showed.
void RunSetup(TPrinter& printer, TPrinterSetupDialog& dialog, std::function<void(TPrinterSetupDialog&)> act,
    bool* shown = nullptr)
{
    // Cleared first, so the caller gets a definite answer when the command fails before the dialog
    // shows.
    if (shown)
        *shown = false;
    // Hooked up before the command starts, so the showing cannot be missed. The action is copied,
    // but the dialog and the flag are held by address and must outlive the run.
    new testprint::WhenShown(dialog, [&dialog, shown, act] {
        if (shown)
            *shown = dialog.isVisible();
        act(dialog);
    });
    // The command only starts a run and returns; the outcome, or the error, comes from waiting on
    // it.
    testprint::WaitForRun(printing::PrinterSetupCommand(printer, dialog));
}

void Press(TPrinterSetupDialog& dialog, QDialogButtonBox::StandardButton which)
{
    // QVERIFY leaves its function with a bare return, so this helper has to return void.
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("ButtonBox"));
    QVERIFY(box);
    box->button(which)->click();
}

// Compares the size ids kept with the items, not their labels. Gives -1 when the paper is not
// offered, which would clear the selection if passed to setCurrentIndex.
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
    // Serves as the user's home for all the tests; confirmOrCancel expects it to stay empty.
    QTemporaryDir home_;
    QTemporaryDir sockets_; // where a silent print server listens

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
        QString printerShown;
        // These start at values the checks below reject, so an action that never ran cannot pass.
        QPageSize::PageSizeId paperShown = QPageSize::Custom;
        bool letterOffered = false, portrait = false, shown = false;
        RunSetup(
            printer, dialog, [&](TPrinterSetupDialog& d) {
                auto* paper = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"));
                printerShown = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Printer"))->currentText();
                paperShown = paper->currentData().value<QPageSize>().id();
                letterOffered = PaperIndex(paper, QPageSize::Letter) >= 0;
                portrait = d.findChild<QRadioButton*>(QStringLiteral("RadioButton_Portrait"))->isChecked();
                Press(d, QDialogButtonBox::Cancel);
            },
            &shown);
        QVERIFY(shown);
        QCOMPARE(printerShown, QStringLiteral("GlimoraPDF"));
        QCOMPARE(paperShown, QPageSize::A4);
        QVERIFY(letterOffered);
        QVERIFY(portrait);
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
        RunSetup(
            printer, dialog, [confirm](TPrinterSetupDialog& d) {
                // Landscape is chosen in both rows and only the closing button differs, so Cancel
                // has to drop a choice already made.
                ChooseSideways(d);
                Press(d, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            },
            &shown);
        QVERIFY(shown);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(printer.PageWidth(), confirm ? height : width);
        QCOMPARE(printer.PageHeight(), confirm ? width : height);

        // The next showing starts from what is current now.
        bool sideways = !confirm;
        // The flag starts as the opposite of what is expected, so the check fails if this action
        // does not run.
        RunSetup(printer, dialog, [&sideways](TPrinterSetupDialog& d) {
            sideways = d.findChild<QRadioButton*>(QStringLiteral("RadioButton_Landscape"))->isChecked();
            Press(d, QDialogButtonBox::Cancel);
        });
        QCOMPARE(sideways, confirm);
        // Hidden entries count too, as settings files often begin with a dot.
        QVERIFY(QDir(home_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void paperSize()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        TPrinterSetupDialog dialog;
        RunSetup(printer, dialog, [](TPrinterSetupDialog& d) {
            auto* paper = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"));
            paper->setCurrentIndex(PaperIndex(paper, QPageSize::Letter));
            Press(d, QDialogButtonBox::Ok);
        });
        QCOMPARE(printer.Settings().pageSize.id(), QPageSize::Letter);
        // (612 - 36) * 600 / 72 is 4800 pixels: the new paper at the same queue's resolution and
        // margins.
        QVERIFY(qAbs(printer.PageWidth() - (612 - 36) * 600 / 72) <= 1);
    }

    // The dialog shows only what was asked before it showed: with the print server silent by
    // then, choosing another printer still brings its paper at once.
    void anotherPrinter()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        // The Letter queue delivers to a file of its own, beside the usual output.
        const QString letterOutput = QFileInfo(testprint::OutputFile()).dir().filePath(QStringLiteral("job-letter.pdf"));
        TPrinter printer;
        // Asked while the answering server is still set; the value must change to 300 once the
        // other printer is confirmed.
        QCOMPARE(printer.PixelsPerInchX(), 600);
        const QString good = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
        const QString silentPath = sockets_.filePath(QStringLiteral("silent.sock"));
        // Held in an optional so that reset can end the server before the test does.
        std::optional<testprint::SilentServer> silent(std::in_place, silentPath);
        TPrinterSetupDialog dialog;
        QPageSize::PageSizeId paperShown = QPageSize::Custom;
        RunSetup(printer, dialog, [&](TPrinterSetupDialog& d) {
            testprint::TalkTo(silentPath);
            auto* printers = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Printer"));
            printers->setCurrentIndex(printers->findText(QStringLiteral("GlimoraPDF-Letter")));
            // The paper follows the newly chosen printer's own default.
            paperShown = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Paper"))->currentData().value<QPageSize>().id();
            // Switched back before OK, so that the confirmation and the job below have a server
            // that answers.
            testprint::TalkTo(good);
            Press(d, QDialogButtonBox::Ok);
        });
        silent.reset();
        QCOMPARE(paperShown, QPageSize::Letter);
        QCOMPARE(printer.PrinterName(), QStringLiteral("GlimoraPDF-Letter"));
        QCOMPARE(printer.PixelsPerInchX(), 300);
        QCOMPARE(printer.PixelsPerInchY(), 300);
        // At 300 dpi the Letter area is 2400 x 3150 pixels, half of what it is at 600.
        QVERIFY(qAbs(printer.PageWidth() - (612 - 36) * 300 / 72) <= 1);
        QVERIFY(qAbs(printer.PageHeight() - (792 - 36) * 300 / 72) <= 1);

        // Jobs still under way must finish before the file is removed, or one of them could write
        // it again and satisfy the check below.
        testprint::WaitForJobs();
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
        // The action rejects the dialog should it show after all, so that a failure ends the test
        // instead of leaving it waiting.
        QCOMPARE(testprint::FailureOf([&] { RunSetup(
                                                printer, dialog, [](TPrinterSetupDialog& d) { d.reject(); }, &shown); }),
            QStringLiteral("There is no default printer currently selected"));
        QVERIFY(!shown);
    }

    void confirmWhilePrinting()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        const int width = printer.PageWidth();
        printer.BeginDoc();
        TPrinterSetupDialog dialog;
        QCOMPARE(testprint::FailureOf([&] {
            RunSetup(printer, dialog, [](TPrinterSetupDialog& d) {
                ChooseSideways(d);
                Press(d, QDialogButtonBox::Ok);
            });
        }),
            QStringLiteral("Printing in progress"));
        QVERIFY(printer.Printing());
        printer.Abort();
        // The refused landscape choice left no trace: the page is as wide as before the job.
        QCOMPARE(printer.PageWidth(), width);
    }

    // A print server that stops answering, before the printer is first opened or after: the
    // window answers throughout, a second press starts nothing more, and the command fails
    // naming the server once the wait is over, with no dialog. The next setup on a server that
    // answers shows it.
    void silentServerFailsNamingIt_data()
    {
        QTest::addColumn<bool>("printerOpen");
        QTest::newRow("printer not yet open") << false;
        QTest::newRow("printer open") << true;
    }
    void silentServerFailsNamingIt()
    {
        QFETCH(bool, printerOpen);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString good = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
        const QString path = sockets_.filePath(QStringLiteral("silent.sock"));
        qputenv("GLIMORA_PRINT_SERVER_WAIT_MS", "1500");
        // Runs on each way out, including the early return of a failed check, so later tests find
        // the answering server. Declared before the silent server, it is destroyed after it, and
        // the socket file is removed last.
        const auto restore = qScopeGuard([&] {
            qunsetenv("GLIMORA_PRINT_SERVER_WAIT_MS");
            testprint::TalkTo(good);
            QFile::remove(path);
        });
        std::optional<testprint::SilentServer> silent(std::in_place, path);
        TPrinter printer;
        // In this row the printer is opened on the answering server; in the other, the command is
        // the first to need one.
        if (printerOpen)
            QVERIFY(printer.PageWidth() > 0);
        testprint::TalkTo(path);
        TPrinterSetupDialog dialog;
        bool shown = false;
        new testprint::WhenShown(dialog, [&shown] { shown = true; });

        // Created before the command, so that a stall in starting it is measured too.
        testprint::StallWatch watch;
        printing::TPrinterSetupRun* const run = printing::PrinterSetupCommand(printer, dialog);
        QVERIFY(run);
        // While the first run is pending, the command returns null and leaves that run in place.
        QVERIFY(!printing::PrinterSetupCommand(printer, dialog));
        QCOMPARE(testprint::FailureOf([&] { testprint::WaitForRun(run); }),
            QStringLiteral("The print server %1 did not answer in time").arg(path));
        // The wait is set to 1500 ms, yet no single stall may reach 100 ms.
        QVERIFY2(watch.LongestMs() < 100, qPrintable(QString::number(watch.LongestMs())));
        QVERIFY(!shown);

        silent.reset();
        testprint::TalkTo(good);
        RunSetup(
            printer, dialog, [](TPrinterSetupDialog& d) { Press(d, QDialogButtonBox::Cancel); }, &shown);
        QVERIFY(shown);
    }
};

QTEST_MAIN(TestPrinterSetup)
#include "test_printer_setup.moc"
