#pragma once

// The viewer's client of the decoder processes (see README.md, "The decoder process"). Each
// request goes to a decoder started ahead of it, which decodes that one picture and ends; the
// next one is started as a request takes the last. Everything runs on the thread that owns the
// client, woken by its event loop through socket notifiers on the sockets and on the
// processes' pidfds.

#include "platform/decoding/Launch.h"
#include "platform/picture/PictureFile.h"
#include "protocol/Protocol.h"
#include "protocol/Reception.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace platform::decoding {

enum class DecodeError {
    None,
    CannotOpen, // not a regular file, or it cannot be opened
    CannotStart, // no decoder program, or it cannot be started
    Picture, // the picture is bad: the decoder's message says how
    OutOfMemory, // the picture needs more than its budget
    Cancelled,
    Crashed, // the decoder ended before its answer (a fault, a kill, its memory limit)
    Protocol, // the decoder sent what the protocol does not allow
};

struct DecodeResult {
    DecodeError error = DecodeError::None;
    QString message; // for the user; empty when None
    // The pixels (sealed, read-only) whenever a header came: all rows when None, else the
    // stream rows counted in rows.
    std::shared_ptr<const protocol::Pixels> pixels;
    int rows = 0;
    // An animation's frames (pixels holds the last one) and how often it plays (0: for ever).
    std::vector<protocol::Reception::Frame> frames;
    int loops = 1;
    // The file the decoder read, as it was opened.
    FileIdentity identity;

    // The pixels as an image over the mapping, which it keeps alive; null without pixels.
    QImage Image() const { return ImageOf(pixels); }
    static QImage ImageOf(const std::shared_ptr<const protocol::Pixels>& pixels);
};

// The answer to a request for a picture's facts.
struct FactsResult {
    DecodeError error = DecodeError::None;
    QString message; // for the user; empty when None
    protocol::Facts facts; // checked by protocol::Reception; empty unless None
};

class DecoderClient : public QObject {
    Q_OBJECT
public:
    // program: the decoder to start (empty: FindDecoder()). One decoder is started at once.
    explicit DecoderClient(const QString& program = {}, QObject* parent = nullptr);
    // Kills every decoder and waits for each to end.
    ~DecoderClient() override;

    // Opens the file (a regular file only, without waiting) and hands it to a decoder, with
    // the size the pixels must cover (empty: all of them) and what the picture may take
    // (0: PixelBufferLimit()). A request under way is cancelled first. Returns the request's
    // number; its result comes through Finished, possibly before this returns.
    int Decode(const QByteArray& nativePath, protocol::Format format, QSize need = {}, std::size_t budget = 0);
    // As Decode, for the picture's facts (format, size, profile, EXIF fields) in place of its
    // pixels; the result comes through FactsFound. It takes the place of a request under way.
    int Facts(const QByteArray& nativePath, protocol::Format format);
    // Ends the request under way at once with Cancelled. Its decoder is told to stop and is
    // killed when it has not ended within kCancelBoundMs.
    void Cancel();

    static constexpr int kCancelBoundMs = 500;

    // The processes started (the decoder of the request under way, the one waiting), for tests.
    pid_t DecodingPid() const;
    pid_t WaitingPid() const;
    // The confinement layers the decoder of the request under way (from its header on) or of the
    // last one reported (protocol::Layer).
    std::uint32_t Layers() const { return layers_; }

signals:
    // The pixels' memfd has come: partial holds them with no rows yet (rows come to them as
    // Progressed tells, until Finished).
    void Began(int request, const platform::decoding::DecodeResult& partial);
    // Stream rows complete: rows of all.
    void Progressed(int request, int rows, int all);
    void Finished(int request, const platform::decoding::DecodeResult& result);
    void FactsFound(int request, const platform::decoding::FactsResult& result);

private:
    struct Decoder;
    Decoder* Start();
    int Request(const QByteArray& nativePath, protocol::Mode mode, protocol::Format format, QSize need,
        std::size_t budget);
    void Answer(int request, protocol::Mode mode, const DecodeResult& result, const protocol::Facts& facts);
    void Readable(Decoder* decoder);
    void Ended(Decoder* decoder);
    void Finish(Decoder* decoder, const DecodeResult& result);
    void Retire(Decoder* decoder, bool kill);
    void Forget(Decoder* decoder);

    QString program_;
    std::list<std::unique_ptr<Decoder>> decoders_;
    Decoder* waiting_ = nullptr;
    Decoder* decoding_ = nullptr;
    int requests_ = 0;
    std::uint32_t layers_ = 0;
};

} // namespace platform::decoding
