#include "platform/picture/JpegImage.h"

#include "platform/errors/ErrorReport.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/Scheduler.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kMinDecoderMemory = 64u << 20;
// A decode tells its pictures of its progress at most this many times on its way (and at its
// end): enough for the rows to appear smoothly, few enough that drawing them does not slow it.
constexpr int kProgressSteps = 64;
// ... and no sooner than this after the last time: each delivery repaints the view, and on a
// machine of few cores the repaint and the display server take their time from the decode.
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

QString JpegErrorText(int code) { return QStringLiteral("JPEG error #%1").arg(code); }

std::atomic<int> decodesStarted{0};

} // namespace

// Where a decode's progress reaches a picture: a call queued to the thread that started the
// picture's decode (the user-interface thread), at most one waiting at a time.
class JpegProgress : public QObject {
public:
    explicit JpegProgress(TJPEGImage* picture) : picture_(picture) {}

    void Post()
    {
        if (!pending_.exchange(true))
            PostNow();
    }

    void PostNow()
    {
        Scheduler::Deliver(this, [this] {
            pending_.store(false);
            picture_->ShowProgress();
        });
    }

private:
    TJPEGImage* const picture_;
    std::atomic<bool> pending_{false};
};

// One decode of one file: written by whichever thread claims it, read by the pictures that show it.
struct JpegDecodeJob {
    enum class Failure { None,
        Jpeg,
        OutOfMemory };

    JpegDecodeJob(QByteArray data, int w, int h, int o, int s)
        : bytes(std::move(data)), width(jpeg::ScaledSide(w, s)), height(jpeg::ScaledSide(h, s)), orientation(o),
          scale(s)
    {
    }

    const QByteArray bytes;
    const int width; // of the stream at the scale decoded
    const int height;
    const int orientation;
    const int scale;
    // The screen's colours when the decode was made (a print's are sRGB), set before it runs.
    colour::DestinationPtr destination = colour::ScreenDestination();

    std::atomic<int> viewers{0}; // pictures showing this decode; the last one gone cancels it
    std::atomic<bool> claimed{false};
    std::atomic<bool> cancel{false};
    std::atomic<int> rows{0};
    std::atomic<int> permille{0};
    std::atomic<bool> done{false};

    std::mutex mutex;
    std::condition_variable finished;
    QImage image; // under mutex; set before the first row is counted
    Failure failure = Failure::None; // under mutex until done
    int code = 0;
    QString reason; // libjpeg's text for code, under mutex until done
    std::vector<JpegProgress*> listeners; // under mutex
    std::weak_ptr<Job> work; // under mutex: the scheduler's job that would run it
    int progressMark = 0; // the decoding thread's own: the last step told
    std::chrono::steady_clock::time_point lastDelivery{}; // the decoding thread's own

    void Listen(JpegProgress* listener)
    {
        std::lock_guard lock(mutex);
        listeners.push_back(listener);
    }

    void StopListening(JpegProgress* listener)
    {
        std::lock_guard lock(mutex);
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }

    // No picture shows it any more: a queued job need not even start.
    void CancelAll()
    {
        cancel.store(true);
        std::lock_guard lock(mutex);
        if (const JobHandle job = work.lock())
            job->Cancel();
    }

    static void Advanced(void* context) { static_cast<JpegDecodeJob*>(context)->Progressed(); }

    void Progressed()
    {
        const int mark = std::max(rows.load(std::memory_order_acquire) * kProgressSteps / std::max(height, 1),
            permille.load(std::memory_order_relaxed) * kProgressSteps / 1000);
        if (mark <= progressMark)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDelivery < kProgressInterval)
            return;
        progressMark = mark;
        lastDelivery = now;
        std::lock_guard lock(mutex);
        for (JpegProgress* listener : listeners)
            listener->Post();
    }

    bool Claim() { return !claimed.exchange(true); }

    std::size_t PixelBytes() const { return std::size_t(width) * std::size_t(height) * 4; }

    QSize UprightSize() const { return jpeg::SwapsSides(orientation) ? QSize(height, width) : QSize(width, height); }

    bool Failed()
    {
        std::lock_guard lock(mutex);
        return done.load(std::memory_order_acquire) && failure != Failure::None;
    }

    void Run()
    {
        decodesStarted.fetch_add(1, std::memory_order_relaxed);
        QImage pixels;
        try {
            // The pixels and the file's bytes held for them keep the memory rule together.
            pixels = jpeg::SwapsSides(orientation) ? AllocateRgb32Image(height, width, std::size_t(bytes.size()))
                                                   : AllocateRgb32Image(width, height, std::size_t(bytes.size()));
        } catch (const std::bad_alloc&) {
            Finish(Failure::OutOfMemory, 0);
            return;
        }
        jpeg::Target target;
        target.pixels = pixels.bits(); // the only reference yet: no copy
        target.stride = static_cast<std::size_t>(pixels.bytesPerLine());
        target.scale = scale;
        target.width = width;
        target.height = height;
        target.orientation = orientation;
        const std::size_t limit = PixelBufferLimit();
        const std::size_t used = static_cast<std::size_t>(pixels.sizeInBytes());
        target.memoryLimit = std::max(limit > used ? limit - used : 0, kMinDecoderMemory);
        target.rowsDone = &rows;
        target.permille = &permille;
        target.cancel = &cancel;
        target.progressed = &JpegDecodeJob::Advanced;
        target.context = this;
        target.destination = destination.get();
        {
            std::lock_guard lock(mutex);
            image = pixels;
        }
        std::string text;
        const int result = jpeg::DecodeRows(reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size()), &target, &text);
        if (result == jpeg::kOutOfMemory)
            Finish(Failure::OutOfMemory, 0);
        else
            Finish(result == jpeg::kOk || result == jpeg::kCancelled ? Failure::None : Failure::Jpeg, result,
                QString::fromStdString(text));
    }

    void Finish(Failure why, int errorCode, QString text = {})
    {
        {
            std::lock_guard lock(mutex);
            failure = why;
            code = errorCode;
            reason = std::move(text);
            done.store(true, std::memory_order_release);
            // The end is always told, whatever is on its way already.
            for (JpegProgress* listener : listeners)
                listener->PostNow();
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
        return QImage(
            first, part.width, part.height, whole.bytesPerLine(), whole.format(),
            [](void* keep) { delete static_cast<QImage*>(keep); }, new QImage(whole));
    }

    [[noreturn]] void Throw() const
    {
        if (failure == Failure::OutOfMemory)
            throw EOutOfMemory();
        throw Exception(JpegErrorText(code), ErrorKind::BadPicture, reason);
    }
};

TJPEGImage::TJPEGImage(QByteArray bytes) : bytes_(std::move(bytes))
{
    if (bytes_.isEmpty())
        return;
    jpeg::Header header;
    std::string reason;
    const int code = jpeg::ReadHeader(reinterpret_cast<const unsigned char*>(bytes_.constData()),
        static_cast<std::size_t>(bytes_.size()), &header, &reason);
    if (code != jpeg::kOk)
        throw Exception(JpegErrorText(code), ErrorKind::BadPicture, QString::fromStdString(reason));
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
    ReleaseLater(bytes_);
    Leave();
}

// Lets go of the decode shown; the last picture to show a running decode cancels it.
void TJPEGImage::Leave()
{
    if (!job_)
        return;
    if (progress_)
        job_->StopListening(progress_.get());
    progress_.reset();
    if (job_->viewers.fetch_sub(1) == 1 && !job_->done.load(std::memory_order_acquire))
        job_->CancelAll();
    job_.reset();
}

int TJPEGImage::NeededScale() const
{
    if (!need_.isValid())
        return jpeg::kFullScale;
    const QSize stream = jpeg::SwapsSides(orientation_) ? need_.transposed() : need_;
    return jpeg::ScaleFor(width_, height_, stream.width(), stream.height());
}

void TJPEGImage::SetScreenNeed(QSize need)
{
    need_ = need;
    // A decode that failed is not tried again; one that covers the need stays.
    if (!job_ || job_->scale >= NeededScale() || job_->Failed())
        return;
    // The smaller pixels stay on view until the larger ones are whole; a running decode is dropped.
    if (!backdrop_ || job_->done.load(std::memory_order_acquire))
        backdrop_ = job_;
    const bool started = progress_ != nullptr;
    Leave();
    submitted_ = false;
    rowsShown_ = 0;
    finished_ = false;
    if (started)
        Start();
}

void TJPEGImage::RaiseScreenNeed(QSize device)
{
    if (!need_.isValid())
        return; // every pixel already
    const QSize decoded = job_ ? job_->UprightSize() : QSize(0, 0);
    if (device.width() > std::max(decoded.width(), need_.width())
        || device.height() > std::max(decoded.height(), need_.height()))
        SetScreenNeed(need_.expandedTo(device).boundedTo(QSize(Width(), Height())));
}

int TJPEGImage::DecodeScale() const { return job_ ? job_->scale : 0; }

QSize TJPEGImage::DecodedSize() const { return job_ ? job_->UprightSize() : QSize(0, 0); }

int JpegDecodesStarted() { return decodesStarted.load(); }

int TJPEGImage::RowsDecoded() const { return job_ ? job_->rows.load(std::memory_order_acquire) : 0; }

bool TJPEGImage::Decoding() const { return job_ && !job_->done.load(std::memory_order_acquire); }

int TJPEGImage::DecodePermille() const
{
    if (!job_ || job_->done.load(std::memory_order_acquire))
        return job_ || width_ <= 0 || height_ <= 0 ? 1000 : 0;
    return job_->permille.load(std::memory_order_relaxed);
}

void TJPEGImage::StartDecode() { Start(); }

void TJPEGImage::Share(std::shared_ptr<JpegDecodeJob> job)
{
    job_ = std::move(job);
    job_->viewers.fetch_add(1);
}

void TJPEGImage::Start()
{
    if (width_ <= 0 || height_ <= 0)
        return;
    if (!job_)
        Share(std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_, NeededScale()));
    if (!progress_) {
        progress_ = std::make_unique<JpegProgress>(this);
        job_->Listen(progress_.get());
        // Rows decoded already (ahead of the selection) show, and a failure reports, once.
        if (job_->rows.load(std::memory_order_acquire) > 0 || job_->done.load(std::memory_order_acquire))
            progress_->Post();
    }
    // A decode begun elsewhere (ahead of the selection) may not have started yet: whichever
    // thread claims it first runs it.
    if (!submitted_ && !job_->claimed.load()) {
        submitted_ = true;
        const JobHandle work = Scheduler::Shared().Post(class_, [job = job_](Job&) {
            if (job->Claim())
                job->Run();
        });
        std::lock_guard lock(job_->mutex);
        job_->work = work;
    }
}

void TJPEGImage::ShowProgress()
{
    if (!job_)
        return;
    const bool done = job_->done.load(std::memory_order_acquire);
    const int rows = job_->rows.load(std::memory_order_acquire);
    if (done && backdrop_ && rows >= job_->height) // the larger pixels cover it all now
        backdrop_.reset();
    if (rows != rowsShown_ || (done && !finished_)) {
        rowsShown_ = rows;
        finished_ = done;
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

namespace {

// The rows of job decoded so far, stretched as the whole decode would be over rect.
void DrawReady(JpegDecodeJob& job, QPainter& painter, const QRect& rect)
{
    QRect part;
    const QImage ready = job.ReadyPart(&part);
    if (ready.isNull())
        return;
    const QSize whole = job.UprightSize();
    if (ready.size() == whole) {
        painter.drawImage(rect, ready);
        return;
    }
    const qreal sx = qreal(rect.width()) / whole.width(), sy = qreal(rect.height()) / whole.height();
    painter.drawImage(
        QRectF(rect.x() + part.x() * sx, rect.y() + part.y() * sy, part.width() * sx, part.height() * sy), ready,
        QRectF(ready.rect()));
}

} // namespace

void TJPEGImage::Draw(QPainter& painter, const QRect& rect)
{
    Start();
    if (!job_)
        return;
    painter.save();
    if (backdrop_)
        DrawReady(*backdrop_, painter, rect);
    DrawReady(*job_, painter, rect);
    painter.restore();
}

void TJPEGImage::Complete()
{
    if (width_ <= 0 || height_ <= 0)
        return;
    if (!job_)
        Share(std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_, NeededScale()));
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
    copy->need_ = need_;
    copy->backdrop_ = backdrop_;
    if (job_) {
        // Each row is written once, before it is counted: the copy shares the decode, running or
        // finished, and its failure is the source's to report.
        copy->Share(job_);
        copy->reported_ = true;
    }
    return copy;
}

std::unique_ptr<TGraphic> TJPEGImage::WholeCopy(QSize need) const
{
    std::unique_ptr<TJPEGImage> copy(new TJPEGImage(bytes_, width_, height_, orientation_));
    copy->need_ = need.isValid() ? need.boundedTo(QSize(Width(), Height())) : QSize();
    const int scale = copy->NeededScale();
    if (job_ && job_->scale >= scale && !job_->destination)
        return Clone();
    // A decode of its own in sRGB, at the scale that covers need.
    copy->class_ = Priority::Print;
    if (width_ > 0 && height_ > 0) {
        auto job = std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_, scale);
        job->destination = nullptr;
        copy->Share(std::move(job));
    }
    return copy;
}

QSize TJPEGImage::PixelSize() const { return job_ ? job_->UprightSize() : QSize(Width(), Height()); }

std::optional<std::size_t> ProbeJpegFile(const QByteArray& prefix, bool whole)
{
    if (whole) // the picture reads the header of the whole file
        return 0;
    jpeg::Header header;
    std::string reason;
    const int code = jpeg::ProbeHeader(reinterpret_cast<const unsigned char*>(prefix.constData()),
        static_cast<std::size_t>(prefix.size()), &header, &reason);
    if (code == jpeg::kIncomplete)
        return std::nullopt;
    if (code != jpeg::kOk)
        throw Exception(JpegErrorText(code), ErrorKind::BadPicture, QString::fromStdString(reason));
    return 0; // the pixels are had, and counted, at the first draw
}

TJpegDecode::TJpegDecode(QByteArray bytes, const ScreenNeed& need) : bytes_(std::move(bytes))
{
    TJPEGImage header(bytes_);
    width_ = header.width_; // as stored in the stream
    height_ = header.height_;
    orientation_ = header.orientation_;
    if (need)
        need_ = header.need_ = need(QSize(header.Width(), header.Height()));
    if (width_ > 0 && height_ > 0)
        job_ = std::make_shared<JpegDecodeJob>(bytes_, width_, height_, orientation_, header.NeededScale());
}

const QByteArray& TJpegDecode::Bytes() const { return bytes_; }

std::size_t TJpegDecode::PixelBytes() const { return job_ ? job_->PixelBytes() : 0; }

bool TJpegDecode::Covers(const ScreenNeed& need) const
{
    if (!job_)
        return true;
    if (job_->destination != colour::ScreenDestination())
        return false;
    TJPEGImage header(bytes_, width_, height_, orientation_);
    if (need)
        header.need_ = need(QSize(header.Width(), header.Height()));
    return job_->scale >= header.NeededScale();
}

void TJpegDecode::Run()
{
    if (job_ && job_->Claim())
        job_->Run();
}

void TJpegDecode::Cancel()
{
    if (job_)
        job_->cancel.store(true);
}

bool TJpegDecode::Cancelled() const { return job_ && job_->cancel.load(); }

bool TJpegDecode::Finished() const { return !job_ || job_->done.load(std::memory_order_acquire); }

bool TJpegDecode::OutOfMemory() const
{
    if (!job_ || !Finished()) // no pixels to have: an empty file is a 0 x 0 picture
        return false;
    std::lock_guard lock(job_->mutex);
    return job_->failure == JpegDecodeJob::Failure::OutOfMemory;
}

std::unique_ptr<TJPEGImage> TJpegDecode::Picture() const
{
    std::unique_ptr<TJPEGImage> picture(new TJPEGImage(bytes_, width_, height_, orientation_));
    picture->need_ = need_;
    if (job_)
        picture->Share(job_);
    return picture;
}

std::unique_ptr<TGraphic> LoadJpegGraphic(const QByteArray& bytes) { return std::make_unique<TJPEGImage>(bytes); }

} // namespace platform
