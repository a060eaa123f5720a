/*
 * Loads the CUPS client library at run time and makes through it the printer requests that Qt does
 * not cover. The public functions fetch one shared table of function pointers and test that it is
 * loaded before they call through it. CUPS keeps the chosen server and the last error per thread,
 * so UseServer, SubmitPdf and LastErrorText for one job belong on one thread, in that order. What
 * CUPS allocates is released in the function that asked for it.
 */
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
    // decltype takes each signature from the CUPS headers without referring to the symbol, so
    // these pointers create no link-time need of the library. getDests2 also stands for the whole
    // table: after construction it is non-null only when the other pointers are set too.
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
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsServer) server = nullptr;
    decltype(&cupsSetServer) setServer = nullptr;
    decltype(&ippPort) port = nullptr;
    decltype(&cupsEncryption) encryption = nullptr;
    decltype(&httpConnect2) connect2 = nullptr;
    decltype(&httpSetTimeout) setTimeout = nullptr;
    decltype(&httpClose) close = nullptr;
    decltype(&httpAssembleURIf) assembleUri = nullptr;
    decltype(&ippNewRequest) newRequest = nullptr;
    decltype(&ippAddString) addString = nullptr;
    decltype(&cupsUser) user = nullptr;
    decltype(&cupsEncodeOptions2) encodeOptions = nullptr;
    decltype(&cupsDoFileRequest) doFileRequest = nullptr;
    decltype(&ippFindAttribute) findAttribute = nullptr;
    decltype(&ippGetInteger) getInteger = nullptr;
    decltype(&ippDelete) deleteIpp = nullptr;
    QString loadError;

    Library()
    {
        // RTLD_NOW makes unmet symbols fail here rather than at a later call. The handle is not
        // closed, because the pointers hold only while the library stays loaded.
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        const bool all = handle && Resolve(handle, getDests2, "cupsGetDests2") && Resolve(handle, freeDests, "cupsFreeDests") && Resolve(handle, lastError, "cupsLastError") && Resolve(handle, lastErrorString, "cupsLastErrorString") && Resolve(handle, getNamedDest, "cupsGetNamedDest") && Resolve(handle, copyDestInfo, "cupsCopyDestInfo") && Resolve(handle, findDestDefault, "cupsFindDestDefault") && Resolve(handle, freeDestInfo, "cupsFreeDestInfo") && Resolve(handle, getResolution, "ippGetResolution") && Resolve(handle, parseOptions, "cupsParseOptions") && Resolve(handle, freeOptions, "cupsFreeOptions") && Resolve(handle, server, "cupsServer") && Resolve(handle, setServer, "cupsSetServer") && Resolve(handle, port, "ippPort") && Resolve(handle, encryption, "cupsEncryption") && Resolve(handle, connect2, "httpConnect2") && Resolve(handle, setTimeout, "httpSetTimeout") && Resolve(handle, close, "httpClose") && Resolve(handle, assembleUri, "httpAssembleURIf") && Resolve(handle, newRequest, "ippNewRequest") && Resolve(handle, addString, "ippAddString") && Resolve(handle, user, "cupsUser") && Resolve(handle, encodeOptions, "cupsEncodeOptions2") && Resolve(handle, doFileRequest, "cupsDoFileRequest") && Resolve(handle, findAttribute, "ippFindAttribute") && Resolve(handle, getInteger, "ippGetInteger") && Resolve(handle, deleteIpp, "ippDelete");
        if (!all) {
            // The chain above stopped at the first failure, so dlerror still describes that one.
            // Clearing getDests2 makes Loaded false even when only a later symbol was missing.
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
    // Built once for all threads: C++ makes the others wait while a static local is being
    // initialised. A failed load is therefore not tried again in this process.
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
    // Success codes run from 0 to IPP_STATUS_OK_EVENTS_COMPLETE (7) and errors lie above them.
    // Not-found is what CUPS reports when there are no printers, so it passes as an empty list.
    if (count > 0 || status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND)
        return;
    const char* text = cups.lastErrorString();
    if (status == 0 || text == nullptr || *text == '\0')
        throw Exception(QStringLiteral("A Win32 API function failed"));
    // The code is shown in decimal: service unavailable, 0x0502 in IPP, reads "Code: 1282." with
    // the server's text on the next line.
    throw Exception(QStringLiteral("Win32 Error.  Code: %1.\n%2").arg(int(status)).arg(QString::fromUtf8(text)));
}

// dpiX and dpiY are written only together, and only when both values are positive; on false they
// keep what the caller had in them.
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
                // The server may state dots per centimetre; an inch is 2.54 cm, so 118 becomes
                // 299.72 and rounds to 300.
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

namespace {

// The connection's wait ran out: give up the request rather than wait again.
int GiveUp(http_t* /*http*/, void* silent)
{
    *static_cast<bool*>(silent) = true;
    // To CUPS, 0 from a timeout callback ends the request, while 1 would start another wait.
    return 0;
}

} // namespace

int SubmitPdf(const QString& printer, const QString& fileName, const QString& title, const QStringList& options,
    std::chrono::milliseconds wait, const std::atomic<bool>* cancel, bool* silent)
{
    *silent = false;
    const Library& cups = Cups();
    if (!cups.Loaded())
        return 0;
    int stop = cancel && cancel->load() ? 1 : 0;
    http_t* http = cups.connect2(cups.server(), cups.port(), nullptr, AF_UNSPEC, cups.encryption(), 1,
        int(wait.count()), &stop);
    if (!http)
        return 0;
    // The limit is in seconds here, so 15000 ms becomes 15.0. GiveUp gets silent as its user data,
    // so the flag must stay valid until the connection is closed.
    cups.setTimeout(http, double(wait.count()) / 1000.0, &GiveUp, silent);
    // One Print-Job request on this connection: the client library's own print calls look the
    // printer up again on a connection of their own, which has no such bound.
    const QByteArray name = printer.toUtf8();
    char uri[1024];
    cups.assembleUri(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", cups.port(), "/printers/%s",
        name.constData());
    ipp_t* request = cups.newRequest(IPP_OP_PRINT_JOB);
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.user());
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.toUtf8().constData());
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    // Each call extends the same array and returns its new length: "media=A4" gives 1, then
    // "landscape", which without a value counts as true, gives 2.
    for (const QString& option : options)
        count = cups.parseOptions(option.toUtf8().constData(), count, &cupsOptions);
    cups.encodeOptions(request, count, cupsOptions, IPP_TAG_JOB);
    cups.freeOptions(count, cupsOptions);
    const QByteArray resource = "/printers/" + name;
    int job = 0;
    // The request is freed by the call; the response is ours.
    if (ipp_t* response = cups.doFileRequest(http, request, resource.constData(), fileName.toUtf8().constData())) {
        // Codes 0 to 2 mean that the job was accepted, the last two with some attributes ignored,
        // substituted or in conflict. With a higher code job stays 0, the caller's sign of
        // failure.
        if (cups.lastError() <= IPP_STATUS_OK_CONFLICTING) {
            if (ipp_attribute_t* id = cups.findAttribute(response, "job-id", IPP_TAG_INTEGER))
                job = cups.getInteger(id, 0);
        }
        cups.deleteIpp(response);
    }
    cups.close(http);
    return job;
}

void UseServer(const QString& server)
{
    const Library& cups = Cups();
    // A null name returns this thread to the default server of CUPS.
    if (cups.Loaded())
        cups.setServer(server.isEmpty() ? nullptr : server.toUtf8().constData());
}

QString ServerName()
{
    const Library& cups = Cups();
    return cups.Loaded() ? QString::fromUtf8(cups.server()) : QString();
}

QString LastErrorText()
{
    const Library& cups = Cups();
    return cups.Loaded() ? QString::fromUtf8(cups.lastErrorString()) : cups.loadError;
}

} // namespace platform::cups
