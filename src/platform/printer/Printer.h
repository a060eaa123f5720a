#pragma once

#include "platform/errors/ErrorReport.h"

#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QPainter;
class QThreadPool;

namespace platform {

// The printer and the settings it prints with, as the printer setup chooses them.
struct TPrinterSettings {
    QString printerName;
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// What the print server tells of the current printer: what the queries answer and a job needs.
struct TPrinterDevice {
    QString name;
    int resolution = 0; // dots per inch along both axes: a job is rendered at one resolution
    int pageWidth = 0; // the printable area in printer pixels
    int pageHeight = 0;
    QPageLayout layout;
};

// How long the print server may take to answer one request before the print fails; the
// environment variable GLIMORA_PRINT_SERVER_WAIT_MS sets it (for tests).
std::chrono::milliseconds PrintServerWait();
// The message of a print that the print server did not answer within PrintServerWait.
QString ServerSilentText();

// Threads for a print's work off the user-interface thread. A print server that never answers
// keeps its thread for good, so they are apart from every other pool, and the pool lives to the
// end of the process: its destructor would wait for them.
QThreadPool& PrintThreads();

// Runs ask on PrintThreads, talking to this thread's print server, and hands its answer to done
// on context's thread: no answer and the failure when ask threw, or at the latest after
// PrintServerWait with ServerSilentText. Nothing is called once context is gone.
void AskPrintServer(QObject* context, std::function<void()> ask, std::function<void(const Failure&)> done);

template <class Answer>
void AskPrintServer(QObject* context, std::function<Answer()> ask,
    std::function<void(std::optional<Answer>, const Failure&)> done)
{
    // Written by ask's thread before its answer is queued; read only when that answer came.
    auto answer = std::make_shared<std::optional<Answer>>();
    AskPrintServer(
        context, [answer, ask = std::move(ask)] { *answer = ask(); },
        [answer, done = std::move(done)](const Failure& failure) {
            done(failure ? std::nullopt : std::move(*answer), failure);
        });
}

// What the printer setup offers: the printers the print server knows, each with its paper.
struct TPrinterCatalogue {
    struct Entry {
        QString name;
        QList<QPageSize> pageSizes; // those the printer supports
        QPageSize defaultPageSize;
    };
    QList<Entry> printers;

    const Entry* Find(const QString& name) const;
};

// Asks the print server for the catalogue as AskPrintServer does.
void LookUpCatalogue(QObject* context, std::function<void(std::optional<TPrinterCatalogue>, const Failure&)> done);

// One job's page, drawn into a PDF file of its own that goes to the print server only when it
// is sent, so a dropped job leaves nothing behind. Drawing and sending may run on any one thread
// at a time.
class TPrintDocument {
public:
    explicit TPrintDocument(const TPrinterDevice& device);
    ~TPrintDocument();
    TPrintDocument(const TPrintDocument&) = delete;
    TPrintDocument& operator=(const TPrintDocument&) = delete;

    // The page's canvas, opened on the calling thread at the first call.
    QPainter& Canvas();
    // Ends the page and the job and sends it to the printer; throws the server's refusal, or
    // ServerSilentText when it does not answer in time. A set cancel stops the wait.
    void Send(const std::atomic<bool>* cancel = nullptr);
    // Ends the page; nothing goes out.
    void Drop();

private:
    struct Output;
    std::unique_ptr<Output> output_;
};

// The application's printer over the system's print server. Its current printer is the
// system's default until a printer setup chooses another for the rest of the run; nothing of
// the choice is written anywhere.
class TPrinter {
public:
    TPrinter();
    ~TPrinter(); // a job still open is ended and its page sent
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Queries on the current printer. The first opens it on this thread; they throw "There is no
    // default printer currently selected" or "Printer selected is not valid" when it cannot be had.
    QString PrinterName();
    int PixelsPerInchX(); // dots per inch along the width
    int PixelsPerInchY(); // along the height
    // The printable area in printer pixels; the canvas's origin is its top-left corner.
    int PageWidth();
    int PageHeight();
    TPrinterSettings Settings();

    // Opens the current printer off this thread, unless it is open: done is called on context's
    // thread with the failure (none when the printer is open), at the latest after
    // PrintServerWait with ServerSilentText. The queries then answer at once.
    void Open(QObject* context, std::function<void(const Failure&)> done);
    bool IsOpen() const { return device_.has_value(); }

    // Makes a choice current; the next query opens it. "Printing in progress" while a job is open.
    void SetSettings(const TPrinterSettings& settings);

    bool Printing() const { return job_ != nullptr; }
    // Starts one job with an empty document name and opens its first page.
    void BeginDoc();
    QPainter& Canvas(); // draws on the job's page
    // Ends the page and the job, which then goes to the printer.
    void EndDoc();
    // Drops the open job: nothing of it goes to the printer.
    void Abort();
    // The open job's page, for drawing and sending it on another thread; the job stays open
    // (Printing) until Release.
    std::shared_ptr<TPrintDocument> Document() const { return job_; }
    void Release() { job_.reset(); }

private:
    const TPrinterDevice& Device();

    std::optional<TPrinterSettings> current_;
    std::optional<TPrinterDevice> device_;
    std::shared_ptr<TPrintDocument> job_;
    int opening_ = 0; // look-ups started, so that a late answer to an older one is dropped
};

} // namespace platform
