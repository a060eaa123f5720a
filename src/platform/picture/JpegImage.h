#pragma once

#include "platform/picture/JpegDecoder.h"
#include "platform/picture/Picture.h"

#include <QByteArray>

#include <memory>

class QTimer;

namespace platform {

struct JpegDecodeJob;

// A JPEG picture: the whole file is kept, only its header is read at load. The pixels are decoded
// on a worker thread at the first draw and kept; OnProgress reports new rows on the user-interface
// thread and a draw shows the rows decoded so far. A fatal decoding error keeps those rows and is
// reported once ("JPEG error #%d", or "Out of memory" when the pixels cannot be had).
// An EXIF Orientation is applied while decoding: the picture is the upright one throughout.
class TJPEGImage : public TGraphic {
public:
    // Throws "JPEG error #%d" when libjpeg rejects the header; no bytes at all give a 0 x 0 picture.
    explicit TJPEGImage(QByteArray bytes);
    ~TJPEGImage() override;

    int Width() const override { return jpeg::SwapsSides(orientation_) ? height_ : width_; }
    int Height() const override { return jpeg::SwapsSides(orientation_) ? width_ : height_; }
    void Draw(QPainter& painter, const QRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override;
    // Decodes here (or waits for the worker) and throws the decoding error if there was one.
    void Complete() override;

    int RowsDecoded() const; // rows of the stream ready to draw so far
    int Orientation() const { return orientation_; }
    bool Decoding() const;   // started and not finished

private:
    TJPEGImage(QByteArray bytes, int width, int height, int orientation);
    void Start();
    void Poll();
    void ReportFailureOnce();

    QByteArray bytes_;
    int width_ = 0; // as stored in the stream
    int height_ = 0;
    int orientation_ = 1;
    std::shared_ptr<JpegDecodeJob> job_; // shared with the worker; outlives this picture if need be
    std::unique_ptr<QTimer> poll_;
    int rowsShown_ = 0;
    bool reported_ = false;
};

} // namespace platform
