#pragma once

// A picture decoded by a decoder process: its pixels are the sealed memfds the decoder filled,
// mapped read-only; an animation's frames play with their delays.

#include "platform/decoding/DecoderClient.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <memory>
#include <vector>

namespace platform::decoding {

// A delay shorter than this shows for kSlowDelayMs, as browsers do: such files were made for
// players that had a floor of their own.
inline constexpr int kFastestDelayMs = 20;
inline constexpr int kSlowDelayMs = 100;
int ShownDelay(int delayMs);

// The failure a decode's result reports, for the file named (its shown name in the detail).
Failure FailureOf(const DecodeResult& result, const QByteArray& nativePath);

// Where a decoded picture asks for the same file decoded again at more pixels (a zoom, a print).
class TRedecoder : public QObject {
    Q_OBJECT
public:
    explicit TRedecoder(QObject* parent = nullptr) : QObject(parent) {}
    // One request at a time: a newer one cancels the older, whose callback is never called.
    void Decode(const QByteArray& nativePath, protocol::Format format, QSize need,
        std::function<void(const DecodeResult&)> done);

private:
    std::unique_ptr<DecoderClient> client_; // started at the first request
    int request_ = 0;
    std::function<void(const DecodeResult&)> done_;
};

class TDecodedGraphic : public TGraphic {
public:
    // result: a successful decode of nativePath as format. Without screen, transparent pixels
    // are drawn over nothing (a print puts white beneath, a copy keeps them); on screen over a
    // checkerboard.
    TDecodedGraphic(const DecodeResult& result, QByteArray nativePath, protocol::Format format,
        TRedecoder* redecoder, bool screen = true);
    // Decodes nativePath at need when StartDecode is called (a print's copy).
    TDecodedGraphic(QByteArray nativePath, protocol::Format format, QSize natural, QSize need, TRedecoder* redecoder);
    ~TDecodedGraphic() override;

    int Width() const override { return natural_.width(); }
    int Height() const override { return natural_.height(); }
    void Draw(QPainter& painter, const QRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override;
    std::unique_ptr<TGraphic> WholeCopy(QSize need = QSize()) const override;
    QSize PixelSize() const override;
    void RaiseScreenNeed(QSize device) override;
    void Complete() override;
    void StartDecode() override;
    bool Decoding() const override { return decoding_; }
    int DecodePermille() const override { return decoding_ ? 0 : 1000; }

    // While growing, the pixels fill from the top as Grow tells, until Grown gives the whole
    // result (or the failure that ended it: the rows so far stay).
    void SetGrowing(bool on) { growing_ = on; }
    bool Growing() const { return growing_; }
    void Grow(int rows);
    void Grown(const DecodeResult& result);
    // Expires when this picture goes.
    std::weak_ptr<bool> Alive() const { return alive_; }

    int Frames() const { return int(frames_.size()); }
    int FrameShown() const { return frame_; }
    int Loops() const { return loops_; }
    // The delay of each frame as shown (see ShownDelay).
    int FrameDelay(int frame) const;

private:
    struct Frame {
        QImage image;
        int delayMs = 0;
    };
    void Take(const DecodeResult& result);
    void Play();
    void Advance();
    void Redecode(QSize need);

    QByteArray path_;
    protocol::Format format_;
    QSize natural_;
    std::vector<Frame> frames_;
    int frame_ = 0;
    int loops_ = 1;
    int played_ = 0; // whole plays so far
    bool screen_ = true;
    QPointer<TRedecoder> redecoder_;
    QSize pending_; // a decode at this need has been asked for
    bool decoding_ = false;
    bool growing_ = false;
    int rows_ = 0; // of the first frame, while growing
    Failure failure_; // of the last decode asked for
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform::decoding
