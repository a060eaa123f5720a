#include "platform/printer/CupsPrinters.h"

#include "platform/errors/ErrorReport.h"

#include <cups/cups.h>

#include <cmath>
#include <dlfcn.h>

namespace platform::cups {

namespace {

// The print system's client library, loaded at the first print or printer setup: a start
// that never prints does not pay for it and the many libraries it brings.
struct Library {
    decltype(&cupsGetDests2) getDests2 = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    decltype(&cupsLastError) lastError = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsCopyDestInfo) copyDestInfo = nullptr;
    decltype(&cupsFindDestDefault) findDestDefault = nullptr;
    decltype(&cupsFreeDestInfo) freeDestInfo = nullptr;
    decltype(&ippGetResolution) getResolution = nullptr;
    decltype(&cupsParseOptions) parseOptions = nullptr;
    decltype(&cupsPrintFile2) printFile2 = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    QString loadError;

    Library()
    {
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        const bool all = handle && Resolve(handle, getDests2, "cupsGetDests2") &&
                         Resolve(handle, freeDests, "cupsFreeDests") && Resolve(handle, lastError, "cupsLastError") &&
                         Resolve(handle, lastErrorString, "cupsLastErrorString") &&
                         Resolve(handle, getNamedDest, "cupsGetNamedDest") &&
                         Resolve(handle, copyDestInfo, "cupsCopyDestInfo") &&
                         Resolve(handle, findDestDefault, "cupsFindDestDefault") &&
                         Resolve(handle, freeDestInfo, "cupsFreeDestInfo") &&
                         Resolve(handle, getResolution, "ippGetResolution") &&
                         Resolve(handle, parseOptions, "cupsParseOptions") &&
                         Resolve(handle, printFile2, "cupsPrintFile2") &&
                         Resolve(handle, freeOptions, "cupsFreeOptions");
        if (!all) {
            loadError = QString::fromLocal8Bit(::dlerror());
            getDests2 = nullptr;
        }
    }
    bool Loaded() const { return getDests2 != nullptr; }

private:
    template <class Function>
    static bool Resolve(void* handle, Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
        return function != nullptr;
    }
};

const Library& Cups()
{
    static const Library library;
    return library;
}

} // namespace

void CheckEnumeration()
{
    const Library& cups = Cups();
    if (!cups.Loaded())
        throw Exception(QStringLiteral("A Win32 API function failed"));
    cups_dest_t* dests = nullptr;
    const int count = cups.getDests2(CUPS_HTTP_DEFAULT, &dests);
    const ipp_status_t status = cups.lastError();
    cups.freeDests(count, dests);
    if (count > 0 || status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND)
        return;
    const char* text = cups.lastErrorString();
    if (status == 0 || text == nullptr || *text == '\0')
        throw Exception(QStringLiteral("A Win32 API function failed"));
    throw Exception(QStringLiteral("Win32 Error.  Code: %1.\n%2").arg(int(status)).arg(QString::fromUtf8(text)));
}

bool DefaultResolution(const QString& printer, int& dpiX, int& dpiY)
{
    const Library& cups = Cups();
    if (!cups.Loaded())
        return false;
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cups.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    bool found = false;
    if (cups_dinfo_t* info = cups.copyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* attr = cups.findDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            ipp_res_t units = IPP_RES_PER_INCH;
            int y = 0;
            const int x = cups.getResolution(attr, 0, &y, &units);
            if (x > 0 && y > 0) {
                dpiX = units == IPP_RES_PER_CM ? int(std::lround(x * 2.54)) : x;
                dpiY = units == IPP_RES_PER_CM ? int(std::lround(y * 2.54)) : y;
                found = true;
            }
        }
        cups.freeDestInfo(info);
    }
    cups.freeDests(1, dest);
    return found;
}

int SubmitPdf(const QString& printer, const QString& fileName, const QString& title, const QStringList& options)
{
    const Library& cups = Cups();
    if (!cups.Loaded())
        return 0;
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const QString& option : options)
        count = cups.parseOptions(option.toUtf8().constData(), count, &cupsOptions);
    const int job = cups.printFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), fileName.toUtf8().constData(),
                                    title.toUtf8().constData(), count, cupsOptions);
    cups.freeOptions(count, cupsOptions);
    return job;
}

QString LastErrorText()
{
    const Library& cups = Cups();
    return cups.Loaded() ? QString::fromUtf8(cups.lastErrorString()) : cups.loadError;
}

} // namespace platform::cups
