/*
 * Clicks the main window's print buttons and checks the outcome by the job queue, the rendered
 * sheet and the window's reports. Each test builds its own Window and TForm_Print, joins them with
 * SetPrintForm and arms AnswerDialog before the click that may open the dialog. Results are judged
 * only once PrintRun() has gone false, as printing goes on after the click. The tests share one
 * folder of pictures, filled by initTestCase before the first of them runs.
 */
#include "BmpFixture.h"
#include "MainWindowFixture.h"
#include "../printing/PrintRun.h"
#include "../printing/PrintServer.h"
#include "../support/JpegEncode.h"

#include "platform/picture/JpegDecoder.h"

#include "platform/controls/RadioGroup.h"
#include "platform/controls/BitBtn.h"
#include "platform/controls/ToolBar.h"
#include "printing/PrintForm.h"

#include <QApplication>
#include <QFile>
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

        // The newest job id is taken before the click, so that a job left by an earlier test can't
        // pass for this one.
        const int before = testprint::NewestJob().id;
        testprint::AnswerDialog(dialog, 1, true);
        QTest::mouseClick(window.form->ToolButton_Print, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.form->PrintRun(), 60000);
        QCOMPARE(window.reports, QStringList());
        const testprint::JobInfo job = testprint::WaitForJobs();
        QVERIFY(job.id > before);
        QCOMPARE(testprint::OutputPages(), 1);

        // 640 x 480 at 96 ppi is 4000 x 3000 printer pixels; "1/2" reads back 1996 x 1487,
        // centred on the printable area at (1382, 2646).
        const QImage sheet = testprint::RenderOutput(72);
        QVERIFY(!sheet.isNull());
        // The middle is (1382 + 998, 2646 + 743) = (2380, 3389) in printer pixels, which OnSheet
        // turns into a pixel of the 72 dpi rendering. The second probe, (1282, 2546), lies 100
        // printer pixels outside the top left corner and must still be paper white, so a picture
        // printed too large or too far up and left fails.
        const QPoint centre = testprint::OnSheet(1382 + 1996 / 2, 2646 + 1487 / 2, 72);
        QVERIFY(testprint::Near(sheet.pixel(centre), qRgb(200, 30, 40)));
        QVERIFY(testprint::Near(sheet.pixel(testprint::OnSheet(1382 - 100, 2646 - 100, 72)), qRgb(255, 255, 255)));
    }

    // A print while the picture still decodes waits in a progress dialog; Esc there sends nothing
    // to the printer and leaves the view's decode running.
    void escapeWhileWaitingForTheDecodePrintsNothing()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QTemporaryDir folder;
        { // 500 scans over 3000 x 2000 pixels: seconds of decoding
            // The block ends the file's life here, which flushes and closes it before the window
            // opens the folder.
            QFile file(folder.filePath(QStringLiteral("slow.jpg")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray progressive = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(3000, 2000), 90, true);
            file.write(glimora_test::WithRepeatedLastScan(progressive, platform::jpeg::kMaxScans));
        }
        Window window(folder.path());
        TForm_Print dialog;
        window.form->SetPrintForm(&dialog);
        window.Select(QStringLiteral("slow.jpg"));
        const int before = testprint::NewestJob().id;

        bool progressShown = false;
        testprint::AnswerDialog(dialog, -1, true);
        QTimer watch;
        // Looks for the progress dialog every 20 ms, since the moment it opens isn't known. The
        // timer stops before Esc is sent, so no later tick can send a second one.
        connect(&watch, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == QLatin1String("DecodeProgress") && modal->isVisible()) {
                progressShown = true;
                watch.stop();
                QTest::keyClick(modal, Qt::Key_Escape);
            }
        });
        watch.start(20);
        QTest::mouseClick(window.form->ToolButton_Print, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.form->PrintRun(), 60000);
        // Without this check the test could pass with no Esc ever sent.
        QVERIFY(progressShown);
        QVERIFY(window.form->Image1->Picture()->Graphic()->Decoding());
        QCOMPARE(window.reports, QStringList());
        QCOMPARE(testprint::NewestJob().id, before);
    }

    void noPrinterReportsBeforeAnyDialog()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_EMPTY_SERVER");
        Window window(pictures_.path());
        TForm_Print dialog;
        window.form->SetPrintForm(&dialog);
        window.Select(PictureName(640, 480));
        bool dialogShown = false;
        testprint::AnswerDialog(dialog, -1, false, &dialogShown);
        QTest::mouseClick(window.form->ToolButton_Print, Qt::LeftButton);
        // The first button's run must be over before the second is clicked; each click then adds
        // one report, hence the same text twice.
        QTRY_VERIFY_WITH_TIMEOUT(!window.form->PrintRun(), 60000);
        QTest::mouseClick(window.form->ToolButton_PrintSetup, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.reports,
            QStringList({QStringLiteral("There is no default printer currently selected."),
                QStringLiteral("There is no default printer currently selected.")}),
            60000);
        QVERIFY(!dialogShown);
    }
};

QTEST_MAIN(TestPrintButtons)
#include "test_print_buttons.moc"
