/*
 * Runs one decoder process per request and turns what it sends into signals. Request takes the
 * waiting decoder, sends it the open file and starts the next; Readable then reads its messages,
 * and Ended runs when the process is gone. waiting_ and decoding_ point into decoders_, which owns
 * them, and a decoder stays there after its answer until Ended calls Forget. Finish clears
 * decoding_ as it answers, so a request gets one answer even when an error and the process's end
 * come together. Retire stops the use of a decoder's messages and sees that its process ends.
 */
#include "platform/decoding/DecoderClient.h"

#include "platform/picture/PictureFile.h"
#include "platform/picture/PixelBuffer.h"
#include "protocol/Transport.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::decoding {

// Notifier and timer callbacks hold a plain pointer to it, so it lives on the heap and keeps its
// address until Forget.
struct DecoderClient::Decoder {
    Launched process;
    protocol::Reception reception;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> ended;
    std::unique_ptr<QTimer> deadline;
    int request = 0; // the request it decodes; 0 while it waits or once it is done
    protocol::Mode mode = protocol::Mode::Pixels;
    FileIdentity identity; // of the file it decodes
    bool retired = false; // its messages are no longer read

    // A pidfd names this very process, so the signal cannot reach another that was given the same
    // pid. For a process already ended the call fails, and the result is not needed.
    void Kill() const { ::syscall(SYS_pidfd_send_signal, process.pidfd, SIGKILL, nullptr, 0); }
};

namespace {

void ReleasePixels(void* info) { delete static_cast<std::shared_ptr<const protocol::Pixels>*>(info); }

DecodeResult Failure(DecodeError error, const QString& message)
{
    DecodeResult result;
    result.error = error;
    result.message = message;
    return result;
}

// Code 137 reads as signal 9, code 1 as code 1.
QString Ending(int code)
{
    return code > 128 ? QStringLiteral("The picture decoder ended with signal %1").arg(code - 128)
                      : QStringLiteral("The picture decoder ended with code %1").arg(code);
}

// Rows, pixels and frames are carried over whatever the status, so a failed decode can still hand
// on what it had.
DecodeResult AnswerOf(const protocol::Reception& reception)
{
    DecodeResult result;
    result.rows = reception.Rows();
    result.pixels = reception.PixelsSoFar();
    result.frames = reception.Frames();
    if (reception.HasHeader())
        result.loops = reception.Sizes().loops;
    switch (reception.Finished()) {
    case protocol::Status::Ok: break;
    case protocol::Status::Failed:
        result.error = DecodeError::Picture;
        result.message = QString::fromUtf8(reception.Message());
        if (result.message.isEmpty())
            result.message = QStringLiteral("The picture cannot be decoded");
        break;
    case protocol::Status::OutOfMemory:
        result.error = DecodeError::OutOfMemory;
        result.message = QStringLiteral("Out of memory");
        break;
    case protocol::Status::Cancelled:
        result.error = DecodeError::Cancelled;
        result.message = QStringLiteral("Operation aborted");
        break;
    }
    return result;
}

} // namespace

QImage DecodeResult::ImageOf(const std::shared_ptr<const protocol::Pixels>& pixels)
{
    if (!pixels)
        return {};
    const protocol::Header& sizes = pixels->Sizes();
    const QImage::Format format
        = sizes.format == protocol::PixelFormat::Argb32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // The image gets a shared_ptr of its own on the heap, and ReleasePixels deletes it when the
    // last copy of the image goes; until then the mapping stays.
    return QImage(pixels->Data(), sizes.width, sizes.height, static_cast<qsizetype>(sizes.stride), format,
        ReleasePixels, new std::shared_ptr<const protocol::Pixels>(pixels));
}

DecoderClient::DecoderClient(const QString& program, QObject* parent)
    : QObject(parent), program_(program.isEmpty() ? FindDecoder() : program)
{
    waiting_ = Start();
}

DecoderClient::~DecoderClient()
{
    // The notifiers go first, so that no callback runs while the decoders are taken down. All are
    // killed before the first End, so that they die side by side.
    for (const auto& decoder : decoders_) {
        decoder->readable.reset();
        decoder->ended.reset();
        decoder->Kill();
    }
    for (const auto& decoder : decoders_)
        End(decoder->process);
}

DecoderClient::Decoder* DecoderClient::Start()
{
    if (program_.isEmpty())
        return nullptr;
    auto decoder = std::make_unique<Decoder>();
    decoder->process = Launch(program_);
    if (decoder->process.pid < 0)
        return nullptr;
    Decoder* d = decoder.get();
    d->readable = std::make_unique<QSocketNotifier>(d->process.socket, QSocketNotifier::Read);
    // A pidfd becomes readable when its process ends.
    d->ended = std::make_unique<QSocketNotifier>(d->process.pidfd, QSocketNotifier::Read);
    connect(d->readable.get(), &QSocketNotifier::activated, this, [this, d] { Readable(d); });
    connect(d->ended.get(), &QSocketNotifier::activated, this, [this, d] { Ended(d); });
    decoders_.push_back(std::move(decoder));
    return d;
}

int DecoderClient::Decode(const QByteArray& nativePath, protocol::Format format, QSize need, std::size_t budget)
{
    return Request(nativePath, protocol::Mode::Pixels, format, need, budget);
}

int DecoderClient::Facts(const QByteArray& nativePath, protocol::Format format)
{
    return Request(nativePath, protocol::Mode::Facts, format, {}, 0);
}

void DecoderClient::Answer(int request, protocol::Mode mode, const DecodeResult& result, const protocol::Facts& facts)
{
    if (mode == protocol::Mode::Pixels) {
        emit Finished(request, result);
        return;
    }
    FactsResult told;
    told.error = result.error;
    told.message = result.message;
    if (result.error == DecodeError::None)
        told.facts = facts;
    emit FactsFound(request, told);
}

int DecoderClient::Request(
    const QByteArray& nativePath, protocol::Mode mode, protocol::Format format, QSize need, std::size_t budget)
{
    // The request under way is answered with Cancelled here, before the new number exists.
    Cancel();
    const int request = ++requests_;
    // The answer is queued, so the caller has the number before the failure comes; Qt drops it if
    // the client is destroyed first.
    const auto failLater = [this, request, mode](DecodeError error, const QString& message) {
        QMetaObject::invokeMethod(
            this, [this, request, mode, error, message] { Answer(request, mode, Failure(error, message), {}); },
            Qt::QueuedConnection);
        return request;
    };
    struct stat info {};
    // Opened before a decoder is taken: a file that cannot be opened leaves the waiting one for
    // the next request.
    const int fd = OpenPictureFile(nativePath, &info);
    if (fd < 0)
        return failLater(DecodeError::CannotOpen, QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)));
    Decoder* d = waiting_ ? waiting_ : Start();
    waiting_ = nullptr;
    if (!d) {
        ::close(fd);
        return failLater(DecodeError::CannotStart, QStringLiteral("Cannot start the picture decoder"));
    }
    d->request = request;
    d->mode = mode;
    d->identity = FileIdentity::Of(info);
    d->reception.SetBudget(budget ? budget : PixelBufferLimit());
    if (mode == protocol::Mode::Facts)
        d->reception.ExpectFacts();
    decoding_ = d;
    protocol::Request message;
    message.mode = mode;
    message.format = format;
    // A default QSize is -1 x -1 and goes out as 0 x 0, which asks for all the pixels.
    message.needWidth = std::max(0, need.width());
    message.needHeight = std::max(0, need.height());
    message.budget = budget ? budget : PixelBufferLimit();
    // The descriptor travels with the message; this side's copy is closed whether or not it was
    // sent.
    const bool sent = protocol::Send(d->process.socket, &message, sizeof message, fd);
    ::close(fd);
    // The next request's decoder starts now, while this one decodes.
    waiting_ = Start();
    if (!sent)
        Retire(d, true); // its end, already past or now, answers the request
    return request;
}

void DecoderClient::Cancel()
{
    Decoder* d = decoding_;
    if (!d)
        return;
    const protocol::Cancel message;
    // Whether this gets through does not matter: the deadline set in Retire ends a decoder that
    // does not hear it.
    protocol::Send(d->process.socket, &message, sizeof message);
    Finish(d, Failure(DecodeError::Cancelled, QStringLiteral("Operation aborted")));
    Retire(d, false);
}

pid_t DecoderClient::DecodingPid() const { return decoding_ ? decoding_->process.pid : -1; }

pid_t DecoderClient::WaitingPid() const { return waiting_ ? waiting_->process.pid : -1; }

void DecoderClient::Readable(Decoder* d)
{
    // Reads until nothing is waiting, since one wake can stand for several messages.
    for (;;) {
        alignas(std::max_align_t) unsigned char buffer[std::max(sizeof(protocol::Done), sizeof(protocol::Facts))];
        std::size_t size = 0;
        int fd = -1;
        const protocol::Received got
            = protocol::Receive(d->process.socket, buffer, sizeof buffer, &size, &fd, false);
        if (got == protocol::Received::Again)
            return;
        if (got != protocol::Received::Message || d->retired) {
            // A retired decoder's messages are read and dropped, and a descriptor that came with
            // one is closed here, or it would leak.
            if (fd >= 0)
                ::close(fd);
            if (got == protocol::Received::Message)
                continue;
            // The decoder's end has gone: the process follows, or is made to.
            d->readable->setEnabled(false);
            // A plain close without an answer is left to Ended, which learns the exit code and
            // reports Crashed.
            if (d == decoding_ && got == protocol::Received::Broken) {
                Finish(d, Failure(DecodeError::Protocol, QStringLiteral("The picture decoder sent a bad message")));
                Retire(d, true);
            } else {
                Retire(d, false);
            }
            return;
        }
        switch (d->reception.Take(buffer, size, fd)) {
        case protocol::Reception::Event::Hello:
            // A hello may come from a decoder that is still waiting, which must not change the
            // layers reported for the one at work.
            if (d == decoding_)
                layers_ = d->reception.Layers();
            break;
        case protocol::Reception::Event::Header:
            if (d == decoding_) {
                layers_ = d->reception.Layers();
                DecodeResult partial;
                partial.pixels = d->reception.PixelsSoFar();
                partial.loops = d->reception.Sizes().loops;
                partial.identity = d->identity;
                emit Began(d->request, partial);
            }
            [[fallthrough]];
        case protocol::Reception::Event::Progress:
            // Tested again, as a slot on Began may have cancelled the request.
            if (d == decoding_)
                emit Progressed(d->request, d->reception.Rows(), d->reception.StreamRows());
            break;
        case protocol::Reception::Event::Frame: break;
        case protocol::Reception::Event::Done:
            layers_ = d->reception.Layers();
            Finish(d, AnswerOf(d->reception));
            // The loop goes on: with d retired, later messages are dropped until the socket is
            // empty or closed.
            Retire(d, false);
            break;
        case protocol::Reception::Event::Facts:
            layers_ = d->reception.Layers();
            // The facts themselves come from the reception, which Finish passes on to Answer.
            Finish(d, DecodeResult{});
            Retire(d, false);
            break;
        case protocol::Reception::Event::Fault:
            Finish(d, Failure(DecodeError::Protocol, QStringLiteral("The picture decoder sent a bad message")));
            Retire(d, true);
            return;
        }
    }
}

void DecoderClient::Ended(Decoder* d)
{
    // Without this last read, an answer sent just before the end would be reported as a crash.
    if (!d->retired && d->readable->isEnabled())
        Readable(d); // what it sent before it ended
    const int code = Reap(d->process);
    // Without an end code the decoder stays in the list, still watched.
    if (code < 0)
        return;
    // A decoder that is still decoding_ here ended without an answer.
    if (d == decoding_)
        Finish(d, Failure(DecodeError::Crashed, Ending(code)));
    Forget(d);
}

void DecoderClient::Finish(Decoder* d, const DecodeResult& result)
{
    if (d != decoding_)
        return;
    // Cleared before the signal goes out, so a slot may start the next request and find none to
    // cancel.
    decoding_ = nullptr;
    const int request = d->request;
    d->request = 0;
    DecodeResult told = result;
    told.identity = d->identity;
    Answer(request, d->mode, told, d->reception.Facts());
}

void DecoderClient::Retire(Decoder* d, bool kill)
{
    // A decoder that fails while it waits must not be given to the next request.
    if (d == waiting_)
        waiting_ = nullptr;
    d->retired = true;
    if (kill) {
        d->Kill();
        return;
    }
    if (!d->deadline) {
        // A decoder that does not end of itself in time is ended.
        d->deadline = std::make_unique<QTimer>();
        d->deadline->setSingleShot(true);
        connect(d->deadline.get(), &QTimer::timeout, this, [d] { d->Kill(); });
        d->deadline->start(kCancelBoundMs);
    }
}

void DecoderClient::Forget(Decoder* d)
{
    if (d == waiting_)
        waiting_ = nullptr;
    for (auto it = decoders_.begin(); it != decoders_.end(); ++it) {
        if (it->get() == d) {
            // Deleted later: this may run inside one of its notifiers' signals.
            for (QObject* watch : {static_cast<QObject*>(d->readable.release()),
                     static_cast<QObject*>(d->ended.release()), static_cast<QObject*>(d->deadline.release())}) {
                if (!watch)
                    continue;
                // The slots hold d, which erase frees; a signal after that must not reach them.
                disconnect(watch, nullptr, this, nullptr);
                if (auto* notifier = qobject_cast<QSocketNotifier*>(watch))
                    notifier->setEnabled(false);
                watch->deleteLater();
            }
            End(d->process);
            // This frees d, which a caller must not touch afterwards.
            decoders_.erase(it);
            return;
        }
    }
}

} // namespace platform::decoding
