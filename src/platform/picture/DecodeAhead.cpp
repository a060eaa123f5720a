#include "platform/picture/DecodeAhead.h"

#include "platform/picture/BitmapDecoder.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/FileView.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/QtImageGraphic.h"
#include "platform/picture/ScreenColourGraphic.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Work ahead yields to the shown picture's decode: it starts no step while that one runs. (A
// lower thread priority would hold back the very decode a selection takes over.)
constexpr auto kGatePoll = std::chrono::milliseconds(4);

bool WaitForTheShownPicture(const std::atomic<bool>& cancel)
{
    while (PictureDecodesRunning() && !cancel.load())
        std::this_thread::sleep_for(kGatePoll);
    return !cancel.load();
}

enum class Kind { None, Jpeg, Bitmap };

Kind KindOf(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return Kind::Jpeg;
    if (ext == QLatin1String("bmp"))
        return Kind::Bitmap;
    return Kind::None;
}

} // namespace

bool FitsDecodeAheadBudget(std::size_t inUse, std::size_t wanted, std::size_t available)
{
    const std::size_t quarter = available / 4;
    return inUse <= quarter && wanted <= quarter - inUse;
}

struct TDecodeAhead::Counts {
    std::atomic<int> finished {0};
    std::atomic<int> cancelled {0};
    std::atomic<int> refused {0};
    std::atomic<std::size_t> bitmapBytes {0}; // bitmap pixels held ahead (not in pixel buffers)
    std::atomic<std::size_t> fileBytes {0}; // the neighbours' file bytes held ahead

    std::size_t InUse() const { return PixelMemoryInUse() + bitmapBytes.load() + fileBytes.load(); }
};

struct TDecodeAhead::Entry {
    Entry(QString file, Kind k, bool spare) : path(std::move(file)), kind(k), prepareSpare(spare) {}

    const QString path;
    const Kind kind;
    const bool prepareSpare;
    bool scheduled = false; // under the entries mutex while listed
    std::atomic<bool> cancel {false};

    std::mutex mutex; // guards what follows
    std::condition_variable changed;
    bool done = false; // the worker is through with this entry
    bool converting = false; // a bitmap's decode has begun (it cannot be stopped)
    QByteArray bytes; // the file's bytes, once read (counted in Counts::fileBytes)
    std::shared_ptr<const FileView> view; // of a big file, once decoded
    std::shared_ptr<TJpegDecode> jpeg; // once its header is read
    QImage bitmap; // once decoded
    colour::DestinationPtr shown; // the colours the bitmap was converted to
    std::shared_ptr<Counts> counts; // set while bitmap counts in Counts::bitmapBytes
    std::shared_ptr<Counts> fileCounts; // set while bytes count in Counts::fileBytes

    ~Entry()
    {
        ReleaseBitmap();
        if (fileCounts)
            fileCounts->fileBytes -= static_cast<std::size_t>(bytes.size());
        ReleaseLater(std::move(bytes));
    }

    void Cancel()
    {
        cancel.store(true);
        std::lock_guard lock(mutex);
        if (jpeg)
            jpeg->Cancel();
    }

    void ReleaseBitmap()
    {
        if (counts)
            counts->bitmapBytes -= static_cast<std::size_t>(bitmap.sizeInBytes());
        counts.reset();
        bitmap = QImage();
    }

    void Finish()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
};

TDecodeAhead::TDecodeAhead(QObject* parent)
    : QObject(parent), pool_(std::make_unique<QThreadPool>()), available_(AvailableMemory),
      counts_(std::make_shared<Counts>())
{
    // One picture at a time: the other core stays with the shown picture and the window.
    pool_->setMaxThreadCount(1);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &TDecodeAhead::StartPending);
}

TDecodeAhead::~TDecodeAhead()
{
    SetNeighbours({});
    pool_->waitForDone();
}

void TDecodeAhead::SetAvailableMemory(std::function<std::size_t()> available) { available_ = std::move(available); }

int TDecodeAhead::Finished() const { return counts_->finished.load(); }

int TDecodeAhead::Cancelled() const { return counts_->cancelled.load(); }

int TDecodeAhead::Refused() const { return counts_->refused.load(); }

bool TDecodeAhead::WaitIdle(int milliseconds)
{
    StartPending();
    return pool_->waitForDone(milliseconds);
}

void TDecodeAhead::SetNeighbours(const QStringList& paths)
{
    std::lock_guard guard(entriesMutex_);
    std::vector<std::shared_ptr<Entry>> kept;
    for (const QString& path : paths.mid(0, kMaxPictures)) {
        const auto same = std::find_if(entries_.begin(), entries_.end(),
            [&](const std::shared_ptr<Entry>& entry) { return entry && entry->path == path; });
        if (same != entries_.end()) {
            kept.push_back(std::move(*same));
        } else if (const Kind kind = KindOf(path); kind != Kind::None) {
            kept.push_back(std::make_shared<Entry>(path, kind, prepareSpare_ && kept.empty()));
            settle_.start();
        }
    }
    for (const auto& stale : entries_)
        if (stale && stale->scheduled)
            stale->Cancel();
        else if (stale)
            ++counts_->cancelled;
    entries_ = std::move(kept);
}

void TDecodeAhead::StartPending()
{
    settle_.stop();
    std::lock_guard guard(entriesMutex_);
    for (const auto& entry : entries_)
        if (!entry->scheduled)
            Schedule(entry);
}

void TDecodeAhead::Schedule(const std::shared_ptr<Entry>& entry)
{
    entry->scheduled = true;
    pool_->start([this, entry] {
        Run(entry);
        entry->Finish();
    });
}

void TDecodeAhead::Run(const std::shared_ptr<Entry>& entry)
{
    const auto cancelled = [&] {
        if (WaitForTheShownPicture(entry->cancel))
            return false;
        ++counts_->cancelled;
        return true;
    };
    if (cancelled())
        return;
    const std::size_t available = available_();
    // The file's bytes are held too: a file too big for the budget is not even read.
    if (!FitsDecodeAheadBudget(counts_->InUse(), std::size_t(std::max<qint64>(QFileInfo(entry->path).size(), 0)),
            available)) {
        ++counts_->refused;
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReadPictureFile(QFile::encodeName(entry->path),
            entry->kind == Kind::Jpeg ? HeaderProbe(ProbeJpegFile) : HeaderProbe(ProbeBitmapFile));
    } catch (const Exception&) {
        ++counts_->finished;
        return;
    }
    {
        std::lock_guard lock(entry->mutex);
        entry->bytes = bytes;
        entry->fileCounts = counts_;
        counts_->fileBytes += static_cast<std::size_t>(bytes.size());
    }
    if (cancelled())
        return;
    const std::size_t inUse = counts_->InUse();

    if (entry->kind == Kind::Jpeg) {
        std::shared_ptr<TJpegDecode> decode;
        ScreenNeed need;
        {
            std::lock_guard guard(entriesMutex_);
            need = need_;
        }
        try {
            decode = std::make_shared<TJpegDecode>(bytes, need);
        } catch (const Exception&) {
            ++counts_->finished; // the load meets the same header and reports it
            return;
        }
        if (!FitsDecodeAheadBudget(inUse, decode->PixelBytes(), available)) {
            ++counts_->refused;
            return;
        }
        {
            std::lock_guard lock(entry->mutex);
            entry->jpeg = decode;
        }
        if (!WaitForTheShownPicture(entry->cancel))
            decode->Cancel();
        decode->Run();
        if (decode->Cancelled()) {
            ++counts_->cancelled;
            return;
        }
        ++counts_->finished;
        KeepView(*entry);
        if (entry->prepareSpare
            && FitsDecodeAheadBudget(counts_->InUse(), decode->PixelBytes(), available))
            PrepareSpare(decode->PixelBytes());
        return;
    }

    if (cancelled())
        return;
    {
        std::lock_guard lock(entry->mutex);
        if (entry->cancel.load()) {
            ++counts_->cancelled;
            return;
        }
        entry->converting = true;
    }
    // A bitmap may declare any size: only what the budget leaves is decoded.
    const std::size_t left = FitsDecodeAheadBudget(inUse, 0, available) ? available / 4 - inUse : 0;
    QImage image;
    colour::DestinationPtr screen = colour::ScreenDestination();
    try {
        image = DecodeBitmap(bytes, std::min<std::int64_t>(MaxBitmapPixels, static_cast<std::int64_t>(left / 4)),
            screen.get());
    } catch (const Exception& error) {
        if (error.Message() == QLatin1String("Out of memory"))
            ++counts_->refused;
        else
            ++counts_->finished;
        return;
    } catch (const std::bad_alloc&) {
        ++counts_->refused;
        return;
    }
    if (cancelled())
        return;
    {
        std::lock_guard lock(entry->mutex);
        entry->bitmap = std::move(image);
        entry->shown = std::move(screen);
        entry->counts = counts_;
        counts_->bitmapBytes += static_cast<std::size_t>(entry->bitmap.sizeInBytes());
    }
    ++counts_->finished;
    KeepView(*entry);
}

void TDecodeAhead::KeepView(Entry& entry)
{
    if (entry.bytes.size() < kViewBytes || entry.cancel.load())
        return;
    auto view = FileView::Open(QFile::encodeName(entry.path));
    std::lock_guard lock(entry.mutex);
    entry.view = std::move(view);
}

std::shared_ptr<TDecodeAhead::Entry> TDecodeAhead::Find(const QString& fileName, bool remove)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    std::lock_guard guard(entriesMutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
        [&](const std::shared_ptr<Entry>& e) { return e->path == path; });
    if (found == entries_.end())
        return nullptr;
    std::shared_ptr<Entry> entry = *found;
    if (remove)
        entries_.erase(found);
    return entry;
}

bool TDecodeAhead::Expects(const QString& fileName) { return Find(fileName, false) != nullptr; }

TDecodeAhead::Earlier TDecodeAhead::ReadEarlier(const QString& fileName)
{
    const std::shared_ptr<Entry> entry = Find(fileName, false);
    if (!entry)
        return {};
    std::lock_guard lock(entry->mutex);
    return {entry->bytes, entry->view};
}

void TDecodeAhead::SetScreenNeed(ScreenNeed need)
{
    std::lock_guard guard(entriesMutex_);
    need_ = std::move(need);
}

std::unique_ptr<TGraphic> TDecodeAhead::Take(const QString& fileName, const QByteArray& bytes, const ScreenNeed& need)
{
    const std::shared_ptr<Entry> entry = Find(fileName, true);
    if (!entry)
        return nullptr;

    std::unique_lock lock(entry->mutex);
    const bool shared = entry->bytes.constData() == bytes.constData() && entry->bytes.size() == bytes.size();
    const bool same = entry->kind == KindOf(fileName) && !entry->bytes.isNull() && (shared || entry->bytes == bytes);
    if (!same || entry->cancel.load()) {
        lock.unlock();
        if (entry->scheduled)
            entry->Cancel();
        else
            ++counts_->cancelled;
        return nullptr;
    }
    if (entry->kind == Kind::Jpeg) {
        // Running or finished, the decode goes on for the picture; one refused or failed ahead
        // leaves the load to decode afresh and report.
        if (!entry->jpeg || entry->jpeg->Cancelled() || entry->jpeg->OutOfMemory())
            return nullptr;
        if (!entry->jpeg->Covers(need)) { // the screen asks for more now (a larger window)
            entry->jpeg->Cancel();
            return nullptr;
        }
        return entry->jpeg->Picture();
    }
    // A bitmap is whole at load: a decode under way is waited for, as the load would decode it
    // itself; one not begun yet (waiting for another picture) is left.
    if (!entry->converting && !entry->done) {
        entry->cancel.store(true);
        return nullptr;
    }
    entry->changed.wait(lock, [&] { return entry->done; });
    if (entry->bitmap.isNull() || entry->shown != colour::ScreenDestination()) // the display's colours changed
        return nullptr;
    auto graphic = MakeScreenImageGraphic(entry->bitmap, entry->shown);
    entry->ReleaseBitmap();
    return graphic;
}

} // namespace platform
