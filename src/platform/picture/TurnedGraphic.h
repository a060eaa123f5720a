#pragma once

#include "platform/picture/Picture.h"

#include <QRect>
#include <QSize>
#include <QTransform>

#include <memory>

namespace platform {

// Quarter turns clockwise, 0 to 3, taken modulo 4 (negative counts turn counter-clockwise).
int NormalTurns(int quarterTurns);

// The size a picture of this size takes after the turns: width and height swapped for odd ones.
QSize TurnedSize(QSize size, int quarterTurns);

// The transform that draws the unturned picture into target's unturned rectangle (see
// UnturnedRect) so that it fills target turned clockwise by the quarter turns.
QTransform TurnTransform(const QRect& target, int quarterTurns);
// The rectangle, of target's top-left corner and its unturned size, the unturned picture is drawn
// into under TurnTransform.
QRect UnturnedRect(const QRect& target, int quarterTurns);

// A graphic shown turned by quarter turns on top of its own orientation: its size and its drawing
// follow the turn, its pixels stay as decoded and are turned where they are drawn.
class TTurnedGraphic : public TGraphic {
public:
    TTurnedGraphic(std::unique_ptr<TGraphic> inner, int quarterTurns);

    int Turns() const { return turns_; }
    void SetTurns(int quarterTurns) { turns_ = NormalTurns(quarterTurns); }
    TGraphic& Inner() const { return *inner_; }

    int Width() const override;
    int Height() const override;
    void Draw(QPainter& painter, const QRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override;
    std::unique_ptr<TGraphic> WholeCopy(QSize need) const override;
    QSize PixelSize() const override;
    void SetScreenNeed(QSize need) override;
    void RaiseScreenNeed(QSize device) override;
    void Complete() override { inner_->Complete(); }
    void StartDecode() override { inner_->StartDecode(); }
    bool Decoding() const override { return inner_->Decoding(); }
    int DecodePermille() const override { return inner_->DecodePermille(); }

private:
    std::unique_ptr<TGraphic> inner_;
    int turns_ = 0;
};

} // namespace platform
