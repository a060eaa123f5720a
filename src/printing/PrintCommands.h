#pragma once

#include <QRect>

#include <functional>

class QPainter;
class TForm_Print;

namespace platform {
class TImage;
class TPicture;
class TPrinter;
class TPrinterSetupDialog;
} // namespace platform

namespace printing {

// Draws the whole picture scaled into rect on the job's page.
using PictureDrawer = std::function<void(platform::TPicture& picture, QPainter& canvas, const QRect& rect)>;

// The default drawer: finishes decoding the picture, then draws it stretched without smoothing.
void DrawPictureStretched(platform::TPicture& picture, QPainter& canvas, const QRect& rect);

// The print command: converts the view's picture to printer pixels, lets the user choose the
// scale in the print layout dialog and prints it on one page, centred on the printable area.
// Cancel stops quietly. When drawing fails the job is dropped, so the next print still works.
void PrintCommand(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
                  const PictureDrawer& draw = DrawPictureStretched);

// The printer setup command; whether the user confirmed does not matter.
void PrinterSetupCommand(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog);

} // namespace printing
