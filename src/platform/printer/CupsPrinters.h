#pragma once

// The few things of the CUPS client library that Qt's print support does not give.

#include <QString>
#include <QStringList>

namespace platform::cups {

// Throws the report for a failed enumeration of printers when the last request to the print
// server failed for another reason than having no printer; does nothing otherwise.
void CheckEnumeration();

// The resolution the printer renders at by default, in dots per inch along the width and the
// height; false when the server does not say.
bool DefaultResolution(const QString& printer, int& dpiX, int& dpiY);

// Sends a PDF file to the printer as one job with the given name and options
// ("media=A4", "landscape"...). Returns the job's id, 0 when the server refused it.
int SubmitPdf(const QString& printer, const QString& fileName, const QString& title, const QStringList& options);

// The server's text for its last failure.
QString LastErrorText();

} // namespace platform::cups
