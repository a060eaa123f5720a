#include "printing/PrintCommands.h"

#include "platform/controls/DecodeWait.h"
#include "platform/controls/Image.h"
#include "platform/printer/Printer.h"
#include "printing/PrintForm.h"
#include "printing/PrintGeometry.h"
#include "printing/PixelsQt.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <cstdlib>

namespace printing {

namespace {

// Rows of the picture handed to the canvas at a time: a print device may copy and recompress
// what it is given, so a large picture goes in bands of about this many pixels.
constexpr qint64 kBandPixels = 1 << 21;

} // namespace

// Each band of rows is drawn at the size of the pixels the picture holds into a band image, then
// placed where its rows fall within rect, so the bands together scale exactly like the whole
// picture would.
void DrawPictureStretched(platform::TPicture& picture, QPainter& canvas, const QRect& rect,
    const PageProgress& progress)
{
    picture.Complete();
    const QSize pixels = picture.Graphic() ? picture.Graphic()->PixelSize() : QSize();
    const int width = pixels.width();
    const int height = pixels.height();
    if (width <= 0 || height <= 0 || qint64(width) * height <= kBandPixels) {
        picture.DrawStretched(canvas, rect);
        return;
    }
    const int bandRows = int(qMax<qint64>(1, kBandPixels / width));
    const double rowHeight = double(rect.height()) / height;
    for (int top = 0; top < height; top += bandRows) {
        if (progress && !progress(int(qint64(top) * 1000 / height)))
            throw platform::EAbort();
        const int rows = qMin(bandRows, height - top);
        QImage band(width, rows, QImage::Format_RGB32);
        if (band.isNull())
            throw platform::EOutOfMemory();
        band.fill(Qt::white);
        {
            QPainter painter(&band);
            picture.DrawStretched(painter, QRect(0, -top, width, height));
        }
        const QRectF target(rect.left(), rect.top() + top * rowHeight, rect.width(), rows * rowHeight);
        canvas.drawImage(target, band);
    }
}

TPrintRun::TPrintRun(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
    PictureDrawer draw)
    : QObject(&dialog), printer_(printer), view_(view), dialog_(dialog), screenPpi_(screenPpi), draw_(std::move(draw))
{
    Start();
}

TPrintRun::~TPrintRun()
{
    cancel_.store(true);
    delete progress_.data();
}

// Steps 1 and 2: the printer's resolution is the first use of the printer, which asks the print
// server off this thread.
void TPrintRun::Start()
{
    printer_.Open(this, [this](const platform::Failure& failure) {
        if (failure)
            Finish(failure);
        else
            Layout();
    });
}

void TPrintRun::Layout()
{
    try {
        platform::TPicture& picture = *view_.Picture();
        const PrintSize size = PrintSizeFor(picture.Width(), picture.Height(), printer_.PixelsPerInchX(),
            printer_.PixelsPerInchY(), screenPpi_);
        dialog_.Image1->Picture()->Assign(picture);
        const int pageHeight = printer_.PageHeight();
        const int pageWidth = printer_.PageWidth();
        dialog_.SetPrintLayout(pageWidth, pageHeight, size.width, size.height);
        dialog_.SetPrinterResolution(printer_.PixelsPerInchX(), printer_.PixelsPerInchY());
    } catch (const std::exception& error) {
        Finish(platform::Failure::Of(error));
        return;
    }
    connect(&dialog_, &QDialog::finished, this, &TPrintRun::Confirmed, Qt::SingleShotConnection);
    dialog_.ShowModeless();
}

void TPrintRun::Confirmed(int modalResult)
{
    if (modalResult != 1) {
        Finish({});
        return;
    }
    int width = 0, height = 0;
    dialog_.GetPrintSize(width, height);
    rect_ = ToQRect(PrintRect(printer_.PageWidth(), printer_.PageHeight(), width, height));
    // The view holds only the pixels the screen shows: the page gets those that cover the
    // printed rectangle at the printer's resolution, decoded apart and let go once printed.
    const platform::TPicture& picture = *view_.Picture();
    const QSize need(std::abs(rect_.width()), std::abs(rect_.height()));
    whole_.SetGraphic(picture.Graphic() ? picture.Graphic()->WholeCopy(need) : nullptr);
    progress_ = new platform::TDecodeWait(view_.window());
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        cancel_.store(true);
        if (!pageRunning_) // a page being drawn stops at its next band and is dropped
            Finish(platform::Failure::Of(platform::EAbort()));
    });
    progress_->WaitForDecode(whole_, [this] { Page(); });
}

// Step 9: the job opens here; its page is drawn and sent off this thread.
void TPrintRun::Page()
{
    try {
        printer_.BeginDoc();
    } catch (const std::exception& error) {
        Finish(platform::Failure::Of(error));
        return;
    }
    pageRunning_ = true;
    progress_->ShowStep(QStringLiteral("Preparing the page..."), 0);
    const std::shared_ptr<platform::TPrintDocument> document = printer_.Document();
    const QPointer<TPrintRun> self(this);
    const auto tell = [self](auto&& call) {
        if (TPrintRun* run = self.data())
            QMetaObject::invokeMethod(run, std::forward<decltype(call)>(call), Qt::QueuedConnection);
    };
    platform::PrintThreads().start([this, self, document, tell] {
        platform::Failure failure;
        try {
            const PageProgress progress = [this, tell](int permille) {
                tell([this, permille] {
                    if (progress_)
                        progress_->setValue(permille);
                });
                return !cancel_.load();
            };
            draw_(whole_, document->Canvas(), rect_, progress);
            if (cancel_.load())
                throw platform::EAbort();
            tell([this] {
                if (progress_)
                    progress_->ShowStep(QStringLiteral("Sending the page to the printer..."), 1000);
            });
            document->Send(&cancel_);
        } catch (const std::exception& error) {
            failure = platform::Failure::Of(error);
        }
        tell([this, failure] { PageDone(failure); });
    });
}

void TPrintRun::PageDone(const platform::Failure& failure)
{
    pageRunning_ = false;
    if (failure)
        printer_.Abort(); // nothing half-drawn goes out
    else
        printer_.Release();
    Finish(failure);
}

void TPrintRun::Finish(const platform::Failure& failure)
{
    if (std::exchange(finished_, true))
        return;
    result_ = failure;
    if (progress_)
        progress_->deleteLater();
    whole_.SetGraphic(nullptr);
    emit Finished();
    deleteLater();
}

TPrintRun* PrintCommand(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
    const PictureDrawer& draw)
{
    return new TPrintRun(printer, view, dialog, screenPpi, draw);
}

} // namespace printing
