/*
 * Clicks the toolbar's print and print setup buttons on a real main window and checks what comes
 * out. One test follows a picture from selection through the dialog to a finished job, then
 * renders that job's page and samples two pixels. The other expects reports in place of a dialog.
 */
#include "BmpFixture.h"
#include "MainWindowFixture.h"
#include "../printing/PrintServer.h"

#include "platform/controls/RadioGroup.h"
#include "platform/controls/BitBtn.h"
#include "platform/controls/ToolBar.h"
#include "printing/PrintForm.h"

#include <QTemporaryDir>
#include <QRadioButton>
#include <QTimer>

// The toolbar's print buttons on the main window, through the private print servers.
class TestPrintButtons : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        // The colour here is the one the rendered sheet is compared with later, so change both
        // together.
        QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(640, 480)), 640, 480, QColor(200, 30, 40)));
    }

    // A print at "1/2" from the toolbar: one page with the picture around the sheet's centre.
    void printButtonPrintsThePicture()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        Window window(pictures_.path());
        TForm_Print dialog;
        window.form->SetPrintForm(&dialog);
        window.Select(PictureName(640, 480));
        QVERIFY(window.form->ToolButton_Print->isEnabled());

        // Jobs from earlier runs may still be listed, so only a higher id proves that this click
        // printed.
        const int before = testprint::NewestJob().id;
        // Queued before the click, so that it runs in the dialog's event loop while the click is
        // still being handled.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.RadioGroup_Size->Button(1)->click();
            dialog.BitBtn1->click();
        });
        QTest::mouseClick(window.form->ToolButton_Print, Qt::LeftButton);
        QCOMPARE(window.reports, QStringList());
        const testprint::JobInfo job = testprint::WaitForJobs();
        QVERIFY(job.id > before);
        QCOMPARE(testprint::OutputPages(), 1);

        // 640 x 480 at 96 ppi is 4000 x 3000 printer pixels; "1/2" reads back 1996 x 1487,
        // centred on the printable area at (1382, 2646).
        const QImage sheet = testprint::RenderOutput(72);
        QVERIFY(!sheet.isNull());
        // Integer halves give (1382 + 998, 2646 + 743) = (2380, 3389) in printer pixels.
        const QPoint centre = testprint::OnSheet(1382 + 1996 / 2, 2646 + 1487 / 2, 72);
        QVERIFY(testprint::Near(sheet.pixel(centre), qRgb(200, 30, 40)));
        // The point (1282, 2546) lies just outside the half-size picture; at full size, 4000 x
        // 3000 about the same centre, it would be red.
        QVERIFY(testprint::Near(sheet.pixel(testprint::OnSheet(1382 - 100, 2646 - 100, 72)), qRgb(255, 255, 255)));
    }

    void noPrinterReportsBeforeAnyDialog()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_EMPTY_SERVER");
        Window window(pictures_.path());
        TForm_Print dialog;
        window.form->SetPrintForm(&dialog);
        window.Select(PictureName(640, 480));
        bool dialogShown = false;
        // If a dialog does open, this closes it, so the test fails on the flag instead of hanging.
        QTimer::singleShot(0, &dialog, [&dialog, &dialogShown] {
            dialogShown = dialog.isVisible();
            if (dialogShown)
                dialog.BitBtn2->click();
        });
        QTest::mouseClick(window.form->ToolButton_Print, Qt::LeftButton);
        QTest::mouseClick(window.form->ToolButton_PrintSetup, Qt::LeftButton);
        QVERIFY(!dialogShown);
        QCOMPARE(window.reports, QStringList({QStringLiteral("There is no default printer currently selected."),
                                              QStringLiteral("There is no default printer currently selected.")}));
    }
};

QTEST_MAIN(TestPrintButtons)
#include "test_print_buttons.moc"
