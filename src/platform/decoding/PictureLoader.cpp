/*
 * Turns a request for a picture file into one answer, using two decoder clients: shown_ for the
 * load asked for and ahead_ for its neighbours. Load first looks in aheads_ for a decode it can
 * use, else asks shown_, and the clients' signals carry the outcome to done_. load_ marks a load
 * still owed its answer and request_ a decode of shown_ still running, so after an early answer
 * load_ is 0 while request_ is not. State is cleared before calling out, because the answer may
 * start the next load.
 */
#include "platform/decoding/PictureLoader.h"

#include "platform/picture/PictureKind.h"

#include <sys/stat.h>

#include <algorithm>

namespace platform::decoding {

protocol::Format FormatOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return protocol::Format::Bitmap;
    case PictureKind::Png: return protocol::Format::Png;
    case PictureKind::Gif: return protocol::Format::Gif;
    case PictureKind::Webp: return protocol::Format::Webp;
    case PictureKind::Tiff: return protocol::Format::Tiff;
    case PictureKind::Heif: return protocol::Format::Heif;
    case PictureKind::Jxl: return protocol::Format::Jxl;
    case PictureKind::Raw: return protocol::Format::Raw;
    // Named one by one rather than under a default, so a compiler that checks switches over enums
    // can point out a kind added later.
    case PictureKind::Jpeg:
    case PictureKind::Icon:
    case PictureKind::Metafile:
    case PictureKind::Unknown: break;
    }
    return protocol::Format::Jpeg;
}

namespace {

// Whether pixels decoded for a need of held cover a need of wanted: the same need, or pixels
// that already hold the whole picture or as many as wanted.
bool Covers(const DecodeResult& result, QSize wanted)
{
    if (!result.pixels)
        return false;
    const protocol::Header& sizes = result.pixels->Sizes();
    if (sizes.width == sizes.naturalWidth && sizes.height == sizes.naturalHeight)
        return true;
    // An invalid wanted size is met by the whole picture alone. Pixels of 2000x1500 from a
    // 4000x3000 picture cover 1920x1080 but not 2560x1440, which is wider.
    return wanted.isValid() && sizes.width >= wanted.width() && sizes.height >= wanted.height();
}

bool StillTheFile(const QByteArray& nativePath, const FileIdentity& read)
{
    struct stat info {};
    return ::stat(nativePath.constData(), &info) == 0 && FileIdentity::Of(info).Vouches(read);
}

} // namespace

TPictureLoader::TPictureLoader(const QString& program, QObject* parent)
    : QObject(parent), shown_(std::make_unique<DecoderClient>(program, this)),
      ahead_(std::make_unique<DecoderClient>(program, this)), redecoder_(this)
{
    // The load is answered as soon as the pixels' memfd comes, with a picture that fills as the
    // rows do: the view shows the rows as they are decoded.
    connect(shown_.get(), &DecoderClient::Began, this, [this](int request, const DecodeResult& partial) {
        // A report from a replaced request carries another number, and done_ is empty once the
        // load has been answered.
        if (request != request_ || request_ == 0 || !done_)
            return;
        auto graphic = std::make_unique<TDecodedGraphic>(partial, path_, FormatOf(KindOfFile(path_)), &redecoder_);
        graphic->SetGrowing(true);
        // The answer takes ownership of the picture, so what stays here is a bare pointer and a
        // token that tells whether it still exists.
        growing_ = graphic.get();
        growingAlive_ = graphic->Alive();
        // The load is answered now, but request_ stays set: rows are still to come, and StartAhead
        // holds back until they are done.
        load_ = 0;
        LoadResult loaded;
        loaded.graphic = std::move(graphic);
        const Answer done = std::exchange(done_, {});
        done(std::move(loaded));
    });
    connect(shown_.get(), &DecoderClient::Progressed, this, [this](int request, int rows, int) {
        if (request == request_ && request_ != 0)
            if (TDecodedGraphic* graphic = Growing())
                graphic->Grow(rows);
    });
    connect(shown_.get(), &DecoderClient::Finished, this, [this](int request, const DecodeResult& result) {
        if (request != request_ || request_ == 0)
            return;
        request_ = 0;
        if (TDecodedGraphic* graphic = Growing()) {
            growing_ = nullptr;
            graphic->Grown(result);
            // The answer has already been given, so a later failure cannot go through it and is
            // sent to the error report instead; a cancelled decode stays silent.
            if (result.error != DecodeError::None && result.error != DecodeError::Cancelled)
                platform::Guarded([failure = FailureOf(result, path_)] { failure.Throw(); });
            return;
        }
        Answer_(result);
    });
    connect(ahead_.get(), &DecoderClient::Finished, this, [this](int request, const DecodeResult& result) {
        const auto it = std::find_if(aheads_.begin(), aheads_.end(), [request](const Ahead& a) { return a.request == request; });
        if (it == aheads_.end())
            return;
        it->request = 0;
        ++aheadFinished_;
        // Copied because the entry may be erased below, and the answer may change aheads_ before
        // the signal is emitted.
        const QByteArray path = it->path;
        // Load left request_ at 0 when it found this decode under way, which is how a waiting load
        // differs from one that shown_ is decoding.
        if (path == path_ && load_ != 0 && request_ == 0) {
            // The load under way waits for this very decode.
            aheads_.erase(it);
            ++served_;
            Answer_(result);
        } else if (result.error == DecodeError::None) {
            it->result = result;
        } else {
            aheads_.erase(it); // its load decodes it again and reports what it finds
        }
        emit AheadReady(path);
        StartAhead();
    });
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &TPictureLoader::StartAhead);
}

TPictureLoader::~TPictureLoader() = default;

// Gives null once the picture has been destroyed by its owner or let go by Cancel, and late rows
// are then dropped.
TDecodedGraphic* TPictureLoader::Growing() const
{
    const auto alive = growingAlive_.lock();
    return alive && *alive ? growing_ : nullptr;
}

// The answer to the load under way; it may start the next load from inside.
void TPictureLoader::Answer_(const DecodeResult& result)
{
    // Both fields are emptied before the call; emptied afterwards, they would wipe the load that
    // done may just have started.
    load_ = 0;
    const Answer done = std::exchange(done_, {});
    if (done)
        done(ResultOf(result, path_, FormatOf(KindOfFile(path_))));
}

LoadResult TPictureLoader::ResultOf(const DecodeResult& result, const QByteArray& path, protocol::Format format)
{
    LoadResult loaded;
    if (result.error != DecodeError::None)
        loaded.failure = FailureOf(result, path);
    else
        loaded.graphic = std::make_unique<TDecodedGraphic>(result, path, format, &redecoder_);
    return loaded;
}

void TPictureLoader::Load(const QByteArray& nativePath, QSize need, Answer done)
{
    Cancel();
    // The number is new for each load, so a queued answer can tell whether its own load is still
    // the current one.
    const int load = ++loads_;
    load_ = load;
    done_ = std::move(done);
    path_ = nativePath;
    need_ = need;
    const auto it = std::find_if(aheads_.begin(), aheads_.end(), [&](const Ahead& a) { return a.path == nativePath; });
    if (it != aheads_.end()) {
        if (it->request != 0 && it->need == need)
            return; // decoding ahead now: the load takes its result
        // A decode made for another need still serves if it has enough pixels, but the file is
        // checked again, since it may have changed after it was read.
        if (it->result && Covers(*it->result, need) && StillTheFile(nativePath, it->result->identity)) {
            const DecodeResult result = *it->result;
            aheads_.erase(it);
            ++served_;
            // Queued so that done is not called from inside Load. If load 5 is cancelled or
            // replaced by load 6 before the event loop gets here, load_ no longer equals 5 and
            // nothing is answered.
            QMetaObject::invokeMethod(
                this,
                [this, load, result] {
                    if (load_ == load)
                        Answer_(result);
                },
                Qt::QueuedConnection);
            return;
        }
        // Taken off first: the cancel's own report must not find it.
        const bool decoding = it->request != 0;
        aheads_.erase(it);
        if (decoding)
            ahead_->Cancel();
    }
    // Reached when nothing ahead fits: no entry, too few pixels, a changed file, or a decode under
    // way for a different need.
    request_ = shown_->Decode(nativePath, FormatOf(KindOfFile(nativePath)), need);
}

// Leaves the work ahead alone: a load that was waiting for a decode there gives up its answer,
// while the decode goes on and its result is kept.
void TPictureLoader::Cancel()
{
    load_ = 0;
    done_ = {};
    growing_ = nullptr; // what it has stays; the rest never comes
    if (request_ != 0) {
        // Cleared first, so that the report of the cancelled decode is not taken for a current
        // one.
        request_ = 0;
        shown_->Cancel();
    }
}

void TPictureLoader::SetNeighbours(const QList<QByteArray>& paths)
{
    QList<QByteArray> wanted;
    // The list is cut before the kinds are sorted out, so a neighbour read in process uses up one
    // of the places.
    for (const QByteArray& path : paths.mid(0, kAheadPictures))
        if (DecodedApart(KindOfFile(path)))
            wanted << path;
    bool cancel = false;
    for (auto it = aheads_.begin(); it != aheads_.end();) {
        // A load waiting for its decode keeps it.
        if (!wanted.contains(it->path) && !(it->request != 0 && it->path == path_ && load_ != 0)) {
            cancel = cancel || it->request != 0;
            it = aheads_.erase(it);
        } else {
            ++it;
        }
    }
    // Taken off first: the cancel's own report must not find it.
    if (cancel)
        ahead_->Cancel();
    for (const QByteArray& path : wanted)
        if (std::none_of(aheads_.begin(), aheads_.end(), [&](const Ahead& a) { return a.path == path; }))
            aheads_.push_back({path, need_, 0, std::nullopt});
    // Starting a running timer begins its interval anew, so stepping quickly through files puts
    // the decodes off until the selection rests.
    if (!wanted.isEmpty())
        settle_.start();
}

void TPictureLoader::StartAhead()
{
    // A decode for the view goes first, and ahead_ is given one file at a time; the end of a
    // decode ahead calls this again for the next entry.
    if (request_ != 0 || std::any_of(aheads_.begin(), aheads_.end(), [](const Ahead& a) { return a.request != 0; }))
        return;
    for (Ahead& ahead : aheads_) {
        if (ahead.result)
            continue;
        // The need is taken afresh, as a load may have changed it since the entry was listed.
        ahead.need = need_;
        ahead.request = ahead_->Decode(ahead.path, FormatOf(KindOfFile(ahead.path)), ahead.need);
        return;
    }
}

} // namespace platform::decoding
