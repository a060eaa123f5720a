// Peak memory of printing a 24-megapixel picture: how much the print adds on top of the
// picture's own pixels. Prints through the current printer when a print server is running
// (CUPS_SERVER), else into a PDF file. Run: build/bench/bench_print [--pdf-file]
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
#include "../tests/support/JpegEncode.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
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

// The picture pixels of the printed PDF: its images, as bands of whole rows, side by side in
// none; columns of the widest, rows of them all.
QSize CarriedPixels()
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), testprint::OutputFile()});
    if (!list.waitForFinished(60000) || list.exitCode() != 0)
        return {};
    int columns = 0, rows = 0;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5 || fields[2] != QLatin1String("image"))
            continue;
        columns = std::max(columns, fields[3].toInt());
        rows += fields[4].toInt();
    }
    return QSize(columns, rows);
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
    const QSize carried = CarriedPixels();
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
