#pragma once

#include "platform/picture/JpegDecoder.h"
#include "platform/picture/Picture.h"
#include "platform/picture/Scheduler.h"

#include <QByteArray>

#include <memory>

namespace platform {

struct JpegDecodeJob;
class JpegProgress;

// A JPEG picture: the whole file is kept, only its header is read at load. The pixels are decoded
// by the scheduler's workers at the first draw (a print's copy as print work) and kept; the decode
// tells OnProgress of new rows and of its end on the thread that started it (the user-interface
// thread), and a draw shows the rows decoded so far. A fatal decoding error keeps those rows and is
// reported once ("JPEG error #%d", or "Out of memory" when the pixels cannot be had). A copy shares
// the decode of its source.
// An EXIF Orientation is applied while decoding: the picture is the upright one throughout.
// The pixels are decoded at the smallest of libjpeg's scales that covers the screen's need (see
// SetScreenNeed), all of them without one; a larger need (SetScreenNeed, RaiseScreenNeed) decodes
// again at a larger scale while the smaller pixels stay on view.
class TJPEGImage : public TGraphic {
public:
    // Throws "JPEG error #%d" when libjpeg rejects the header; no bytes at all give a 0 x 0 picture.
    explicit TJPEGImage(QByteArray bytes);
    ~TJPEGImage() override;

    int Width() const override { return jpeg::SwapsSides(orientation_) ? height_ : width_; }
    int Height() const override { return jpeg::SwapsSides(orientation_) ? width_ : height_; }
    void Draw(QPainter& painter, const QRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override;
    std::unique_ptr<TGraphic> WholeCopy(QSize need = QSize()) const override;
    QSize PixelSize() const override;
    void SetScreenNeed(QSize need) override;
    void RaiseScreenNeed(QSize device) override;
    // Decodes here (or waits for the worker) and throws the decoding error if there was one.
    void Complete() override;

    void StartDecode() override;
    bool Decoding() const override; // started and not finished
    int DecodePermille() const override;
    int RowsDecoded() const; // rows of the stream ready to draw so far
    // The scale (1 to jpeg::kFullScale) and the upright size of the pixels decoded or being
    // decoded; 0 and 0 x 0 before the first decode starts.
    int DecodeScale() const;
    QSize DecodedSize() const;

private:
    friend class TJpegDecode;
    friend class JpegProgress;
    TJPEGImage(QByteArray bytes, int width, int height, int orientation);
    void Share(std::shared_ptr<JpegDecodeJob> job);
    void Leave();
    int NeededScale() const;
    void Start();
    void ShowProgress(); // on the thread that started the decode, as it progresses and at its end
    void ReportFailureOnce();

    QByteArray bytes_;
    int width_ = 0; // as stored in the stream
    int height_ = 0;
    int orientation_ = 1;
    QSize need_; // upright device pixels the screen may show; invalid: every pixel
    std::shared_ptr<JpegDecodeJob> job_; // shared with the worker; outlives this picture if need be
    std::shared_ptr<JpegDecodeJob> backdrop_; // a smaller decode, drawn until job_ is whole
    std::unique_ptr<JpegProgress> progress_; // once the decode has been started here
    Priority class_ = Priority::Shown;
    int rowsShown_ = 0;
    bool finished_ = false;
    bool reported_ = false;
    bool submitted_ = false; // posted to the scheduler
};

// Decodes run so far in this process (a copy taken during a decode shares it).
int JpegDecodesStarted();

// A decode of a JPEG file's bytes begun apart from its picture (ahead of a selection), run on a
// thread of the caller's choosing; a picture made from it later draws its rows at once.
class TJpegDecode {
public:
    // Reads the header; throws as TJPEGImage's constructor does. No bytes: nothing to decode.
    // The decode runs at the smallest scale that covers need (upright device pixels, given
    // from the picture's natural size by the caller's rule); all pixels without one.
    explicit TJpegDecode(QByteArray bytes, const ScreenNeed& need = {});

    const QByteArray& Bytes() const;
    std::size_t PixelBytes() const; // the size of the pixel buffer the decode will take
    // Whether its pixels cover what need asks of this picture now, in the screen's colours now.
    bool Covers(const ScreenNeed& need) const;

    // Decodes on the calling thread unless a picture's decode claimed the job already. Failures
    // are kept for the picture to report.
    void Run();
    void Cancel(); // a running decode ends at its next progress check
    bool Cancelled() const; // ended (or will end) short because of Cancel
    bool Finished() const;
    bool OutOfMemory() const; // the pixels could not be had at the time

    // A picture over this decode: rows already done draw at its first paint; a failure is
    // reported when and as that picture's own decode would report it.
    std::unique_ptr<TJPEGImage> Picture() const;

private:
    QByteArray bytes_;
    int width_ = 0;
    int height_ = 0; // as stored in the stream
    int orientation_ = 1;
    QSize need_;
    std::shared_ptr<JpegDecodeJob> job_;
};

} // namespace platform
