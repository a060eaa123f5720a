#include "decoder/Serve.h"

#include "decoder/Adapter.h"
#include "decoder/Facts.h"
#include "protocol/Sniff.h"

#include "confine/Confine.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/ColourProfile.h"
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

// Memory of its own for pixels written apart from the memfd: huge pages where the system gives
// them, every page faulted in at once rather than one by one as the rows come.
struct Scratch {
    unsigned char* pixels = nullptr;
    std::size_t length = 0;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (pixels)
            ::munmap(pixels, length);
    }
    unsigned char* data() { return pixels; }
    // Keeps what it has when it has as many.
    bool Make(std::size_t bytes)
    {
        if (pixels && length == bytes)
            return true;
        if (pixels)
            ::munmap(pixels, length);
        pixels = nullptr;
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        ::madvise(mapped, bytes, MADV_HUGEPAGE);
        ::madvise(mapped, bytes, MADV_POPULATE_WRITE);
        pixels = static_cast<unsigned char*>(mapped);
        length = bytes;
        return true;
    }
};

// The whole file mapped, for as long as the process lives: only the pages a decoder reads are
// read (a RAW file's preview, not its raw data), and nothing is copied. False when it cannot be
// mapped or holds more than limit bytes; a file that shrinks meanwhile ends the decoder (SIGBUS),
// which the viewer reports as any crash.
// whole: the decoder reads every byte, which is then read ahead.
bool MapFile(int fd, std::uint64_t limit, bool whole, QByteArray* bytes)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0
        || static_cast<std::uint64_t>(info.st_size) > limit)
        return false;
    const auto length = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    if (whole)
        ::madvise(mapped, length, MADV_WILLNEED);
    *bytes = QByteArray::fromRawData(static_cast<const char*>(mapped), static_cast<qsizetype>(length));
    return true;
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
    // Sends the header (or the message given) with the memfd; false when it cannot be made.
    bool Open(int socket, const protocol::Header& header, const void* message = nullptr, std::size_t size = 0)
    {
        length = static_cast<std::size_t>(header.stride) * static_cast<std::size_t>(header.height);
        const int fd = ::memfd_create("glimora-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return false;
        // Faulted in at once: the rows are written from top to bottom anyway.
        void* mapped = ::ftruncate(fd, static_cast<off_t>(length)) == 0
            ? ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
            : MAP_FAILED;
        const bool sent = mapped != MAP_FAILED
            && (message ? protocol::Send(socket, message, size, fd) : protocol::Send(socket, &header, sizeof header, fd));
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

// orientation: the one to apply in place of the stream's own EXIF orientation (0: its own); size
// counts against the budget as the file's bytes.
Answer DecodeJpeg(int socket, const unsigned char* data, std::size_t size, const protocol::Request& request,
    int orientation = 0)
{
    namespace jpeg = platform::jpeg;
    jpeg::Header header;
    if (const int code = jpeg::ReadHeader(data, size, &header); code != jpeg::kOk)
        return Refused(Status::Failed, "JPEG error #" + std::to_string(code));
    if (orientation >= 1 && orientation <= 8)
        header.orientation = orientation;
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


// The upright place of stored pixel (x, y) of a width x height picture under EXIF orientation.
inline void Upright(int orientation, int x, int y, int width, int height, int* ux, int* uy)
{
    switch (orientation) {
    case 2:
        *ux = width - 1 - x;
        *uy = y;
        break;
    case 3:
        *ux = width - 1 - x;
        *uy = height - 1 - y;
        break;
    case 4:
        *ux = x;
        *uy = height - 1 - y;
        break;
    case 5:
        *ux = y;
        *uy = x;
        break;
    case 6:
        *ux = height - 1 - y;
        *uy = x;
        break;
    case 7:
        *ux = height - 1 - y;
        *uy = width - 1 - x;
        break;
    case 8:
        *ux = y;
        *uy = width - 1 - x;
        break;
    default:
        *ux = x;
        *uy = y;
        break;
    }
}

// Plain CMYK (0 = no ink) to B, G, R, 0xFF, in place: for a CMYK picture without a usable profile.
void NaiveCmyk(unsigned char* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const int c = pixels[0], m = pixels[1], y = pixels[2], k = 255 - pixels[3];
        pixels[0] = static_cast<unsigned char>((255 - y) * k / 255);
        pixels[1] = static_cast<unsigned char>((255 - m) * k / 255);
        pixels[2] = static_cast<unsigned char>((255 - c) * k / 255);
        pixels[3] = 0xFF;
    }
}

// The reduction of a picture of width x height (as stored) whose upright pixels must cover
// needWidth x needHeight (0 x 0: all): the largest whole factor that still covers them.
int ReductionFor(int width, int height, bool swaps, int needWidth, int needHeight)
{
    if (needWidth <= 0 && needHeight <= 0)
        return 1;
    const int uprightWidth = swaps ? height : width;
    const int uprightHeight = swaps ? width : height;
    int k = 1;
    while (k < 64 && (uprightWidth + k) / (k + 1) >= needWidth && (uprightHeight + k) / (k + 1) >= needHeight)
        ++k;
    return k;
}

// A band of count rows (at most k) of pixels (width wide, 4 bytes each) averaged k x k into one
// row of out, colour weighted by alpha so transparent pixels lend no colour; sums runs along
// the source rows, so the band is read in order.
void ReduceBand(const unsigned char* rows, int width, int count, int k, bool alpha, unsigned char* out)
{
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const int outWidth = (width + k - 1) / k;
    // Sums of B, G, R (weighted by A when there is alpha), A and the pixels, a cell each.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * 5, 0);
    for (int y = 0; y < count; ++y) {
        const unsigned char* p = rows + static_cast<std::size_t>(y) * stride;
        std::uint32_t* cell = sums.data();
        for (int x = 0; x < width; cell += 5) {
            const int x0 = x;
            const int end = std::min(width, x + k);
            std::uint32_t b = 0, g = 0, r = 0, a = 0;
            if (alpha) {
                for (; x < end; ++x, p += 4) {
                    b += std::uint32_t{p[0]} * p[3];
                    g += std::uint32_t{p[1]} * p[3];
                    r += std::uint32_t{p[2]} * p[3];
                    a += p[3];
                }
            } else {
                for (; x < end; ++x, p += 4) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
                a = 255u * static_cast<std::uint32_t>(end - x0);
            }
            cell[0] += b;
            cell[1] += g;
            cell[2] += r;
            cell[3] += a;
            cell[4] += static_cast<std::uint32_t>(end - x0);
        }
    }
    const std::uint32_t* cell = sums.data();
    for (int ox = 0; ox < outWidth; ++ox, cell += 5) {
        unsigned char* q = out + static_cast<std::size_t>(ox) * 4;
        const std::uint32_t n = cell[4];
        if (!alpha) {
            q[0] = static_cast<unsigned char>((cell[0] + n / 2) / n);
            q[1] = static_cast<unsigned char>((cell[1] + n / 2) / n);
            q[2] = static_cast<unsigned char>((cell[2] + n / 2) / n);
            q[3] = 0xFF;
            continue;
        }
        const std::uint32_t a = cell[3];
        if (a == 0) {
            q[0] = q[1] = q[2] = q[3] = 0;
            continue;
        }
        q[0] = static_cast<unsigned char>((cell[0] + a / 2) / a);
        q[1] = static_cast<unsigned char>((cell[1] + a / 2) / a);
        q[2] = static_cast<unsigned char>((cell[2] + a / 2) / a);
        q[3] = static_cast<unsigned char>((a + n / 2) / n);
    }
}

// The adapters' sink: the frames go to memfds sent to the viewer, their colours converted to
// sRGB as rows complete, reduced to the size the screen needs (decoding at full size is all
// most libraries can; the viewer then holds and draws no more than it shows) and turned upright.
// Unturned pictures reach the viewer band by band as the rows come.
class MemfdSink : public decoder::Sink {
public:
    MemfdSink(Watch& watch, std::uint64_t budget, int needWidth, int needHeight)
        : watch_(watch), budget_(budget), needWidth_(needWidth), needHeight_(needHeight)
    {
    }

    unsigned char* Begin(const decoder::Layout& layout) override
    {
        if (began_ || layout.width <= 0 || layout.height <= 0 || layout.orientation < 1 || layout.orientation > 8)
            return nullptr;
        began_ = true;
        layout_ = layout;
        const bool swaps = layout.orientation >= 5;
        // An animation keeps its pixels: its frames are not decoded again for a zoom.
        k_ = layout.loops == 1 ? ReductionFor(layout.width, layout.height, swaps, needWidth_, needHeight_) : 1;
        reducedWidth_ = (layout.width + k_ - 1) / k_;
        reducedHeight_ = (layout.height + k_ - 1) / k_;
        header_.format = layout.alpha ? protocol::PixelFormat::Argb32 : protocol::PixelFormat::Rgb32;
        header_.width = swaps ? reducedHeight_ : reducedWidth_;
        header_.height = swaps ? reducedWidth_ : reducedHeight_;
        header_.stride = static_cast<std::uint64_t>(header_.width) * 4;
        const int naturalWidth = std::max(layout.naturalWidth, layout.width);
        const int naturalHeight = std::max(layout.naturalHeight, layout.height);
        header_.naturalWidth = swaps ? naturalHeight : naturalWidth;
        header_.naturalHeight = swaps ? naturalWidth : naturalHeight;
        header_.orientation = 1; // turned here: the rows arrive upright
        header_.loops = std::clamp(layout.loops, 0, protocol::kMaxLoops);
        frameBytes_ = header_.stride * static_cast<std::uint64_t>(header_.height);
        fullBytes_ = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) * 4;
        // What this process holds beside the memfds: the frame as written, and a reduced one to turn.
        apart_ = Apart() ? fullBytes_ : 0;
        if (k_ > 1 && layout.orientation != 1)
            apart_ += frameBytes_;
        if (frameBytes_ + apart_ > budget_)
            return nullptr;
        const QByteArray icc(reinterpret_cast<const char*>(layout.icc.data()), qsizetype(layout.icc.size()));
        conversion_.Choose(icc,
            layout.pixels == decoder::PixelLayout::Cmyk ? platform::colour::Layout::Cmyk
                                                        : platform::colour::Layout::Bgra,
            nullptr);
        watch_.streamRows = header_.height;
        if (!canvas_.Open(watch_.socket, header_))
            return nullptr;
        held_ = frameBytes_;
        return Target();
    }

    void Rows(int done) override
    {
        done = std::clamp(done, converted_, layout_.height);
        if (done <= converted_)
            return;
        if (!ConvertsAfter())
            Convert(Written(), converted_, done);
        converted_ = done;
        if (layout_.orientation != 1)
            return;
        if (k_ > 1) {
            // Whole bands only, until the last rows.
            const int bands = done == layout_.height ? reducedHeight_ : done / k_;
            for (; reduced_ < bands; ++reduced_) {
                unsigned char* row = canvas_.pixels + static_cast<std::size_t>(reduced_) * header_.stride;
                ReduceBand(scratch_.data() + static_cast<std::size_t>(reduced_) * static_cast<std::size_t>(k_) * Stride(),
                    layout_.width, std::min(k_, layout_.height - reduced_ * k_), k_, layout_.alpha, row);
                if (ConvertsAfter())
                    ConvertPixels(row, static_cast<std::size_t>(reducedWidth_));
            }
            watch_.rows.store(reduced_, std::memory_order_relaxed);
        } else {
            watch_.rows.store(done, std::memory_order_relaxed);
        }
        Progressed(&watch_);
    }

    bool Cancelled() override
    {
        Progressed(&watch_);
        return watch_.cancel.load();
    }

    unsigned char* EndFrame(int delayMs, bool last) override
    {
        if (!began_ || ended_)
            return nullptr;
        Complete();
        if (last && frames_ == 0) {
            ended_ = true;
            return nullptr; // a still picture
        }
        ++frames_;
        protocol::Frame frame;
        frame.delayMs = std::clamp(delayMs, 0, protocol::kMaxDelayMs);
        canvas_.Close();
        if (last || held_ + frameBytes_ + apart_ > budget_ || watch_.cancel.load()) {
            ended_ = true;
            framesOver_ = true;
            protocol::Send(watch_.socket, &frame, sizeof frame);
            return nullptr;
        }
        if (!canvas_.Open(watch_.socket, header_, &frame, sizeof frame)) {
            // No memfd for the next frame: the animation ends with this one.
            ended_ = true;
            framesOver_ = protocol::Send(watch_.socket, &frame, sizeof frame);
            return nullptr;
        }
        held_ += frameBytes_;
        converted_ = 0;
        reduced_ = 0;
        completed_ = false;
        watch_.sent = 0;
        watch_.rows.store(0);
        return Target();
    }

    // The answer once the adapter returned: a still picture's pixels completed, an animation
    // ended with the frames it had.
    Answer Finish(const decoder::Outcome& outcome)
    {
        const int rows = header_.height;
        // frames_ counts the frames of an animation sent so far (none for a still picture).
        if (frames_ > 0 && !framesOver_) {
            // The adapter stopped inside a later frame: the frames before it are the picture.
            canvas_.Close();
            return {Status::Ok, 0, {}};
        }
        if (frames_ > 0)
            return {Status::Ok, rows, {}};
        switch (outcome.status) {
        case decoder::Status::Ok:
            if (!began_)
                return Refused(Status::Failed, "The picture holds no pixels");
            Complete();
            canvas_.Close();
            return {Status::Ok, rows, {}};
        case decoder::Status::OutOfMemory: return Refused(Status::OutOfMemory);
        case decoder::Status::Cancelled: return {Status::Cancelled, RowsSent(), {}};
        case decoder::Status::Failed:
        default: canvas_.Close(); return {Status::Failed, RowsSent(), outcome.message};
        }
    }

private:
    // Whether the adapter writes apart from the memfd: to be reduced, or turned.
    bool Apart() const { return k_ > 1 || layout_.orientation != 1; }
    std::size_t Stride() const { return static_cast<std::size_t>(layout_.width) * 4; }
    unsigned char* Written() { return Apart() ? scratch_.data() : canvas_.pixels; }

    unsigned char* Target()
    {
        if (!Apart())
            return canvas_.pixels;
        return scratch_.Make(static_cast<std::size_t>(fullBytes_)) ? scratch_.data() : nullptr;
    }

    int RowsSent() const { return layout_.orientation == 1 ? watch_.rows.load() : 0; }

    // A reduced picture's colours are converted once reduced: the same mean, for a fraction of the
    // work. CMYK is converted first, as its fourth byte is ink, not alpha.
    bool ConvertsAfter() const { return k_ > 1 && layout_.pixels == decoder::PixelLayout::Bgra; }

    void Convert(unsigned char* pixels, int from, int to)
    {
        const std::size_t count = static_cast<std::size_t>(to - from) * static_cast<std::size_t>(layout_.width);
        ConvertPixels(pixels + static_cast<std::size_t>(from) * Stride(), count);
    }

    void ConvertPixels(unsigned char* rows, std::size_t count)
    {
        if (conversion_.Active())
            conversion_.Convert(rows, count);
        else if (layout_.pixels == decoder::PixelLayout::Cmyk)
            NaiveCmyk(rows, count);
        if (!layout_.alpha)
            for (std::size_t i = 0; i < count; ++i)
                rows[i * 4 + 3] = 0xFF;
    }

    // The frame under way: colours converted, reduced, turned into the memfd, every row told.
    void Complete()
    {
        if (completed_)
            return;
        completed_ = true;
        if (layout_.orientation == 1) {
            Rows(layout_.height);
            SendRows(header_.height);
            return;
        }
        if (!ConvertsAfter())
            Convert(Written(), converted_, layout_.height);
        converted_ = layout_.height;
        const unsigned char* source = scratch_.data();
        std::vector<unsigned char> reduced;
        if (k_ > 1) {
            reduced.resize(static_cast<std::size_t>(reducedWidth_) * static_cast<std::size_t>(reducedHeight_) * 4);
            for (int band = 0; band < reducedHeight_; ++band)
                ReduceBand(scratch_.data() + static_cast<std::size_t>(band) * static_cast<std::size_t>(k_) * Stride(),
                    layout_.width, std::min(k_, layout_.height - band * k_), k_, layout_.alpha,
                    reduced.data() + static_cast<std::size_t>(band) * static_cast<std::size_t>(reducedWidth_) * 4);
            if (ConvertsAfter())
                ConvertPixels(reduced.data(), static_cast<std::size_t>(reducedWidth_) * static_cast<std::size_t>(reducedHeight_));
            source = reduced.data();
        }
        const auto* from = reinterpret_cast<const std::uint32_t*>(source);
        auto* to = reinterpret_cast<std::uint32_t*>(canvas_.pixels);
        const auto outWidth = static_cast<std::size_t>(header_.width);
        for (int y = 0; y < reducedHeight_; ++y)
            for (int x = 0; x < reducedWidth_; ++x) {
                int ux = 0, uy = 0;
                Upright(layout_.orientation, x, y, reducedWidth_, reducedHeight_, &ux, &uy);
                to[static_cast<std::size_t>(uy) * outWidth + static_cast<std::size_t>(ux)]
                    = from[static_cast<std::size_t>(y) * static_cast<std::size_t>(reducedWidth_) + static_cast<std::size_t>(x)];
            }
        SendRows(header_.height);
    }

    // Every row told, whatever the pace of Progressed.
    void SendRows(int rows)
    {
        watch_.rows.store(rows);
        if (watch_.sent == rows || watch_.lost)
            return;
        protocol::Progress progress;
        progress.rows = rows;
        watch_.lost = !protocol::Send(watch_.socket, &progress, sizeof progress);
        watch_.sent = rows;
    }

    Watch& watch_;
    std::uint64_t budget_;
    int needWidth_;
    int needHeight_;
    decoder::Layout layout_;
    protocol::Header header_;
    platform::colour::Conversion conversion_;
    Canvas canvas_;
    Scratch scratch_;
    int k_ = 1;
    int reducedWidth_ = 0;
    int reducedHeight_ = 0;
    std::uint64_t frameBytes_ = 0; // a frame's memfd
    std::uint64_t fullBytes_ = 0; // a frame as written
    std::uint64_t apart_ = 0; // held beside the memfds
    std::uint64_t held_ = 0;
    int converted_ = 0;
    int reduced_ = 0; // bands reduced into the memfd
    int frames_ = 0;
    bool began_ = false;
    bool completed_ = false; // the frame under way
    bool ended_ = false;
    bool framesOver_ = false;
};


Answer Decode(int socket, const QByteArray& bytes, const protocol::Request& request)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    const protocol::Format format = protocol::Sniff(data, size, request.format);
    if (format == protocol::Format::Bitmap)
        return DecodeBitmap(socket, bytes, request);
    const decoder::Adapter adapter = decoder::AdapterOf(format);
    if (!adapter)
        return DecodeJpeg(socket, data, size, request);

    decoder::Input input;
    input.data = data;
    input.size = size;
    input.needWidth = request.needWidth;
    input.needHeight = request.needHeight;
    input.budget = request.budget - std::min<std::uint64_t>(request.budget, size);
    Watch watch{socket, 1};
    MemfdSink sink(watch, input.budget, request.needWidth, request.needHeight);
    decoder::Outcome outcome;
    try {
        outcome = adapter(input, sink);
    } catch (const std::bad_alloc&) {
        outcome = {decoder::Status::OutOfMemory, {}, {}, 0};
    }
    if (!outcome.jpeg.empty()) {
        // A container's JPEG stream: it is the picture, and its bytes are counted beside the file's.
        protocol::Request inner = request;
        inner.budget = input.budget;
        return DecodeJpeg(socket, outcome.jpeg.data(), outcome.jpeg.size(), inner, outcome.jpegOrientation);
    }
    return sink.Finish(outcome);
}

} // namespace

Adapter AdapterOf(protocol::Format format)
{
    switch (format) {
    case protocol::Format::Png: return decoder::DecodePng;
    case protocol::Format::Gif: return decoder::DecodeGif;
    case protocol::Format::Webp: return decoder::DecodeWebp;
    case protocol::Format::Tiff: return decoder::DecodeTiff;
    case protocol::Format::Heif: return decoder::DecodeHeif;
    case protocol::Format::Jxl: return decoder::DecodeJxl;
    case protocol::Format::Raw: return decoder::DecodeRaw;
    case protocol::Format::Jpeg:
    case protocol::Format::Bitmap: break;
    }
    return nullptr;
}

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
    const bool read = MapFile(fd, request.budget, request.format != protocol::Format::Raw, &bytes)
        || ReadFile(fd, request.budget, &bytes);
    ::close(fd);
    Answer answer;
    if (!read)
        answer = Refused(protocol::Status::OutOfMemory);
    else if (bytes.isEmpty())
        answer = Refused(protocol::Status::Failed, "The file is empty");
    else if (request.mode == protocol::Mode::Facts) {
        const protocol::Facts facts = decoder::FactsOf(reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size()), request.format, request.budget);
        return protocol::Send(socket, &facts, sizeof facts) ? 0 : 2;
    } else
        answer = Decode(socket, bytes, request);
    return SendDone(socket, answer) ? 0 : 2;
}

} // namespace decoder
