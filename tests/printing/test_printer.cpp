/*
 * Runs TPrinter against private print servers: the defaults it takes from the queue, changed
 * settings, the errors for a printer that cannot be used, and jobs from BeginDoc to the finished
 * sheet. Each test picks its server first and creates the printer afterwards. Tests that count
 * jobs note the last job number before they start; an unchanged number later means nothing was
 * sent. The output file is shared between tests, so the queue has to settle before the file is
 * removed or read.
 */
#include "platform/errors/ErrorReport.h"
#include "platform/printer/Printer.h"
#include "PrintServer.h"

#include <QPainter>
#include <QtTest>

using platform::TPrinter;
using platform::TPrinterSettings;

class TestPrinter : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test. A PRINTER variable left by the environment or by the
    // "default not installed" row would override the server's default queue.
    void init() { qunsetenv("PRINTER"); }

    void defaultPrinter()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        QCOMPARE(printer.PrinterName(), QStringLiteral("GlimoraPDF"));
        QCOMPARE(printer.PixelsPerInchX(), 600);
        QCOMPARE(printer.PixelsPerInchY(), 600);
        // A4 less the queue's 18-point margins, at 600 dpi.
        QVERIFY(qAbs(printer.PageWidth() - (595 - 36) * 600 / 72) <= 1);
        // The whole-number sums give 4658 x 6716; one pixel of slack allows for another way of
        // rounding.
        QVERIFY(qAbs(printer.PageHeight() - (842 - 36) * 600 / 72) <= 1);
        const TPrinterSettings settings = printer.Settings();
        QCOMPARE(settings.pageSize.id(), QPageSize::A4);
        QCOMPARE(settings.orientation, QPageLayout::Portrait);
    }

    void settingsHoldForTheRun()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        const int width = printer.PageWidth();
        const int height = printer.PageHeight();
        // Settings are changed by altering a copy and setting it back, so the fields not touched
        // keep their values.
        TPrinterSettings sideways = printer.Settings();
        sideways.orientation = QPageLayout::Landscape;
        printer.SetSettings(sideways);
        QCOMPARE(printer.PageWidth(), height);
        QCOMPARE(printer.PageHeight(), width);

        TPrinterSettings letter = printer.Settings();
        letter.pageSize = QPageSize(QPageSize::Letter);
        letter.orientation = QPageLayout::Portrait;
        printer.SetSettings(letter);
        // Letter is 612 x 792 points; with the same margins that makes 4800 x 6300 pixels.
        QVERIFY(qAbs(printer.PageWidth() - (612 - 36) * 600 / 72) <= 1);
        QVERIFY(qAbs(printer.PageHeight() - (792 - 36) * 600 / 72) <= 1);
    }

    void unusablePrinter_data()
    {
        QTest::addColumn<QByteArray>("server");
        // An empty defaultPrinter leaves PRINTER unset, and an empty chosen leaves the printer on
        // the default.
        QTest::addColumn<QByteArray>("defaultPrinter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");
        const QString noDefault = QStringLiteral("There is no default printer currently selected");
        QTest::newRow("no printer at all") << QByteArray("GLIMORA_CUPS_EMPTY_SERVER") << QByteArray() << QString()
                                           << noDefault;
        QTest::newRow("default not installed") << QByteArray("GLIMORA_CUPS_SERVER") << QByteArray("Missing")
                                               << QString() << noDefault;
        QTest::newRow("chosen printer gone") << QByteArray("GLIMORA_CUPS_SERVER") << QByteArray() << "Missing"
                                             << "Printer selected is not valid";
    }
    void unusablePrinter()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, defaultPrinter);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        if (!testprint::UseServer(server.constData()))
            CANNOT_RUN("the private print servers are not running: eval \"$(scripts/services start)\" first");
        if (!defaultPrinter.isEmpty())
            qputenv("PRINTER", defaultPrinter);
        TPrinter printer;
        if (!chosen.isEmpty())
            printer.SetSettings(TPrinterSettings{chosen, QPageSize(QPageSize::A4), QPageLayout::Portrait});
        // Neither creating the printer nor choosing a missing one may fail above. The error comes
        // from the first call that needs the printer, and again from each later one.
        QCOMPARE(testprint::FailureOf([&] { printer.PixelsPerInchX(); }), message);
        QCOMPARE(testprint::FailureOf([&] { printer.PageWidth(); }), message);
        QCOMPARE(testprint::FailureOf([&] { printer.BeginDoc(); }), message);
        QVERIFY(!printer.Printing());
    }

    void serverUnreachable()
    {
        if (!testprint::UseServer("GLIMORA_CUPS_SERVER"))
            CANNOT_RUN("the private print servers are not running");
        const QByteArray missing = QDir::tempPath().toLocal8Bit() + "/glimora-no-such-server.sock";
        qputenv("CUPS_SERVER", missing);
        // The variable serves code that reads the environment; this call changes the server
        // libcups holds for the current thread, which an earlier test may have set.
        cupsSetServer(missing.constData());
        TPrinter printer;
        const QString message = testprint::FailureOf([&] { printer.PageWidth(); });
        QVERIFY2(message.startsWith(QStringLiteral("Win32 Error.  Code: ")) && message.contains(QLatin1Char('\n')),
            qPrintable(message));
    }

    void jobStates()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        QCOMPARE(testprint::FailureOf([&] { printer.EndDoc(); }), QStringLiteral("Printer is not currently printing"));
        QCOMPARE(testprint::FailureOf([&] { printer.Canvas(); }), QStringLiteral("Printer is not currently printing"));

        const int before = testprint::WaitForJobs().id;
        printer.BeginDoc();
        QVERIFY(printer.Printing());
        QCOMPARE(testprint::FailureOf([&] { printer.BeginDoc(); }), QStringLiteral("Printing in progress"));
        QCOMPARE(testprint::FailureOf([&] { printer.SetSettings(printer.Settings()); }), QStringLiteral("Printing in progress"));
        printer.Canvas().fillRect(QRect(0, 0, 100, 100), Qt::black);
        printer.Abort();
        QVERIFY(!printer.Printing());
        QCOMPARE(testprint::WaitForJobs().id, before);

        // With the old output gone, the page read below can only come from this job.
        QFile::remove(testprint::OutputFile());
        printer.BeginDoc();
        printer.Canvas().fillRect(QRect(0, 0, 600, 600), Qt::black);
        printer.EndDoc();
        QVERIFY(!printer.Printing());
        const testprint::JobInfo job = testprint::WaitForJobs();
        QCOMPARE(job.id, before + 1);
        QCOMPARE(job.state, int(IPP_JSTATE_COMPLETED));
        QCOMPARE(testprint::OutputPages(), 1);
        const QImage sheet = testprint::RenderOutput(72);
        QCOMPARE(sheet.size(), QSize(595, 842));
        // The middle of the black square, then a point 60 pixels up and left of the printable
        // area. That is 7.2 points, well inside the 18-point margin, so it stays white.
        QCOMPARE(sheet.pixel(testprint::OnSheet(300, 300, 72)), qRgb(0, 0, 0));
        QCOMPARE(sheet.pixel(testprint::OnSheet(-60, -60, 72)), qRgb(255, 255, 255));
    }

    void picturesKeepTheirPixels()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        QImage picture(40, 30, QImage::Format_RGB32);
        // A fixed seed gives the same noise on each run. Noise shows up resampling or lossy
        // compression, which a flat colour could hide.
        quint32 noise = 12345;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                noise = noise * 1103515245u + 12345u;
                picture.setPixel(x, y, 0xff000000u | (noise >> 8));
            }
        }
        TPrinter printer;
        testprint::WaitForJobs();
        QFile::remove(testprint::OutputFile());
        printer.BeginDoc();
        // A 40 x 30 picture drawn at 400 x 300 must reach the output once, at its own size.
        printer.Canvas().drawImage(QRect(100, 100, 400, 300), picture);
        printer.EndDoc();
        testprint::WaitForJobs();
        const QList<QImage> pictures = testprint::OutputPictures();
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(pictures.front(), picture);
    }

    void refusedJobIsReported()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString server = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
        const auto queue = [&](const char* command) {
            return QProcess::execute(QString::fromLatin1(command), {QStringLiteral("-h"), server, QStringLiteral("GlimoraPDF")});
        };
        TPrinter printer;
        const int before = testprint::WaitForJobs().id;
        QCOMPARE(queue("cupsreject"), 0);
        // A rejecting queue still lets a document begin; the refusal arrives when EndDoc sends it.
        printer.BeginDoc();
        const QString message = testprint::FailureOf([&] { printer.EndDoc(); });
        // The queue accepts again before the other checks, because a failed check returns from the
        // test and would leave it rejecting for the tests that follow.
        QCOMPARE(queue("cupsaccept"), 0);
        QVERIFY(!message.isEmpty());
        QVERIFY(!printer.Printing());
        QCOMPARE(testprint::WaitForJobs().id, before);

        printer.BeginDoc();
        printer.EndDoc();
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
    }

    void openJobEndsWithThePrinter()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const int before = testprint::WaitForJobs().id;
        {
            // The block ends with the document still open: destroying the printer sends the job,
            // as EndDoc would, and does not drop it as Abort does.
            TPrinter printer;
            printer.BeginDoc();
        }
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
    }
};

QTEST_MAIN(TestPrinter)
#include "test_printer.moc"
