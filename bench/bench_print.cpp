// Peak memory of printing a 24-megapixel picture: how much the print adds on top of the
// picture's own pixels. Prints through the current printer when a print server is running
// (CUPS_SERVER), else into a PDF file. Run: build/bench/bench_print [--pdf-file]
// build/bench/bench_print --big: a 30000 x 25000 JPEG printed at scale "1" through the print
// command, in a process of its own: the time from OK to the job's end, the longest stall of the
// event loop and the process's peak size, beside the floor: the same number of pixels drawn into
// a PDF by QPdfWriter alone, in a second process. The print makes no process of its own, so the
// two processes' peaks are all its memory.
// build/bench/bench_print --silent: a print on a print server that never answers: the time from
// OK to the failure and the longest stall, beside the floor: the wait the print is bounded by.
// With the private print servers (eval "$(scripts/services start)"), it then prints a
// 6000 x 4000 JPEG shown at the screen's scale through the print command at scale "1", and
// counts the pixels the printed PDF carries against those that cover the printed rectangle at
// the printer's resolution (the picture's own, where it has fewer).

#include "ProcStatus.h"
#include "platform/picture/Picture.h"
#include "platform/printer/Printer.h"
#include "platform/picture/QtImageGraphic.h"
#include "platform/controls/Image.h"
#include "platform/controls/BitBtn.h"
#include "platform/picture/JpegImage.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"

#include "../tests/printing/PrintRun.h"
#include "../tests/printing/PrintServer.h"
#include "../tests/printing/PrintWatch.h"
#include "../tests/support/JpegEncode.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Lowers the peak to the present size, so the next peak is that of what follows.
bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Prints a 6000 x 4000 JPEG, shown decoded for a 614 x 410 view, at scale "1"; false when it
// could not be printed.
bool PrintCoverage(platform::TPrinter& printer, const QString& folder)
{
    const QString file = folder + QStringLiteral("/photo.jpg");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(6000, 4000), 85)) <= 0)
            return false;
    }
    platform::TImage view;
    view.Picture()->SetScreenNeed([](QSize natural) { return natural.boundedTo(QSize(614, 410)); });
    view.Picture()->LoadFromFile(file);
    view.Picture()->Complete();
    const auto* shown = dynamic_cast<const platform::TJPEGImage*>(view.Picture()->Graphic());
    TForm_Print dialog;
    testprint::AnswerDialog(dialog, -1, true); // OK at the preselected "1"
    QFile::remove(testprint::OutputFile());
    testprint::RunPrint(printer, view, dialog, 96);
    if (testprint::WaitForJobs().state != IPP_JSTATE_COMPLETED)
        return false;
    int width = 0, height = 0;
    dialog.GetPrintSize(width, height);
    const QSize carried = testprint::OutputImagesSize();
    const int dpiX = printer.PixelsPerInchX(), dpiY = printer.PixelsPerInchY();
    const QSize needed(std::min(width, 6000), std::min(height, 4000));
    std::printf("pixel coverage: a 6000 x 4000 JPEG shown decoded at %d x %d, printed at scale \"1\"\n",
        shown ? shown->DecodedSize().width() : 0, shown ? shown->DecodedSize().height() : 0);
    std::printf("  printed rectangle %d x %d printer pixels at %d x %d dpi: needs %d x %d picture pixels\n", width,
        height, dpiX, dpiY, needed.width(), needed.height());
    std::printf("  the PDF carries %d x %d: %s\n", carried.width(), carried.height(),
        carried.width() >= needed.width() && carried.height() >= needed.height() ? "ok" : "TOO FEW");
    return true;
}

// Child: prints the big file through the command at scale "1" and tells what it took.
int PrintBig(const QString& file)
{
    platform::TPrinter printer;
    platform::TImage view;
    view.Picture()->SetScreenNeed([](QSize natural) { return natural.boundedTo(QSize(614, 410)); });
    view.Picture()->LoadFromFile(file);
    TForm_Print dialog;
    testprint::AnswerDialog(dialog, -1, true);
    printer.PageWidth(); // the printer's look-up is not what is measured
    testprint::WaitForJobs();
    testprint::StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, 96); });
    const double seconds = clock.elapsed() / 1000.0;
    if (!failure.isEmpty() || testprint::WaitForJobs().state != IPP_JSTATE_COMPLETED) {
        std::fprintf(stderr, "the print failed: %s\n", qPrintable(failure));
        return 1;
    }
    const QSize carried = testprint::OutputImagesSize();
    int width = 0, height = 0;
    dialog.GetPrintSize(width, height);
    std::printf("%d %d %d %d %.2f %lld %ld\n", carried.width(), carried.height(), width, height, seconds,
        watch.LongestMs(), PeakResidentKiB());
    return 0;
}

// Child: the floor, QPdfWriter alone drawing pixels x pixels in the same bands into the same
// rectangle of an A4 page at 600 dpi with the queue's margins.
int PdfFloor(QSize pixels, QSize rect)
{
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 375 + y / 375) % 2 ? 230 : 20, (x / 375) % 3 * 90, (y / 375) % 3 * 90);
    }
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    QPdfWriter writer(dir.filePath(QStringLiteral("floor.pdf")));
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18)));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const int bandRows = std::max(1, (1 << 21) / pixels.width());
    for (int top = 0; top < pixels.height(); top += bandRows) {
        const int rows = std::min(bandRows, pixels.height() - top);
        const QImage band(image.constScanLine(top), pixels.width(), rows, image.bytesPerLine(), image.format());
        painter.drawImage(QRectF(0, double(top) * rect.height() / pixels.height(), rect.width(),
                              double(rows) * rect.height() / pixels.height()),
            band);
    }
    painter.end();
    std::printf("%.2f %ld\n", clock.elapsed() / 1000.0, PeakResidentKiB());
    return 0;
}

QStringList RunChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return {};
    return QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
}

int BigPrint()
{
    if (!testprint::UseServer("GLIMORA_CUPS_SERVER")) {
        std::fprintf(stderr, "start the private print servers: eval \"$(scripts/services start)\"\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.jpg"));
    if (!testprint::WriteBigJpeg(file, 30000, 25000))
        return 1;
    const QStringList print = RunChild({QStringLiteral("--print-big"), file});
    if (print.size() != 7)
        return 1;
    const QSize pixels(print[0].toInt(), print[1].toInt());
    const QSize rect(print[2].toInt(), print[3].toInt());
    const QStringList floor = RunChild({QStringLiteral("--pdf-floor"), print[0], print[1], print[2], print[3]});
    if (floor.size() != 2)
        return 1;
    const double fileMiB = QFileInfo(file).size() / 1048576.0;
    const double budgetMiB = fileMiB + 4.0 * pixels.width() * pixels.height() / 1048576.0 + 128;
    std::printf("30000 x 25000 JPEG (%.1f MiB) at scale \"1\": rectangle %d x %d, the PDF carries %d x %d pixels\n",
        fileMiB, rect.width(), rect.height(), pixels.width(), pixels.height());
    std::printf("  print command, OK to job end  %6.2f s, longest event-loop stall %s ms, peak %.1f MiB (budget %.1f)\n",
        print[4].toDouble(), qPrintable(print[5]), print[6].toDouble() / 1024, budgetMiB);
    std::printf("  floor: QPdfWriter alone       %6.2f s, peak %.1f MiB (its picture held whole)\n",
        floor[0].toDouble(), floor[1].toDouble() / 1024);
    return 0;
}

int SilentPrint()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("silent.sock"));
    testprint::SilentServer silent(path);
    testprint::TalkTo(path);
    qputenv("GLIMORA_PRINT_SERVER_WAIT_MS", "2000");
    platform::TPrinter printer;
    platform::TImage view;
    TForm_Print dialog;
    testprint::StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, 96); });
    std::printf("print on a print server that never answers: \"%s\"\n", qPrintable(failure));
    std::printf("  click to failure %lld ms, longest event-loop stall %lld ms; floor: the wait, %lld ms\n",
        clock.elapsed(), watch.LongestMs(), qint64(platform::PrintServerWait().count()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--big"))
        return BigPrint();
    if (mode == QLatin1String("--print-big") && argc > 2)
        return PrintBig(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("--pdf-floor") && argc > 5)
        return PdfFloor(QSize(std::atoi(argv[2]), std::atoi(argv[3])), QSize(std::atoi(argv[4]), std::atoi(argv[5])));
    if (mode == QLatin1String("--silent"))
        return SilentPrint();
    const bool toFile = argc > 1 && std::strcmp(argv[1], "--pdf-file") == 0;

    QTemporaryDir dir;
    const QString pictureFile = dir.filePath(QStringLiteral("big.bmp"));
    {
        QImage image(6000, 4000, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x)
                row[x] = uchar((x * 7 + y * 13) ^ (x >> 5));
        }
        if (!image.save(pictureFile, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pictureFile));
            return 1;
        }
    }

    platform::TPicture picture;
    picture.LoadFromFile(pictureFile);
    picture.Complete();
    QFile::remove(pictureFile);
    // The picture's own pixels as its graphic holds them (32 bits a pixel when it does not say).
    double pictureBytes = double(picture.Width()) * picture.Height() * 4;
    if (const auto* graphic = dynamic_cast<const platform::TQtImageGraphic*>(picture.Graphic()))
        pictureBytes = double(graphic->Image().sizeInBytes());
    const double pictureMiB = pictureBytes / (1024.0 * 1024.0);

    platform::TPrinter printer;
    std::unique_ptr<QPrinter> pdf;
    QPainter pdfPainter;
    QRect page;
    if (!toFile) {
        try {
            page = QRect(0, 0, printer.PageWidth(), printer.PageHeight());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "no printer (%s): use --pdf-file\n", error.what());
            return 1;
        }
    }

    if (!ResetPeak()) {
        std::fprintf(stderr, "cannot reset the peak size through /proc/self/clear_refs\n");
        return 1;
    }
    const long before = StatusKiB("VmRSS:");
    if (toFile) {
        pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
        pdf->setOutputFormat(QPrinter::PdfFormat);
        pdf->setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
        pdf->setResolution(600);
        pdfPainter.begin(pdf.get());
        page = QRect(0, 0, pdf->width(), pdf->height());
        printing::DrawPictureStretched(picture, pdfPainter, page);
        pdfPainter.end();
    } else {
        printer.BeginDoc();
        printing::DrawPictureStretched(picture, printer.Canvas(), page);
        printer.EndDoc();
    }
    const long peak = StatusKiB("VmHWM:");
    const double addedMiB = (peak - before) / 1024.0;

    std::printf("picture            %d x %d, %.1f MiB of pixels\n", picture.Width(),
        picture.Height(), pictureMiB);
    std::printf("printed to         %s, page %d x %d printer pixels\n",
        toFile ? "a PDF file" : qPrintable(printer.PrinterName()), page.width(), page.height());
    std::printf("resident before    %.1f MiB\n", before / 1024.0);
    std::printf("peak while print   %.1f MiB\n", peak / 1024.0);
    std::printf("added at peak      %.1f MiB = %.2f x the picture's pixels (budget 1.00)\n", addedMiB,
        addedMiB / pictureMiB);
    if (toFile)
        return 0;
    if (!testprint::UseServer("GLIMORA_CUPS_SERVER") || testprint::OutputFile().isEmpty()) {
        std::printf("pixel coverage: not measured (start the private print servers: eval \"$(scripts/services start)\")\n");
        return 0;
    }
    return PrintCoverage(printer, dir.path()) ? 0 : 1;
}
