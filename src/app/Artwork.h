#pragma once

#include <QImage>

// The pictures the main window shows, painted at any size (designed on a 32 x 32 grid),
// on a transparent background.
namespace artwork {

// Printer setup: a hammer with a blue handle and a screwdriver with a red handle on a
// light grey disc.
QImage PrinterSetupImage(int size = 32);
// Print: a white desktop printer, a sheet in its paper feed and a printed sheet in its tray.
QImage PrintImage(int size = 32);
// Exit: a blue rounded-square button in a light grey frame with a white star burst.
QImage ExitImage(int size = 32);
// The application icon: a gold picture frame holding a grey portrait, a large eye over the
// lower part of the frame.
QImage ApplicationIcon(int size = 32);

} // namespace artwork
