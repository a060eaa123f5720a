#pragma once

#include "platform/picture/Picture.h"

#include <QImage>

namespace platform {

// A graphic whose pixels are a finished QImage (bitmaps, icons, empty files).
class TQtImageGraphic : public TGraphic {
public:
    explicit TQtImageGraphic(QImage image) : image_(std::move(image)) {}
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Draw(QPainter& painter, const QRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TQtImageGraphic>(image_); }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

} // namespace platform
