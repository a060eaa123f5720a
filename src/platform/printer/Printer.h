#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QPrinter;

namespace platform {

// The printer and the settings it prints with, as the printer setup chooses them.
struct TPrinterSettings {
    QString printerName;
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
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

    // Queries on the current printer. The first opens it; they throw "There is no default
    // printer currently selected" or "Printer selected is not valid" when it cannot be had.
    QString PrinterName();
    int PixelsPerInchX(); // dots per inch along the width
    int PixelsPerInchY(); // along the height
    // The printable area in printer pixels; the canvas's origin is its top-left corner.
    int PageWidth();
    int PageHeight();
    TPrinterSettings Settings();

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

private:
    struct Job;
    QPrinter& Handle();

    std::optional<TPrinterSettings> current_;
    std::unique_ptr<QPrinter> handle_;
    std::unique_ptr<Job> job_;
};

} // namespace platform
