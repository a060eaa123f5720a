#include "decoder/Serve.h"

#include "confine/Confine.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/PixelBuffer.h"
#include "protocol/Transport.h"

#include <QByteArray>
#include <QImage>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace decoder {

namespace {

using protocol::Status;


// Room in the address space beyond the picture: the program's own mappings are the base, and
// this covers the stacks and heaps of the decoding threads.
std::uint64_t Allowance()
{
    return (std::uint64_t{256} << 20) + std::uint64_t{std::max(1u, std::thread::hardware_concurrency())} * (16u << 20);
}

struct Answer {
    Status status = Status::Ok;
    int rows = 0;
    std::string message;
};

bool SendDone(int socket, const Answer& answer)
{
    protocol::Done done;
    done.status = answer.status;
    done.rows = answer.rows;
    std::memcpy(done.message, answer.message.data(), std::min(answer.message.size(), sizeof done.message - 1));
    return protocol::Send(socket, &done, sizeof done);
}

// Reads the whole file, or nothing when it holds more than limit bytes or cannot be read.
bool ReadFile(int fd, std::uint64_t limit, QByteArray* bytes)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > limit)
        return false;
    try {
        bytes->resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        for (;;) {
            if (done == bytes->size()) {
                if (static_cast<std::uint64_t>(done) >= limit)
                    return false;
                bytes->resize(done + std::min<qsizetype>(1 << 20, qsizetype(limit) - done));
            }
            const ssize_t got = ::read(fd, bytes->data() + done, static_cast<std::size_t>(bytes->size() - done));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            done += got;
        }
        bytes->resize(done);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The pixels' memfd, mapped for writing until the decode ends.
struct Canvas {
    unsigned char* pixels = nullptr;
    std::size_t length = 0;

    ~Canvas()
    {
        if (pixels)
            ::munmap(pixels, length);
    }
    // Sends the header with the memfd; false when it cannot be made.
    bool Open(int socket, const protocol::Header& header)
    {
        length = static_cast<std::size_t>(header.stride) * static_cast<std::size_t>(header.height);
        const int fd = ::memfd_create("glimora-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return false;
        void* mapped = ::ftruncate(fd, static_cast<off_t>(length)) == 0
            ? ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
        const bool sent = mapped != MAP_FAILED && protocol::Send(socket, &header, sizeof header, fd);
        ::close(fd);
        if (mapped != MAP_FAILED)
            pixels = static_cast<unsigned char*>(mapped);
        return sent;
    }
    // The seal the viewer adds at the end fails while a writable mapping remains.
    void Close()
    {
        if (pixels)
            ::munmap(pixels, length);
        pixels = nullptr;
    }
};

struct Watch {
    int socket;
    int streamRows;
    std::atomic<int> rows{0};
    std::atomic<bool> cancel{false};
    int sent = 0;
    bool lost = false;
};

// On the decoding thread at each step of libjpeg: reports rows, and takes a cancel.
void Progressed(void* context)
{
    auto* watch = static_cast<Watch*>(context);
    const int rows = watch->rows.load(std::memory_order_relaxed);
    if (rows - watch->sent >= std::max(16, watch->streamRows / 64) && !watch->lost) {
        protocol::Progress progress;
        progress.rows = rows;
        watch->lost = !protocol::Send(watch->socket, &progress, sizeof progress);
        watch->sent = rows;
    }
    protocol::Cancel message;
    std::size_t size = 0;
    int fd = -1;
    const auto got = protocol::Receive(watch->socket, &message, sizeof message, &size, &fd, false);
    if (fd >= 0)
        ::close(fd);
    if (got == protocol::Received::Message || got == protocol::Received::Closed || got == protocol::Received::Broken
        || watch->lost)
        watch->cancel.store(true); // a cancel, or anything else: the viewer wants no more
}

Answer Refused(Status status, std::string message = {}) { return {status, 0, std::move(message)}; }

Answer DecodeJpeg(int socket, const QByteArray& bytes, const protocol::Request& request)
{
    namespace jpeg = platform::jpeg;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    jpeg::Header header;
    if (const int code = jpeg::ReadHeader(data, size, &header); code != jpeg::kOk)
        return Refused(Status::Failed, "JPEG error #" + std::to_string(code));
    const bool swaps = jpeg::SwapsSides(header.orientation);
    const int needStreamWidth = swaps ? request.needHeight : request.needWidth;
    const int needStreamHeight = swaps ? request.needWidth : request.needHeight;
    const int scale = needStreamWidth > 0 || needStreamHeight > 0
        ? jpeg::ScaleFor(header.width, header.height, needStreamWidth, needStreamHeight)
        : jpeg::kFullScale;
    const int width = jpeg::ScaledSide(header.width, scale);
    const int height = jpeg::ScaledSide(header.height, scale);

    protocol::Header sizes;
    sizes.width = swaps ? height : width;
    sizes.height = swaps ? width : height;
    sizes.stride = static_cast<std::uint64_t>(sizes.width) * 4;
    sizes.naturalWidth = swaps ? header.height : header.width;
    sizes.naturalHeight = swaps ? header.width : header.height;
    sizes.orientation = header.orientation;
    const std::uint64_t pixelBytes = sizes.stride * static_cast<std::uint64_t>(sizes.height);
    if (!platform::FitsPictureMemory(pixelBytes, size, request.budget))
        return Refused(Status::OutOfMemory);
    Canvas canvas;
    if (!canvas.Open(socket, sizes))
        return Refused(Status::OutOfMemory);

    Watch watch{socket, height};
    jpeg::Target target;
    target.pixels = canvas.pixels;
    target.stride = sizes.stride;
    target.scale = scale;
    target.width = width;
    target.height = height;
    target.orientation = header.orientation;
    target.memoryLimit = std::max<std::uint64_t>(1, request.budget - pixelBytes - size);
    target.rowsDone = &watch.rows;
    target.cancel = &watch.cancel;
    target.progressed = Progressed;
    target.context = &watch;
    const int code = jpeg::DecodeRows(data, size, &target);
    canvas.Close();
    const int rows = watch.rows.load();
    switch (code) {
    case jpeg::kOk: return {Status::Ok, height, {}};
    case jpeg::kCancelled: return {Status::Cancelled, rows, {}};
    case jpeg::kOutOfMemory:
    case JERR_OUT_OF_MEMORY: return {Status::OutOfMemory, rows, {}};
    default: return {Status::Failed, rows, "JPEG error #" + std::to_string(code)};
    }
}

Answer DecodeBitmap(int socket, const QByteArray& bytes, const protocol::Request& request)
{
    QImage image;
    try {
        // The pixel buffers keep the memory rule from this limit: inside the confinement the
        // system's own figures cannot be read.
        const std::uint64_t room = request.budget - std::min<std::uint64_t>(request.budget, bytes.size());
        ::setenv("GLIMORA_MEMORY_LIMIT", std::to_string(room).c_str(), 1);
        image = platform::DecodeBitmap(bytes);
    } catch (const std::bad_alloc&) {
        return Refused(Status::OutOfMemory);
    } catch (const platform::Exception& error) {
        return Refused(error.Kind() == platform::ErrorKind::OutOfMemory ? Status::OutOfMemory : Status::Failed,
            error.what());
    }
    if (image.isNull())
        return Refused(Status::Failed, "Bitmap image is not valid");
    protocol::Header sizes;
    sizes.format = image.hasAlphaChannel() ? protocol::PixelFormat::Argb32 : protocol::PixelFormat::Rgb32;
    sizes.width = sizes.naturalWidth = image.width();
    sizes.height = sizes.naturalHeight = image.height();
    sizes.stride = static_cast<std::uint64_t>(image.width()) * 4;
    Canvas canvas;
    if (!canvas.Open(socket, sizes))
        return Refused(Status::OutOfMemory);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(canvas.pixels + y * sizes.stride, image.constScanLine(y), sizes.stride);
    canvas.Close();
    return {Status::Ok, image.height(), {}};
}

} // namespace

int Serve(int socket, std::uint32_t layers)
{
    protocol::Hello hello;
    hello.layers = layers;
    if (!protocol::Send(socket, &hello, sizeof hello))
        return 2;
    protocol::Request request;
    std::size_t size = 0;
    int fd = -1;
    if (protocol::Receive(socket, &request, sizeof request, &size, &fd, true) != protocol::Received::Message
        || size != sizeof request || fd < 0 || request.head.magic != protocol::kMagic
        || request.head.version != protocol::kVersion || request.head.kind != protocol::Kind::Request)
        return 2;

    // Bounded before the first byte of the picture is read.
    // The sanitizers reserve far more address space than any limit would allow.
    if ((layers & protocol::kLimits) && !confine::kSanitized)
        confine::LimitAddressSpace(request.budget + Allowance());
    QByteArray bytes;
    const bool read = ReadFile(fd, request.budget, &bytes);
    ::close(fd);
    Answer answer;
    if (!read)
        answer = Refused(Status::OutOfMemory);
    else if (bytes.isEmpty())
        answer = Refused(Status::Failed, "The file is empty");
    else if (request.format == protocol::Format::Bitmap)
        answer = DecodeBitmap(socket, bytes, request);
    else
        answer = DecodeJpeg(socket, bytes, request);
    return SendDone(socket, answer) ? 0 : 2;
}

} // namespace decoder
