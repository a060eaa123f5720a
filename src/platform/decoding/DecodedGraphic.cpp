/*
 * Holds a picture's decoded frames, draws the one on view, times an animation and asks for the
 * file again when more pixels are needed. Take turns a result into frames, whether it comes with
 * the constructor, from Grown or through Redecode's callback; it goes back to the first frame and
 * calls Play, and Play and Advance then drive each other through a single-shot timer. natural_ is
 * the picture's full size, which the held pixels may fall short of. A copy made without enough
 * pixels stays empty until StartDecode, and Complete raises the failure of such a decode.
 */
#include "platform/decoding/DecodedGraphic.h"

#include "platform/picture/PictureFile.h"

#include <QPainter>

#include <algorithm>

namespace platform::decoding {

// A delay of 10 ms becomes 100, and so do 0 and a negative one; 20 ms stays 20.
int ShownDelay(int delayMs) { return delayMs < kFastestDelayMs ? kSlowDelayMs : delayMs; }

// None gives an empty Failure. The other cases keep the decoder's message, except Crashed and
// Protocol, which put a sentence of their own in its place; a message left empty gets a general
// one at the end.
Failure FailureOf(const DecodeResult& result, const QByteArray& nativePath)
{
    Failure failure;
    failure.message = result.message;
    switch (result.error) {
    case DecodeError::None: return {};
    case DecodeError::Cancelled: failure.kind = ErrorKind::Aborted; break;
    case DecodeError::CannotOpen: failure.kind = ErrorKind::CannotOpen; break;
    case DecodeError::OutOfMemory: failure.kind = ErrorKind::OutOfMemory; break;
    case DecodeError::Picture: failure.kind = ErrorKind::BadPicture; break;
    case DecodeError::CannotStart: failure.kind = ErrorKind::General; break;
    case DecodeError::Crashed:
        // The decoder's end code says nothing to a user; it goes below, in the detail.
        failure.kind = ErrorKind::General;
        failure.message = QStringLiteral("The picture's decoder stopped before it had finished");
        failure.detail = FileDetail(ShownFileName(nativePath), result.message);
        return failure;
    case DecodeError::Protocol:
        failure.kind = ErrorKind::General;
        failure.message = QStringLiteral("The picture's decoder gave an answer that cannot be used");
        break;
    }
    if (failure.message.isEmpty())
        failure.message = QStringLiteral("The picture cannot be decoded");
    failure.detail = FileDetail(ShownFileName(nativePath), {});
    return failure;
}

void TRedecoder::Decode(const QByteArray& nativePath, protocol::Format format, QSize need,
    std::function<void(const DecodeResult&)> done)
{
    if (!client_) {
        client_ = std::make_unique<DecoderClient>(QString(), this);
        connect(client_.get(), &DecoderClient::Finished, this, [this](int request, const DecodeResult& result) {
            if (request != request_ || !done_)
                return;
            // done_ is emptied before the call, so a callback that asks for another decode can set
            // the next one without losing it.
            const auto done = std::exchange(done_, {});
            done(result);
        });
    }
    done_ = std::move(done);
    request_ = client_->Decode(nativePath, format, need);
}

TDecodedGraphic::TDecodedGraphic(const DecodeResult& result, QByteArray nativePath, protocol::Format format,
    TRedecoder* redecoder, bool screen)
    : path_(std::move(nativePath)), format_(format), screen_(screen), redecoder_(redecoder)
{
    Take(result);
}

// The size is known before the pixels are: Width and Height answer from natural_, while PixelSize
// is empty and Draw paints nothing until a decode brings a result.
TDecodedGraphic::TDecodedGraphic(QByteArray nativePath, protocol::Format format, QSize natural, QSize need,
    TRedecoder* redecoder)
    : path_(std::move(nativePath)), format_(format), natural_(natural), screen_(false), redecoder_(redecoder),
      pending_(need)
{
}

// Redecode's callback may outlive the picture, since the redecoder holds it; it looks at alive_
// before it touches the picture.
TDecodedGraphic::~TDecodedGraphic() { *alive_ = false; }

void TDecodedGraphic::Take(const DecodeResult& result)
{
    frames_.clear();
    if (result.frames.empty()) {
        // A still picture becomes a single frame without delay. Its image may be null, which Draw
        // skips.
        frames_.push_back({result.Image(), 0});
    } else {
        for (const auto& frame : result.frames)
            frames_.push_back({DecodeResult::ImageOf(frame.pixels), frame.delayMs});
    }
    if (result.pixels)
        natural_ = QSize(result.pixels->Sizes().naturalWidth, result.pixels->Sizes().naturalHeight);
    loops_ = result.loops;
    frame_ = 0;
    played_ = 0;
    Play();
}

int TDecodedGraphic::FrameDelay(int frame) const
{
    return frame >= 0 && frame < Frames() ? ShownDelay(frames_[std::size_t(frame)].delayMs) : 0;
}

// Only the picture on screen plays; a copy for a print or the clipboard keeps the frame on view.
void TDecodedGraphic::Play()
{
    if (!screen_ || frames_.size() < 2) {
        timer_.reset();
        return;
    }
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Advance(); });
    }
    // Started afresh for each frame, as each has its own delay.
    timer_->start(FrameDelay(frame_));
}

void TDecodedGraphic::Advance()
{
    if (frame_ + 1 < Frames()) {
        ++frame_;
    } else {
        ++played_;
        // With 3 frames and loops_ 2 the frames run 0 1 2 0 1 2, then played_ reaches 2 and the
        // return leaves the timer stopped. With loops_ 0 it goes round without end.
        if (loops_ != 0 && played_ >= loops_)
            return; // the last frame stays
        frame_ = 0;
    }
    Play();
    if (OnProgress)
        OnProgress();
}

QSize TDecodedGraphic::PixelSize() const
{
    return frames_.empty() ? QSize() : frames_[std::size_t(frame_)].image.size();
}

void TDecodedGraphic::Grow(int rows)
{
    if (!growing_ || rows <= rows_)
        return;
    rows_ = rows;
    if (OnProgress)
        OnProgress();
}

void TDecodedGraphic::Grown(const DecodeResult& result)
{
    if (!growing_)
        return;
    growing_ = false;
    // After a failure the image already held stays, and Draw paints it whole now that growing_ is
    // off.
    if (result.error == DecodeError::None)
        Take(result);
    if (OnProgress)
        OnProgress();
}

void TDecodedGraphic::Draw(QPainter& painter, const QRect& rect)
{
    if (frames_.empty())
        return;
    const QImage& image = frames_[std::size_t(frame_)].image;
    if (image.isNull())
        return;
    if (growing_) {
        // Only the rows decoded so far, where they fall in rect.
        if (rows_ <= 0)
            return;
        const int rows = std::min(rows_, image.height());
        // With 250 of 1000 rows decoded and a rect 400 high, the band is its top 100.
        const QRectF band(rect.x(), rect.y(), rect.width(), double(rect.height()) * rows / image.height());
        painter.save();
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        painter.drawImage(band, image, QRectF(0, 0, image.width(), rows));
        painter.restore();
        return;
    }
    painter.save();
    if (screen_ && image.hasAlphaChannel()) {
        // A neutral checkerboard of fixed squares on screen, whatever the zoom.
        static const QImage board = [] {
            QImage tile(16, 16, QImage::Format_RGB32);
            tile.fill(QColor(0x99, 0x99, 0x99));
            QPainter p(&tile);
            p.fillRect(0, 0, 8, 8, QColor(0x66, 0x66, 0x66));
            p.fillRect(8, 8, 8, 8, QColor(0x66, 0x66, 0x66));
            return tile;
        }();
        painter.fillRect(rect, QBrush(board));
    }
    // This keeps a PDF output from storing the image with JPEG loss.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(rect, image);
    painter.restore();
}

std::unique_ptr<TGraphic> TDecodedGraphic::Clone() const
{
    auto copy = std::make_unique<TDecodedGraphic>(path_, format_, natural_, QSize(), redecoder_.data());
    copy->frames_ = frames_;
    copy->frame_ = frame_;
    copy->loops_ = loops_;
    // Set before Play, which starts a timer only for the screen.
    copy->screen_ = screen_;
    copy->pending_ = {};
    copy->Play();
    return copy;
}

std::unique_ptr<TGraphic> TDecodedGraphic::WholeCopy(QSize need) const
{
    const QSize held = PixelSize();
    // With a natural size of 4000x3000 and 1000x750 held, a need of 800x600 is covered and the
    // frame on view is copied; a need of 2000x1500 gives an empty copy to be decoded later.
    // Without a redecoder the held pixels have to do.
    const bool covers = !growing_
        && (held == natural_ || (need.isValid() && held.width() >= need.width() && held.height() >= need.height()));
    if (covers || !redecoder_) {
        auto copy = std::make_unique<TDecodedGraphic>(path_, format_, natural_, QSize(), redecoder_.data());
        if (!frames_.empty())
            copy->frames_ = {frames_[std::size_t(frame_)]};
        return copy;
    }
    return std::make_unique<TDecodedGraphic>(path_, format_, natural_, need.isValid() ? need : natural_,
        redecoder_.data());
}

void TDecodedGraphic::StartDecode()
{
    if (pending_.isEmpty() || decoding_)
        return;
    Redecode(pending_);
}

void TDecodedGraphic::Redecode(QSize need)
{
    if (!redecoder_)
        return;
    decoding_ = true;
    pending_ = need;
    redecoder_->Decode(path_, format_, need, [this, alive = std::weak_ptr<bool>(alive_)](const DecodeResult& result) {
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        decoding_ = false;
        pending_ = {};
        if (result.error == DecodeError::None) {
            const int shown = frame_;
            Take(result);
            // Take went back to frame 0. The frame on view is restored, held to the new count: 5
            // becomes 2 when 3 frames come.
            frame_ = std::min(shown, Frames() - 1);
        } else if (!screen_) {
            failure_ = FailureOf(result, path_); // the print or copy that asked for it reports it
        }
        if (OnProgress)
            OnProgress();
    });
}

void TDecodedGraphic::RaiseScreenNeed(QSize device)
{
    const QSize held = PixelSize();
    // An animation is not decoded again, nor is a picture held at its natural size, where there
    // are no more pixels to gain.
    if (!screen_ || decoding_ || growing_ || held.isEmpty() || held == natural_ || frames_.size() > 1)
        return;
    if (device.width() <= held.width() && device.height() <= held.height())
        return;
    // One side beyond the held pixels is enough to ask. Neither side goes past the natural size:
    // 6000x2000 for a picture of 4000x3000 asks for 4000x2000.
    Redecode(device.boundedTo(natural_));
}

void TDecodedGraphic::Complete()
{
    if (failure_)
        failure_.Throw();
}

} // namespace platform::decoding
