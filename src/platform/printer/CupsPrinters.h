#pragma once

// The few things of the CUPS client library that Qt's print support does not give.

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace platform::cups {

// Throws the report for a failed enumeration of printers when the last request to the print
// server failed for another reason than having no printer; does nothing otherwise.
void CheckEnumeration();

// The resolution the printer renders at by default, in dots per inch along the width and the
// height; false when the server does not say.
bool DefaultResolution(const QString& printer, int& dpiX, int& dpiY);

// Sends a PDF file to the printer as one job with the given name and options
// ("media=A4", "landscape"...), over a connection of its own on which the server has wait to
// answer each request. Returns the job's id, 0 when the server refused it or did not answer
// (then *silent is set). A set cancel ends the connection attempt.
int SubmitPdf(const QString& printer, const QString& fileName, const QString& title, const QStringList& options,
    std::chrono::milliseconds wait, const std::atomic<bool>* cancel, bool* silent);

// The print server this thread talks to (a host name or a socket's path).
QString ServerName();
// Makes this thread talk to the named print server: work handed to another thread asks the
// server of the thread that handed it.
void UseServer(const QString& server);

// The server's text for its last failure.
QString LastErrorText();

} // namespace platform::cups
