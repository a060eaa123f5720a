#pragma once

#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"
#include "platform/printer/Printer.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <atomic>
#include <functional>

class QPainter;
class TForm_Print;

namespace platform {
class TDecodeWait;
class TImage;
class TPrinterSetupDialog;
} // namespace platform

namespace printing {

// How much of the page is drawn, 0 to 1000; false when the drawing is to stop.
using PageProgress = std::function<bool(int permille)>;

// Draws the whole picture scaled into rect on the job's page, on the thread that runs it.
using PictureDrawer = std::function<void(platform::TPicture& picture, QPainter& canvas, const QRect& rect, const PageProgress& progress)>;

// The default drawer: finishes decoding the picture, then draws its pixels stretched without
// smoothing, in bands of rows, telling progress after each; throws EAbort when progress says stop.
void DrawPictureStretched(platform::TPicture& picture, QPainter& canvas, const QRect& rect,
    const PageProgress& progress = {});

// One print command under way. It waits for the print server, the print layout dialog, the
// decode and the page without blocking the thread it runs on, and ends with Finished, once.
class TPrintRun : public QObject {
    Q_OBJECT
public:
    TPrintRun(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
        PictureDrawer draw);
    ~TPrintRun() override;

    // After Finished: the failure to report (an abort when the user cancelled), none when printed
    // or when the layout dialog was cancelled.
    const platform::Failure& Result() const { return result_; }

signals:
    void Finished();

private:
    void Start();
    void Layout();
    void Confirmed(int modalResult);
    void Page();
    void PageDone(const platform::Failure& failure);
    void Finish(const platform::Failure& failure);

    platform::TPrinter& printer_;
    platform::TImage& view_;
    TForm_Print& dialog_;
    const int screenPpi_;
    const PictureDrawer draw_;
    QRect rect_;
    platform::TPicture whole_; // the print's own copy of the picture
    QPointer<platform::TDecodeWait> progress_;
    std::atomic<bool> cancel_{false};
    bool pageRunning_ = false;
    bool finished_ = false;
    platform::Failure result_;
};

// The print command: converts the view's picture to printer pixels, lets the user choose the
// scale in the print layout dialog and prints it on one page, centred on the printable area.
// Returns at once with the run, which the dialog owns and which deletes itself after Finished.
// Cancel stops quietly. When drawing fails the job is dropped, so the next print still works.
TPrintRun* PrintCommand(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
    const PictureDrawer& draw = DrawPictureStretched);

// One printer setup command under way: it opens the printer and asks the print server what the
// dialog offers without blocking the thread it runs on, then shows the dialog, and ends with
// Finished, once.
class TPrinterSetupRun : public QObject {
    Q_OBJECT
public:
    TPrinterSetupRun(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog);

    // After Finished: the failure to report, none when the choice was applied or cancelled.
    const platform::Failure& Result() const { return result_; }
    bool Running() const { return !finished_; }

signals:
    void Finished();

private:
    void Show(const platform::TPrinterCatalogue& catalogue);
    void Confirmed(int result);
    void Finish(const platform::Failure& failure);

    platform::TPrinter& printer_;
    platform::TPrinterSetupDialog& dialog_;
    bool finished_ = false;
    platform::Failure result_;
};

// The printer setup command; whether the user confirmed does not matter. Returns at once with
// the run, which the dialog owns and which deletes itself after Finished; none while another
// run on the dialog is under way, which goes on alone.
TPrinterSetupRun* PrinterSetupCommand(platform::TPrinter& printer, platform::TPrinterSetupDialog& dialog);

} // namespace printing
