#include "platform/printer/CupsPrinters.h"

#include "platform/ErrorReport.h"

#include <cups/cups.h>

#include <vector>

namespace platform::cups {

void CheckEnumeration()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const ipp_status_t status = cupsLastError();
    cupsFreeDests(count, dests);
    if (count > 0 || status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND)
        return;
    const char* text = cupsLastErrorString();
    if (status == 0 || text == nullptr || *text == '\0')
        throw Exception(QStringLiteral("A Win32 API function failed"));
    throw Exception(QStringLiteral("Win32 Error.  Code: %1.\n%2").arg(int(status)).arg(QString::fromUtf8(text)));
}

bool DefaultResolution(const QString& printer, int& dpiX, int& dpiY)
{
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    bool found = false;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            ipp_res_t units = IPP_RES_PER_INCH;
            int y = 0;
            const int x = ippGetResolution(attr, 0, &y, &units);
            if (x > 0 && y > 0) {
                dpiX = units == IPP_RES_PER_CM ? int(x * 2.54 + 0.5) : x;
                dpiY = units == IPP_RES_PER_CM ? int(y * 2.54 + 0.5) : y;
                found = true;
            }
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return found;
}

int SubmitPdf(const QString& printer, const QString& fileName, const QString& title, const QStringList& options)
{
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const QString& option : options)
        count = cupsParseOptions(option.toUtf8().constData(), count, &cupsOptions);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), fileName.toUtf8().constData(),
                                   title.toUtf8().constData(), count, cupsOptions);
    cupsFreeOptions(count, cupsOptions);
    return job;
}

QString LastErrorText()
{
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace platform::cups
