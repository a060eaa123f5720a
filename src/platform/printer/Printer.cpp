/*
 * Finds the current printer, draws a job into a temporary PDF file and sends that file to the
 * print server. TPrinter caches what a look-up found until the settings change; BeginDoc copies it
 * into a TPrintDocument, which draws and sends without looking it up again. Look-ups run on the
 * calling thread through Device or on a pool thread through AskPrintServer, and a counter settles
 * which answer counts. The print server is chosen per thread, so work that moves to another thread
 * carries the server's name along. TPrinter has no locking of its own and belongs to one thread.
 */
#include "platform/printer/Printer.h"

#include "platform/printer/CupsPrinters.h"
#include "platform/errors/ErrorReport.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRunnable>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace platform {

namespace {

const QString kNoDefault = QStringLiteral("There is no default printer currently selected");
const QString kNotValid = QStringLiteral("Printer selected is not valid");
const QString kInProgress = QStringLiteral("Printing in progress");
const QString kNotPrinting = QStringLiteral("Printer is not currently printing");

constexpr std::chrono::milliseconds kDefaultServerWait{15000};

// Asks the print server for the printer that current names (the system's default without one);
// on any thread.
TPrinterDevice LookUp(const std::optional<TPrinterSettings>& current)
{
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    QString name;
    if (current) {
        name = current->printerName;
    } else {
        // An empty list can also mean that the server failed, which CheckEnumeration then reports;
        // otherwise the missing default is reported below.
        if (installed.isEmpty())
            cups::CheckEnumeration();
        name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty() || !installed.contains(name))
            throw Exception(kNoDefault);
    }
    if (!installed.contains(name))
        throw Exception(kNotValid);

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    if (printer.printerName() != name || !printer.isValid())
        throw Exception(kNotValid);
    int dpiX = 0, dpiY = 0;
    // Resolution, paper and orientation are set before the device is read, since width, height and
    // layout depend on them. Without an answer Qt's high-resolution default stays.
    if (cups::DefaultResolution(name, dpiX, dpiY))
        printer.setResolution(dpiX);
    if (current) {
        printer.setPageSize(current->pageSize);
        printer.setPageOrientation(current->orientation);
    }
    return TPrinterDevice{name, printer.resolution(), printer.width(), printer.height(), printer.pageLayout()};
}

} // namespace

QThreadPool& PrintThreads()
{
    // Calls that hang can take up to eight threads; work after that waits in the queue, and the
    // timer in AskPrintServer still answers its caller.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(8);
        return threads;
    }();
    return *pool;
}

std::chrono::milliseconds PrintServerWait()
{
    bool ok = false;
    const int wait = qEnvironmentVariableIntValue("GLIMORA_PRINT_SERVER_WAIT_MS", &ok);
    // A value of 500 gives half a second; unset, non-numeric, zero and negative values give the
    // default of 15 seconds.
    return ok && wait > 0 ? std::chrono::milliseconds(wait) : kDefaultServerWait;
}

QString ServerSilentText()
{
    return QStringLiteral("The print server %1 did not answer in time").arg(cups::ServerName());
}

void AskPrintServer(QObject* context, std::function<void()> ask, std::function<void(const Failure&)> done)
{
    // Whichever comes first, the server's answer or the end of the wait, answers; the other is
    // dropped.
    struct Pending {
        std::function<void(const Failure&)> done;
        // A plain bool is enough: the timer and the watcher both call answer on context's thread.
        bool answered = false;
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(done)});
    const auto answer = [pending](const Failure& failure) {
        if (!std::exchange(pending->answered, true))
            pending->done(failure);
    };
    QTimer::singleShot(PrintServerWait(), Qt::PreciseTimer, context,
        [answer] { answer(Failure::Of(Exception(ServerSilentText()))); });
    // The watcher lives on context's thread and goes with it, so an answer that comes after
    // context is gone reaches nobody; the worker never touches context.
    auto* watcher = new QFutureWatcher<Failure>(context);
    // Connected before setFuture so that a very quick answer cannot be missed. As a child of
    // context, the watcher also requires that AskPrintServer is called on context's thread.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, answer] {
        answer(watcher->result());
        watcher->deleteLater();
    });
    // ServerName is evaluated here, on the calling thread, and UseServer repeats the choice on the
    // worker, whose own setting may stem from earlier work.
    watcher->setFuture(QtConcurrent::run(&PrintThreads(), [ask = std::move(ask), server = cups::ServerName()] {
        cups::UseServer(server);
        Failure failure;
        try {
            ask();
        } catch (const std::exception& error) {
            failure = Failure::Of(error);
        }
        return failure;
    }));
}

const TPrinterCatalogue::Entry* TPrinterCatalogue::Find(const QString& name) const
{
    for (const Entry& entry : printers) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

void LookUpCatalogue(QObject* context, std::function<void(std::optional<TPrinterCatalogue>, const Failure&)> done)
{
    AskPrintServer<TPrinterCatalogue>(
        context,
        [] {
            TPrinterCatalogue catalogue;
            for (const QString& name : QPrinterInfo::availablePrinterNames()) {
                const QPrinterInfo info = QPrinterInfo::printerInfo(name);
                catalogue.printers.append({name, info.supportedPageSizes(), info.defaultPageSize()});
            }
            return catalogue;
        },
        std::move(done));
}

struct TPrintDocument::Output {
    TPrinterDevice device;
    QString server = cups::ServerName(); // that of the thread that opened the job
    QTemporaryFile file{QDir::tempPath() + QStringLiteral("/glimora-job-XXXXXX.pdf")};
    // Members are destroyed in reverse order: the painter before the writer it paints on, and the
    // writer before its file.
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
};

TPrintDocument::TPrintDocument(const TPrinterDevice& device) : output_(std::make_unique<Output>())
{
    output_->device = device;
    if (!output_->file.open())
        throw Exception(kNotValid);
    // Opening gave the file its unique name, by which the writer opens it again; the file is
    // removed together with the QTemporaryFile object.
    output_->file.close();
}

TPrintDocument::~TPrintDocument() { Drop(); }

QPainter& TPrintDocument::Canvas()
{
    Output& out = *output_;
    if (out.writer)
        return out.painter;
    // Made here, on the thread that draws: nothing of it asks the print server.
    out.writer = std::make_unique<QPdfWriter>(out.file.fileName());
    out.writer->setResolution(out.device.resolution);
    out.writer->setPageLayout(out.device.layout);
    out.writer->setTitle(QString());
    if (!out.painter.begin(out.writer.get()))
        throw Exception(kNotValid);
    // Pictures go out with their own pixels, not recompressed as JPEG.
    out.painter.setRenderHint(QPainter::LosslessImageRendering);
    return out.painter;
}

void TPrintDocument::Drop()
{
    if (output_->painter.isActive())
        output_->painter.end();
}

void TPrintDocument::Send(const std::atomic<bool>* cancel)
{
    Canvas(); // an untouched page is still a page
    // Ending the painter completes the PDF, so it must come before the file is submitted.
    output_->painter.end();
    const QPageLayout& layout = output_->device.layout;
    QStringList options{QStringLiteral("media=") + layout.pageSize().key()};
    if (layout.orientation() == QPageLayout::Landscape)
        options << QStringLiteral("landscape");
    cups::UseServer(output_->server);
    bool silent = false;
    if (cups::SubmitPdf(output_->device.name, output_->file.fileName(), QString(), options, PrintServerWait(), cancel,
            &silent)
        != 0)
        return;
    const QString refusal = cups::LastErrorText();
    throw Exception(silent || refusal.isEmpty() ? ServerSilentText() : refusal);
}

TPrinter::TPrinter() = default;

TPrinter::~TPrinter()
{
    if (job_) {
        // An exception must not leave a destructor, so a failed send ends here without a report.
        try {
            EndDoc();
        } catch (const std::exception&) {
        }
    }
}

const TPrinterDevice& TPrinter::Device()
{
    // This look-up blocks the caller and is not bound by PrintServerWait; Open does the same work
    // without blocking.
    if (!device_) {
        device_ = LookUp(current_);
        ++opening_; // an answer still on its way is older than this one
    }
    // The default that was found is pinned as the choice, so a later change of the system's
    // default does not move this printer.
    if (!current_)
        current_ = TPrinterSettings{device_->name, device_->layout.pageSize(), device_->layout.orientation()};
    return *device_;
}

void TPrinter::Open(QObject* context, std::function<void(const Failure&)> done)
{
    if (device_) {
        // Queued so that done runs after Open has returned, as it does after a look-up.
        QMetaObject::invokeMethod(
            context, [done] { done(Failure()); }, Qt::QueuedConnection);
        return;
    }
    // An answer for settings that changed meanwhile is dropped.
    const int ticket = ++opening_;
    // The settings are copied for the worker, which touches no member. The callback uses this on
    // context's thread, so the printer must live as long as context.
    AskPrintServer<TPrinterDevice>(
        context, [settings = current_] { return LookUp(settings); },
        [this, ticket, done = std::move(done)](std::optional<TPrinterDevice> device, const Failure& failure) {
            // If Open takes ticket 1 and SetSettings then raises opening_ to 2, the answer for 1
            // is not stored.
            if (device && ticket == opening_ && !device_)
                device_ = std::move(device);
            if (device_ && !current_)
                current_ = TPrinterSettings{device_->name, device_->layout.pageSize(), device_->layout.orientation()};
            done(failure);
        });
}

QString TPrinter::PrinterName() { return Device().name; }

int TPrinter::PixelsPerInchX() { return Device().resolution; }

int TPrinter::PixelsPerInchY() { return Device().resolution; }

int TPrinter::PageWidth() { return Device().pageWidth; }

int TPrinter::PageHeight() { return Device().pageHeight; }

TPrinterSettings TPrinter::Settings()
{
    const TPrinterDevice& device = Device();
    return TPrinterSettings{device.name, device.layout.pageSize(), device.layout.orientation()};
}

void TPrinter::SetSettings(const TPrinterSettings& settings)
{
    if (job_)
        throw Exception(kInProgress);
    current_ = settings;
    device_.reset();
    ++opening_;
}

void TPrinter::BeginDoc()
{
    if (job_)
        throw Exception(kInProgress);
    // Device may throw; job_ is then still empty and no job is open.
    job_ = std::make_shared<TPrintDocument>(Device());
}

QPainter& TPrinter::Canvas()
{
    if (!job_)
        throw Exception(kNotPrinting);
    return job_->Canvas();
}

void TPrinter::EndDoc()
{
    if (!job_)
        throw Exception(kNotPrinting);
    // job_ is emptied first, so the printer is free for a new job even when Send throws.
    const std::shared_ptr<TPrintDocument> job = std::move(job_);
    job->Send();
}

void TPrinter::Abort()
{
    if (!job_)
        return;
    const std::shared_ptr<TPrintDocument> job = std::move(job_);
    job->Drop();
}

} // namespace platform
