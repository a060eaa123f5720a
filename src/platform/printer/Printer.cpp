/*
 * Opens the current printer on demand and runs one print job at a time. Handle() finds, checks and
 * caches the printer; the queries and BeginDoc go through it, and SetSettings drops the cache so
 * that the next use opens the new choice. BeginDoc copies name, layout and resolution into a Job,
 * Canvas gives its painter, and then EndDoc submits the PDF or Abort discards it. A non-null job_
 * is what marks printing as in progress.
 */
#include "platform/printer/Printer.h"

#include "platform/printer/CupsPrinters.h"
#include "platform/errors/ErrorReport.h"

#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

namespace platform {

namespace {

const QString kNoDefault = QStringLiteral("There is no default printer currently selected");
const QString kNotValid = QStringLiteral("Printer selected is not valid");
const QString kInProgress = QStringLiteral("Printing in progress");
const QString kNotPrinting = QStringLiteral("Printer is not currently printing");

} // namespace

// A job is drawn into a PDF file of its own, which goes to the print server only when the job
// ends, so an aborted job leaves nothing behind.
struct TPrinter::Job {
    QString printerName;
    QPageLayout layout;
    // Declared before output and painter because members are destroyed in reverse: the painter
    // goes first, then its device, and the temporary file is removed last.
    QTemporaryFile file{QDir::tempPath() + QStringLiteral("/glimora-job-XXXXXX.pdf")};
    QPrinter output{QPrinter::HighResolution};
    QPainter painter;
};

TPrinter::TPrinter() = default;

TPrinter::~TPrinter()
{
    if (job_) {
        // An exception leaving a destructor would end the program, so a failed submission goes
        // unreported here.
        try {
            EndDoc();
        } catch (const std::exception&) {
        }
    }
}

QPrinter& TPrinter::Handle()
{
    if (handle_)
        return *handle_;

    const QStringList installed = QPrinterInfo::availablePrinterNames();
    QString name;
    if (current_) {
        name = current_->printerName;
    } else {
        // An empty list can also come from a failed request; this throws the server's reason in
        // that case, ahead of the plainer message below.
        if (installed.isEmpty())
            cups::CheckEnumeration();
        name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty() || !installed.contains(name))
            throw Exception(kNoDefault);
    }
    if (!installed.contains(name))
        throw Exception(kNotValid);

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(name);
    // Reads the name back to make sure that Qt really took this printer.
    if (printer->printerName() != name || !printer->isValid())
        throw Exception(kNotValid);
    // A job is rendered at one resolution for both axes.
    int dpiX = 0, dpiY = 0;
    if (cups::DefaultResolution(name, dpiX, dpiY))
        printer->setResolution(dpiX);
    if (current_) {
        printer->setPageSize(current_->pageSize);
        printer->setPageOrientation(current_->orientation);
    } else {
        const QPageLayout layout = printer->pageLayout();
        // Remembers the default as the current choice, so a later change of the system's default
        // does not switch printers during the run.
        current_ = TPrinterSettings{name, layout.pageSize(), layout.orientation()};
    }
    // Stored last: a throw above leaves no half-set printer behind, and the next query tries
    // again.
    handle_ = std::move(printer);
    return *handle_;
}

QString TPrinter::PrinterName() { return Handle().printerName(); }

int TPrinter::PixelsPerInchX() { return Handle().logicalDpiX(); }

int TPrinter::PixelsPerInchY() { return Handle().logicalDpiY(); }

int TPrinter::PageWidth() { return Handle().width(); }

int TPrinter::PageHeight() { return Handle().height(); }

TPrinterSettings TPrinter::Settings()
{
    const QPrinter& printer = Handle();
    return TPrinterSettings{printer.printerName(), printer.pageLayout().pageSize(), printer.pageLayout().orientation()};
}

void TPrinter::SetSettings(const TPrinterSettings& settings)
{
    if (job_)
        throw Exception(kInProgress);
    // The name is not checked here; an unknown printer makes the next query throw.
    current_ = settings;
    handle_.reset();
}

void TPrinter::BeginDoc()
{
    if (job_)
        throw Exception(kInProgress);
    QPrinter& handle = Handle();

    auto job = std::make_unique<Job>();
    job->printerName = handle.printerName();
    job->layout = handle.pageLayout();
    if (!job->file.open())
        throw Exception(kNotValid);
    // open() created the file and gave it its name; it is closed so that QPrinter can write to it
    // by that name. The file stays on disk until the Job is destroyed.
    job->file.close();
    job->output.setOutputFormat(QPrinter::PdfFormat);
    job->output.setOutputFileName(job->file.fileName());
    // The same resolution and layout as the handle keep PageWidth and PageHeight valid for drawing
    // on the canvas.
    job->output.setResolution(handle.resolution());
    job->output.setFullPage(false);
    job->output.setPageLayout(job->layout);
    job->output.setColorMode(QPrinter::Color);
    job->output.setDocName(QString());
    if (!job->painter.begin(&job->output))
        throw Exception(kNotValid);
    // Pictures go out with their own pixels, not recompressed as JPEG.
    job->painter.setRenderHint(QPainter::LosslessImageRendering);
    // Set only once everything has worked, so a failed BeginDoc leaves no job open.
    job_ = std::move(job);
}

QPainter& TPrinter::Canvas()
{
    if (!job_)
        throw Exception(kNotPrinting);
    return job_->painter;
}

void TPrinter::EndDoc()
{
    if (!job_)
        throw Exception(kNotPrinting);
    // Taken out of job_ first: even if the submission throws, the printer is free for a new job
    // and the file is removed on return.
    const std::unique_ptr<Job> job = std::move(job_);
    // Completes the PDF on disk, which must happen before the file is submitted.
    job->painter.end();

    QStringList options{QStringLiteral("media=") + job->layout.pageSize().key()};
    if (job->layout.orientation() == QPageLayout::Landscape)
        options << QStringLiteral("landscape");
    if (cups::SubmitPdf(job->printerName, job->file.fileName(), QString(), options) == 0)
        throw Exception(cups::LastErrorText());
}

// Without an open job this does nothing, where EndDoc throws. The PDF is removed with the Job,
// unsent.
void TPrinter::Abort()
{
    if (!job_)
        return;
    const std::unique_ptr<Job> job = std::move(job_);
    job->painter.end();
}

} // namespace platform
