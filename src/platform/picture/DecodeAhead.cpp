#include "platform/picture/DecodeAhead.h"

#include "platform/picture/BitmapDecoder.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PictureKind.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/QtImageGraphic.h"
#include "platform/picture/ScreenColourGraphic.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

enum class Kind { None,
    Jpeg,
    Bitmap };

Kind KindOf(const QByteArray& path)
{
    const PictureKind kind = KindOfFile(path);
    return kind == PictureKind::Jpeg ? Kind::Jpeg : kind == PictureKind::Bitmap ? Kind::Bitmap
                                                                                : Kind::None;
}

// A native path made absolute against the current folder, byte for byte.
QByteArray Absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    QByteArray folder(4096, Qt::Uninitialized);
    while (!::getcwd(folder.data(), std::size_t(folder.size()))) {
        if (errno != ERANGE)
            return path;
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    return folder.endsWith('/') ? folder + path : folder + '/' + path;
}

} // namespace

struct TDecodeAhead::Counts {
    std::atomic<int> finished{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> refused{0};
    std::atomic<int> served{0};
    std::atomic<std::size_t> bitmapBytes{0}; // bitmap pixels held ahead (not in pixel buffers)
    std::atomic<std::size_t> fileBytes{0}; // the neighbours' file bytes held ahead

    std::size_t InUse() const { return PixelMemoryInUse() + bitmapBytes.load() + fileBytes.load(); }
};

struct TDecodeAhead::Entry {
    Entry(QByteArray file, Kind k, bool spare) : path(std::move(file)), kind(k), prepareSpare(spare) {}

    const QByteArray path;
    const Kind kind;
    const bool prepareSpare;
    bool scheduled = false; // under the entries mutex while listed
    std::atomic<bool> cancel{false};

    std::mutex mutex; // guards what follows
    std::condition_variable changed;
    bool done = false; // the work ahead is through with this entry
    bool converting = false; // a bitmap's decode has begun (it cannot be stopped)
    QByteArray bytes; // the file's bytes, once read (counted in Counts::fileBytes)
    FileIdentity identity; // of the file the bytes were read from
    std::size_t available = 0; // the memory the budget divided when the work began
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
    : QObject(parent), available_(AvailableMemory), counts_(std::make_shared<Counts>())
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &TDecodeAhead::StartPending);
}

TDecodeAhead::~TDecodeAhead()
{
    SetNeighbours({});
    // A step not started yet runs here and ends at once, cancelled; a running one ends at its
    // next check.
    for (;;) {
        JobHandle job;
        {
            std::lock_guard guard(entriesMutex_);
            if (jobs_.empty())
                return;
            job = jobs_.back();
            jobs_.pop_back();
        }
        Scheduler::Shared().RunOrWait(job);
    }
}

void TDecodeAhead::SetAvailableMemory(std::function<std::size_t()> available)
{
    std::lock_guard guard(entriesMutex_);
    available_ = std::move(available);
}

int TDecodeAhead::Finished() const { return counts_->finished.load(); }

int TDecodeAhead::Cancelled() const { return counts_->cancelled.load(); }

int TDecodeAhead::Refused() const { return counts_->refused.load(); }

int TDecodeAhead::Served() const { return counts_->served.load(); }

bool TDecodeAhead::WaitIdle(int milliseconds)
{
    StartPending();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // A step posts the next one before it ends: the last one found unfinished is the last.
    for (;;) {
        JobHandle job;
        {
            std::lock_guard guard(entriesMutex_);
            const auto running = std::find_if(jobs_.begin(), jobs_.end(), [](const JobHandle& j) { return !j->Finished(); });
            if (running == jobs_.end())
                return true;
            job = *running;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!Scheduler::Shared().Wait(job, std::max(left, std::chrono::milliseconds(0))))
            return false;
    }
}

void TDecodeAhead::SetNeighbours(const QList<QByteArray>& paths)
{
    std::lock_guard guard(entriesMutex_);
    std::vector<std::shared_ptr<Entry>> kept;
    for (const QByteArray& path : paths.mid(0, kMaxPictures)) {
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
    StartNext(false);
}

void TDecodeAhead::StartNext(bool ended)
{
    // One picture at a time, most likely first: the other cores stay with the shown picture and
    // the window, and the first neighbour is ready as soon as it can be.
    std::shared_ptr<Entry> next;
    {
        std::lock_guard guard(entriesMutex_);
        if (ended)
            working_ = false;
        if (working_)
            return;
        for (const auto& entry : entries_)
            if (!entry->scheduled) {
                entry->scheduled = true;
                working_ = true;
                next = entry;
                break;
            }
    }
    if (next)
        Post(next, &TDecodeAhead::Read);
}

void TDecodeAhead::Post(const std::shared_ptr<Entry>& entry, void (TDecodeAhead::*step)(const std::shared_ptr<Entry>&))
{
    // Each step is a job of its own: none starts while the shown picture's or a print's work
    // runs or waits.
    std::lock_guard guard(entriesMutex_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const JobHandle& job) { return job->Finished(); }),
        jobs_.end());
    jobs_.push_back(Scheduler::Shared().Post(Priority::Ahead, [this, entry, step](Job&) { (this->*step)(entry); }));
}

bool TDecodeAhead::CancelledAt(const std::shared_ptr<Entry>& entry)
{
    if (!entry->cancel.load())
        return false;
    End(entry, Outcome::Cancelled);
    return true;
}

void TDecodeAhead::End(const std::shared_ptr<Entry>& entry, Outcome outcome)
{
    ++(outcome == Outcome::Cancelled      ? counts_->cancelled
            : outcome == Outcome::Refused ? counts_->refused
                                          : counts_->finished);
    entry->Finish();
    StartNext(true);
    if (outcome != Outcome::Cancelled)
        Scheduler::Deliver(this, [this, path = entry->path] { emit Ready(path); });
}

void TDecodeAhead::Read(const std::shared_ptr<Entry>& entry)
{
    if (CancelledAt(entry))
        return;
    std::size_t available;
    {
        std::lock_guard guard(entriesMutex_);
        available = available_();
    }
    QByteArray bytes;
    FileIdentity identity;
    try {
        PictureFile file(entry->path);
        // The file's bytes are held too: a file too big for the budget is not even read.
        if (!FitsDecodeAheadBudget(counts_->InUse(), std::size_t(file.SizeHint()), available)) {
            End(entry, Outcome::Refused);
            return;
        }
        file.ReadHead(entry->kind == Kind::Jpeg ? HeaderProbe(ProbeJpegFile) : HeaderProbe(ProbeBitmapFile));
        bytes = file.ReadAll();
        identity = file.Identity();
    } catch (const Exception&) {
        End(entry, Outcome::Finished); // the load meets the same and reports it
        return;
    }
    {
        std::lock_guard lock(entry->mutex);
        entry->bytes = bytes;
        entry->identity = identity;
        entry->available = available;
        entry->fileCounts = counts_;
        counts_->fileBytes += static_cast<std::size_t>(bytes.size());
    }
    if (CancelledAt(entry))
        return;
    Post(entry, &TDecodeAhead::Decode);
}

void TDecodeAhead::Decode(const std::shared_ptr<Entry>& entry)
{
    if (CancelledAt(entry))
        return;
    const QByteArray bytes = entry->bytes; // written by the step before, read only since
    const std::size_t available = entry->available;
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
            End(entry, Outcome::Finished); // the load meets the same header and reports it
            return;
        }
        if (!FitsDecodeAheadBudget(inUse, decode->PixelBytes(), available)) {
            End(entry, Outcome::Refused);
            return;
        }
        {
            std::lock_guard lock(entry->mutex);
            if (entry->cancel.load())
                decode->Cancel();
            entry->jpeg = decode;
        }
        decode->Run();
        if (decode->Cancelled()) {
            End(entry, Outcome::Cancelled);
            return;
        }
        if (entry->prepareSpare && FitsDecodeAheadBudget(counts_->InUse(), decode->PixelBytes(), available))
            PrepareSpare(decode->PixelBytes());
        End(entry, Outcome::Finished);
        return;
    }

    bool cancelled;
    {
        std::lock_guard lock(entry->mutex);
        cancelled = entry->cancel.load();
        entry->converting = !cancelled;
    }
    if (cancelled) {
        End(entry, Outcome::Cancelled);
        return;
    }
    // A bitmap may declare any size: only what the budget leaves is decoded.
    const std::size_t left = FitsDecodeAheadBudget(inUse, 0, available) ? available / 4 - inUse : 0;
    QImage image;
    colour::DestinationPtr screen = colour::ScreenDestination();
    try {
        image = DecodeBitmap(bytes, std::min<std::int64_t>(MaxBitmapPixels, static_cast<std::int64_t>(left / 4)),
            screen.get());
    } catch (const Exception& error) {
        End(entry, error.Kind() == ErrorKind::OutOfMemory ? Outcome::Refused : Outcome::Finished);
        return;
    } catch (const std::bad_alloc&) {
        End(entry, Outcome::Refused);
        return;
    }
    if (CancelledAt(entry))
        return;
    {
        std::lock_guard lock(entry->mutex);
        entry->bitmap = std::move(image);
        entry->shown = std::move(screen);
        entry->counts = counts_;
        counts_->bitmapBytes += static_cast<std::size_t>(entry->bitmap.sizeInBytes());
    }
    End(entry, Outcome::Finished);
}

void TDecodeAhead::SetScreenNeed(ScreenNeed need)
{
    std::lock_guard guard(entriesMutex_);
    need_ = std::move(need);
}

std::shared_ptr<TDecodeAhead::Entry> TDecodeAhead::Find(const QByteArray& nativePath, bool remove)
{
    const QByteArray path = Absolute(nativePath);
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

bool TDecodeAhead::Expects(const QByteArray& nativePath) { return Find(nativePath, false) != nullptr; }

std::unique_ptr<TGraphic> TDecodeAhead::Take(const QByteArray& nativePath, const FileIdentity& identity,
    const ScreenNeed& need)
{
    const std::shared_ptr<Entry> entry = Find(nativePath, true);
    if (!entry)
        return nullptr;

    const auto drop = [&] {
        if (entry->scheduled)
            entry->Cancel();
        else
            ++counts_->cancelled;
        return nullptr;
    };
    std::unique_lock lock(entry->mutex);
    if (entry->bytes.isNull() || !entry->identity.Vouches(identity) || entry->cancel.load()) {
        lock.unlock();
        return drop();
    }
    if (entry->kind == Kind::Jpeg) {
        // Running or finished, the decode goes on for the picture; one refused or failed ahead
        // leaves the load to decode afresh and report.
        if (!entry->jpeg || entry->jpeg->Cancelled() || entry->jpeg->OutOfMemory()) {
            lock.unlock();
            return drop();
        }
        if (!entry->jpeg->Covers(need)) { // the screen asks for more now (a larger window)
            entry->jpeg->Cancel();
            return nullptr;
        }
        ++counts_->served;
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
    ++counts_->served;
    return graphic;
}

} // namespace platform
