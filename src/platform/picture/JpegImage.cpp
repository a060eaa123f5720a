#include "platform/picture/JpegImage.h"

#include "platform/ErrorReport.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/PixelBuffer.h"

#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

namespace {

constexpr int kPollMilliseconds = 40;
constexpr std::size_t kMinDecoderMemory = 64u << 20;

QString JpegErrorText(int code) { return QStringLiteral("JPEG error #%1").arg(code); }

// Decodes run here; the pool waits for a running (cancelled) decode when the program ends.
QThreadPool& DecodePool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

// One decode of one file: written by whichever thread claims it, read by the pictures that show it.
struct JpegDecodeJob {
    enum class Failure { None, Jpeg, OutOfMemory };

    JpegDecodeJob(QByteArray data, int w, int h, int o) : bytes(std::move(data)), width(w), height(h), orientation(o) {}

    const QByteArray bytes;
    const int width; // of the stream
    const int height;
    const int orientation;

    std::atomic<bool> claimed {false};
    std::atomic<bool> cancel {false};
    std::atomic<int> rows {0};
    std::atomic<bool> done {false};

    std::mutex mutex;
    std::condition_variable finished;
    QImage image;                    // under mutex; set before the first row is counted
    Failure failure = Failure::None; // under mutex until done
    int code = 0;

    bool Claim() { return !claimed.exchange(true); }

    void Run()
    {
        QImage pixels;
        try {
            pixels = jpeg::SwapsSides(orientation) ? AllocateRgb32Image(height, width)
                                                   : AllocateRgb32Image(width, height);
        } catch (const std::bad_alloc&) {
            Finish(Failure::OutOfMemory, 0);
            return;
        }
        jpeg::Target target;
        target.pixels = pixels.bits(); // the only reference yet: no copy
        target.stride = static_cast<std::size_t>(pixels.bytesPerLine());
        target.width = width;
        target.height = height;
        target.orientation = orientation;
        const std::size_t limit = PixelBufferLimit();
        const std::size_t used = static_cast<std::size_t>(pixels.sizeInBytes());
        target.memoryLimit = std::max(limit > used ? limit - used : 0, kMinDecoderMemory);
        target.rowsDone = &rows;
        target.cancel = &cancel;
        {
            std::lock_guard lock(mutex);
            image = pixels;
        }
        const int result = jpeg::DecodeRows(reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size()), &target);
        if (result == jpeg::kOutOfMemory)
            Finish(Failure::OutOfMemory, 0);
        else
            Finish(result == jpeg::kOk || result == jpeg::kCancelled ? Failure::None : Failure::Jpeg, result);
    }

    void Finish(Failure why, int errorCode)
    {
        {
            std::lock_guard lock(mutex);
            failure = why;
            code = errorCode;
            done.store(true, std::memory_order_release);
        }
        finished.notify_all();
    }

    void Wait()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done.load(std::memory_order_acquire); });
    }

    // The part of the upright picture ready so far as a read-only view (no copy) that keeps the
    // pixels alive, and where that part lies in the whole.
    QImage ReadyPart(QRect* where)
    {
        const int ready = rows.load(std::memory_order_acquire);
        QImage whole;
        {
            std::lock_guard lock(mutex);
            whole = image;
        }
        if (ready <= 0 || whole.isNull())
            return QImage();
        *where = whole.rect();
        if (ready >= height)
            return whole;
        const jpeg::Region part = jpeg::ReadyRegion(orientation, width, height, ready);
        *where = QRect(part.x, part.y, part.width, part.height);
        const uchar* first = whole.constBits() + qsizetype(part.y) * whole.bytesPerLine() + qsizetype(part.x) * 4;
        return QImage(first, part.width, part.height, whole.bytesPerLine(), whole.format(),
            [](void* keep) { delete static_cast<QImage*>(keep); }, new QImage(whole));
    }

    [[noreturn]] void Throw() const
    {
        if (failure == Failure::OutOfMemory)
            throw Exception(QStringLiteral("Out of memory"));
        throw Exception(JpegErrorText(code));
    }
};

TJPEGImage::TJPEGImage(QByteArray bytes) : bytes_(std::move(bytes))
{
    if (bytes_.isEmpty())
        return;
    jpeg::Header header;
    const int code = jpeg::ReadHeader(reinterpret_cast<const unsigned char*>(bytes_.constData()),
        static_cast<std::size_t>(bytes_.size()), &header);
    if (code != jpeg::kOk)
        throw Exception(JpegErrorText(code));
    width_ = header.width;
    height_ = header.height;
    orientation_ = header.orientation;
}

TJPEGImage::TJPEGImage(QByteArray bytes, int width, int height, int orientation)
    : bytes_(std::move(bytes)), width_(width), height_(height), orientation_(orientation)
{
}

TJPEGImage::~TJPEGImage()
{
    if (job_ && !job_->done.load(std::memory_order_acquire))
        job_->cancel.store(true);
}

int TJPEGImage::RowsDecoded() const { return job_ ? job_->rows.load(std::memory_order_acquire) : 0; }

bool TJPEGImage::Decoding() const { return job_ && !job_->done.load(std::memory_order_acquire); }

void TJPEGImage::Start()
{
    if (job_ || width_ <= 0 || height_ <= 0)
        return;
    job_ = std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_);
    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(kPollMilliseconds);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { Poll(); });
    poll_->start();
    DecodePool().start([job = job_] {
        if (job->Claim())
            job->Run();
    });
}

void TJPEGImage::Poll()
{
    const bool done = job_->done.load(std::memory_order_acquire);
    const int rows = job_->rows.load(std::memory_order_acquire);
    if (done)
        poll_->stop();
    if (rows != rowsShown_ || done) {
        rowsShown_ = rows;
        if (OnProgress)
            OnProgress();
    }
    if (done)
        ReportFailureOnce();
}

void TJPEGImage::ReportFailureOnce()
{
    if (reported_ || job_->failure == JpegDecodeJob::Failure::None)
        return;
    reported_ = true;
    try {
        job_->Throw();
    } catch (const Exception& error) {
        ReportException(error);
    }
}

void TJPEGImage::Draw(QPainter& painter, const QRect& rect)
{
    Start();
    if (!job_)
        return;
    QRect part;
    const QImage ready = job_->ReadyPart(&part);
    if (ready.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (ready.size() == QSize(Width(), Height())) {
        painter.drawImage(rect, ready);
    } else {
        const qreal sx = qreal(rect.width()) / Width(), sy = qreal(rect.height()) / Height();
        painter.drawImage(QRectF(rect.x() + part.x() * sx, rect.y() + part.y() * sy, part.width() * sx,
                              part.height() * sy),
            ready, QRectF(ready.rect()));
    }
    painter.restore();
}

void TJPEGImage::Complete()
{
    if (width_ <= 0 || height_ <= 0)
        return;
    if (!job_)
        job_ = std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_);
    if (job_->Claim())
        job_->Run();
    else
        job_->Wait();
    if (job_->failure != JpegDecodeJob::Failure::None) {
        reported_ = true;
        job_->Throw();
    }
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    std::unique_ptr<TJPEGImage> copy(new TJPEGImage(bytes_, width_, height_, orientation_));
    if (job_ && job_->done.load(std::memory_order_acquire)) {
        // Finished pixels are never written again: the copy shares them, and the error was the source's to report.
        copy->job_ = job_;
        copy->rowsShown_ = job_->rows.load();
        copy->reported_ = true;
    }
    return copy;
}

std::unique_ptr<TGraphic> LoadJpegGraphic(const QByteArray& bytes) { return std::make_unique<TJPEGImage>(bytes); }

} // namespace platform
