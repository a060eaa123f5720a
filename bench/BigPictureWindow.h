#pragma once

// The main window on the offscreen platform (a 1280 x 1024 screen) showing a 6000 x 4000 bitmap
// (24 MP) written to a temporary folder, with the same pixels read by Qt, for the benchmarks of
// the picture view.

#include "../tests/app/BmpFixture.h"
#include "app/main.h"
#include "platform/controls/Image.h"
#include "viewer/PictureView.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

// Before the application object: the offscreen screen unless the caller chose a platform.
inline void UseOffscreenScreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" GLIMORA_SOURCE_DIR "/tests/support/offscreen-screen.json");
}

// Shows the window with the bitmap loaded and fitted; pixels gets the bitmap as Qt reads it.
// Tells on stderr, under the benchmark's name, why it cannot.
inline bool ShowBigBitmap(TForm_Glimora& form, const QTemporaryDir& folder, const char* name, QImage& pixels)
{
    const QString path = folder.filePath(QStringLiteral("big.bmp"));
    if (!folder.isValid() || !WriteSolidBmp(path, 6000, 4000)) {
        std::fprintf(stderr, "%s: cannot write %s\n", name, qPrintable(path));
        return false;
    }
    form.show();
    QSignalSpy ended(form.PictureView1, &viewer::TPictureView::LoadEnded);
    form.PictureView1->Show(QFile::encodeName(path), QStringLiteral("big.bmp"));
    if (!ended.wait(60000) || form.Image1->Picture()->Width() != 6000) {
        std::fprintf(stderr, "%s: the picture did not load\n", name);
        return false;
    }
    pixels = QImage(path).convertToFormat(QImage::Format_RGB32);
    return true;
}

} // namespace bench
