#include "platform/controls/Image.h"
#include "platform/printer/Printer.h"
#include "PrintRun.h"
#include "PrintServer.h"
#include "PrintWatch.h"

#include "../../bench/ProcStatus.h"

#include <QApplication>
#include <QProgressDialog>
#include <QtTest>


using platform::TPrinter;

namespace {

constexpr int kScreenPpi = 96;

} // namespace

// The print command keeps the window live: while it waits for the print server, and while it
// decodes and draws a picture far larger than the page needs.
class TestPrintJob : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;

private slots:
    void init()
    {
        qputenv("GLIMORA_PRINT_SERVER_WAIT_MS", "1500");
        qunsetenv("GLIMORA_MEMORY_LIMIT");
    }
    void cleanup() { qunsetenv("GLIMORA_PRINT_SERVER_WAIT_MS"); }

    // A print server that stops answering, when the printer is first asked or when the job is
    // sent: the window answers throughout, and the print fails naming the server once the wait
    // is over. Nothing is left open: the next print on a server that answers goes out.
    void silentServerFailsNamingIt_data()
    {
        QTest::addColumn<bool>("atSubmission");
        QTest::newRow("printer look-up") << false;
        QTest::newRow("job submission") << true;
    }
    void silentServerFailsNamingIt()
    {
        QFETCH(bool, atSubmission);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString good = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
        const QString path = dir_.filePath(QStringLiteral("silent.sock"));
        testprint::SilentServer silent(path);
        TPrinter printer;
        if (atSubmission)
            QVERIFY(printer.PageWidth() > 0); // opened on the server that answers
        else
            testprint::TalkTo(path);

        QImage blocks(64, 48, QImage::Format_RGB32);
        blocks.fill(qRgb(200, 30, 40));
        QVERIFY(blocks.save(dir_.filePath(QStringLiteral("small.bmp")), "BMP"));
        platform::TImage view;
        view.Picture()->LoadFromFile(dir_.filePath(QStringLiteral("small.bmp")));
        TForm_Print dialog;
        bool shown = false;
        testprint::AnswerDialog(dialog, 2, true, &shown);
        if (atSubmission) // the server falls silent while the dialog is open
            QTimer::singleShot(0, &dialog, [&] { testprint::TalkTo(path); });
        const int before = [&] {
            testprint::TalkTo(good);
            const int id = testprint::WaitForJobs().id;
            if (!atSubmission)
                testprint::TalkTo(path);
            return id;
        }();

        testprint::StallWatch watch;
        const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, kScreenPpi); });
        QCOMPARE(failure, QStringLiteral("The print server %1 did not answer in time").arg(path));
        QVERIFY2(watch.LongestMs() < 100, qPrintable(QString::number(watch.LongestMs())));
        QCOMPARE(shown, atSubmission);
        QVERIFY(!printer.Printing());

        testprint::TalkTo(good);
        QCOMPARE(testprint::WaitForJobs().id, before);
        testprint::AnswerDialog(dialog, 2, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
    }

    // A 30000 x 25000 and a 96 MP JPEG at scale "1" inside a 600 MB memory limit: decoded only
    // as finely as the printed rectangle needs at the queue's resolution, the window live and the
    // progress told all the while; Cancel, while decoding or while the page is drawn, prints nothing.
    void bigPictureIsDecodedForThePage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("cancelAt"); // the progress step at which Esc is pressed
        const QSize huge(30000, 25000);
        QTest::newRow("printed") << huge << QString();
        QTest::newRow("cancelled while decoding") << huge << QStringLiteral("Decoding the picture...");
        QTest::newRow("cancelled while drawing") << huge << QStringLiteral("Preparing the page...");
        QTest::newRow("96 MP printed") << QSize(12000, 8000) << QString();
    }
    void bigPictureIsDecodedForThePage()
    {
        QFETCH(QSize, size);
        QFETCH(QString, cancelAt);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString big = dir_.filePath(QStringLiteral("big-%1x%2.jpg").arg(size.width()).arg(size.height()));
        if (!QFileInfo::exists(big))
            QVERIFY(testprint::WriteBigJpeg(big, size.width(), size.height()));
        qputenv("GLIMORA_MEMORY_LIMIT", QByteArray::number(600ll << 20));
        TPrinter printer;
        platform::TImage view;
        view.Picture()->SetScreenNeed([](QSize natural) { return natural.boundedTo(QSize(614, 410)); });
        view.Picture()->LoadFromFile(big);
        TForm_Print dialog;
        testprint::AnswerDialog(dialog, 2, true);
        const int before = testprint::WaitForJobs().id;
        QFile::remove(testprint::OutputFile());

        QStringList steps;
        int progressed = 0;
        bool pressed = false;
        testprint::StallWatch watch;
        watch.Look = [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!progress || progress->objectName() != QLatin1String("DecodeProgress"))
                return;
            if (!steps.contains(progress->labelText()))
                steps << progress->labelText();
            if (progress->value() > 0 && progress->value() < 1000)
                ++progressed;
            if (!pressed && progress->labelText() == cancelAt && progress->value() > 0) {
                pressed = true;
                QTest::keyClick(progress, Qt::Key_Escape);
            }
        };
        QVERIFY(ResetPeak());
        const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, kScreenPpi); });
        [[maybe_unused]] const long peakKiB = PeakResidentKiB();
        QVERIFY2(watch.LongestMs() < 100, qPrintable(QString::number(watch.LongestMs())));
        QVERIFY(progressed > 0);
        if (!cancelAt.isEmpty()) {
            QVERIFY(pressed);
            QCOMPARE(failure, QStringLiteral("Operation aborted"));
            QVERIFY(!printer.Printing());
            QCOMPARE(testprint::WaitForJobs().id, before);
            return;
        }
        QCOMPARE(failure, QString());
        QCOMPARE(steps, QStringList({QStringLiteral("Decoding the picture..."), QStringLiteral("Preparing the page..."), QStringLiteral("Sending the page to the printer...")}));
        QCOMPARE(testprint::WaitForJobs().state, int(IPP_JSTATE_COMPLETED));

        // Every pixel of the printed rectangle at 600 dpi has a picture pixel, and not many more.
        int width = 0, height = 0;
        dialog.GetPrintSize(width, height);
        const QSize carried = testprint::OutputImagesSize();
        QVERIFY2(carried.width() >= width && carried.height() >= height,
            qPrintable(QStringLiteral("%1 x %2 for %3 x %4").arg(carried.width()).arg(carried.height()).arg(width).arg(height)));
        QVERIFY(carried.width() < 2 * width && carried.height() < 2 * height);
#if !defined(__SANITIZE_ADDRESS__)
        // (Under AddressSanitizer its shadow memory and quarantine make the resident size no
        // measure of the program's own.)
        const qint64 bound = QFileInfo(big).size() + 4ll * carried.width() * carried.height() + (128ll << 20);
        QVERIFY2(peakKiB * 1024 <= bound, qPrintable(QStringLiteral("peak %1 MiB over %2 MiB").arg(peakKiB / 1024).arg(bound >> 20)));
#endif
    }

private:
    static bool ResetPeak()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }
};

QTEST_MAIN(TestPrintJob)
#include "test_print_job.moc"
