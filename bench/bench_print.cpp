// Peak memory of printing a 24-megapixel picture: how much the print adds on top of the
// picture's own pixels. Prints through the current printer when a print server is running
// (CUPS_SERVER), else into a PDF file. Run: build/bench/bench_print [--pdf-file]

#include "platform/picture/Picture.h"
#include "platform/printer/Printer.h"
#include "platform/picture/QtImageGraphic.h"
#include "printing/PrintCommands.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

long StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lowers the peak to the present size, so the next peak is that of what follows.
bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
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
    return 0;
}
