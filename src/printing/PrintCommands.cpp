#include "printing/PrintCommands.h"

#include "platform/controls/DecodeWait.h"
#include "platform/controls/Image.h"
#include "platform/picture/Picture.h"
#include "platform/printer/Printer.h"
#include "printing/PrintForm.h"
#include "printing/PrintGeometry.h"
#include "printing/PixelsQt.h"

#include <QImage>
#include <QPainter>

namespace printing {

namespace {

// Rows of the picture handed to the canvas at a time: a print device may copy and recompress
// what it is given, so a large picture goes in bands of about this many pixels.
constexpr qint64 kBandPixels = 1 << 21;

} // namespace

// Each band of rows is drawn at its natural size into a band image, then placed where its rows
// fall within rect, so the bands together scale exactly like the whole picture would.
void DrawPictureStretched(platform::TPicture& picture, QPainter& canvas, const QRect& rect)
{
    picture.Complete();
    const int width = picture.Width();
    const int height = picture.Height();
    if (width <= 0 || height <= 0 || qint64(width) * height <= kBandPixels) {
        picture.DrawStretched(canvas, rect);
        return;
    }
    const int bandRows = int(qMax<qint64>(1, kBandPixels / width));
    const double rowHeight = double(rect.height()) / height;
    for (int top = 0; top < height; top += bandRows) {
        const int rows = qMin(bandRows, height - top);
        QImage band(width, rows, QImage::Format_RGB32);
        band.fill(Qt::white);
        {
            QPainter painter(&band);
            picture.DrawStretched(painter, QRect(0, -top, width, height));
        }
        const QRectF target(rect.left(), rect.top() + top * rowHeight, rect.width(), rows * rowHeight);
        canvas.drawImage(target, band);
    }
}

void PrintCommand(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
                  const PictureDrawer& draw)
{
    platform::TPicture& picture = *view.Picture();
    const int dx = printer.PixelsPerInchX();
    const int dy = printer.PixelsPerInchY();
    const PrintSize size = PrintSizeFor(picture.Width(), picture.Height(), dx, dy, screenPpi);

    dialog.Image1->Picture()->Assign(picture);
    const int pageHeight = printer.PageHeight();
    const int pageWidth = printer.PageWidth();
    dialog.SetPrintLayout(pageWidth, pageHeight, size.width, size.height);
    dialog.SetPrinterResolution(dx, dy);
    if (dialog.ShowModal() != 1)
        return;

    int width = 0, height = 0;
    dialog.GetPrintSize(width, height);
    // The view holds only the pixels the screen shows: the page gets every pixel, decoded apart
    // and let go once printed.
    platform::TPicture whole;
    whole.SetGraphic(picture.Graphic() ? picture.Graphic()->WholeCopy() : nullptr);
    if (!platform::WaitForDecode(whole, view.window())) // cancelled: nothing printed
        return;
    const QRect rect = ToQRect(PrintRect(printer.PageWidth(), printer.PageHeight(), width, height));

    printer.BeginDoc();
    try {
        draw(whole, printer.Canvas(), rect);
    } catch (...) {
        printer.Abort();
        throw;
    }
    printer.EndDoc();
}

} // namespace printing
