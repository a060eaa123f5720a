#include "printing/PrintCommands.h"

#include "platform/Image.h"
#include "platform/Printer.h"
#include "printing/PrintForm.h"
#include "printing/PrintGeometry.h"

#include <QPainter>

namespace printing {

void DrawPictureStretched(platform::TPicture& picture, QPainter& canvas, const QRect& rect)
{
    picture.Complete();
    picture.DrawStretched(canvas, rect);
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
    if (dialog.ShowModal() != 1)
        return;

    int width = 0, height = 0;
    dialog.GetPrintSize(width, height);
    const QRect rect = PrintRect(printer.PageWidth(), printer.PageHeight(), width, height);

    printer.BeginDoc();
    try {
        draw(picture, printer.Canvas(), rect);
    } catch (...) {
        printer.Abort();
        throw;
    }
    printer.EndDoc();
}

} // namespace printing
