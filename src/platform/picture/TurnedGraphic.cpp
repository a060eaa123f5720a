/*
 * Shows another graphic turned by rotating the painter, never the pixels. Sizes the inner graphic
 * reports are swapped on the way out and sizes wanted of it are swapped on the way in; a swap
 * undoes itself, so TurnedSize serves both directions.
 */
#include "platform/picture/TurnedGraphic.h"

#include <QPainter>

namespace platform {

// The remainder keeps the sign of a negative count: -1 gives -1, then 3 after adding 4, while 4
// gives 0.
int NormalTurns(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

QSize TurnedSize(QSize size, int quarterTurns)
{
    return NormalTurns(quarterTurns) % 2 ? size.transposed() : size;
}

QRect UnturnedRect(const QRect& target, int quarterTurns)
{
    return QRect(target.topLeft(), TurnedSize(target.size(), quarterTurns));
}

// Turned about target's top-left corner, then moved back so the turned rectangle covers target.
QTransform TurnTransform(const QRect& target, int quarterTurns)
{
    // For a 100x50 target at (10, 20) and one turn, the unturned rectangle is 50x100, and its
    // top-left corner (10, 20) lands on (110, 20), the target's top right.
    const qreal x = target.x(), y = target.y(), w = target.width(), h = target.height();
    QTransform turn;
    switch (NormalTurns(quarterTurns)) {
    case 1: // (u, v) -> (x + w - (v - y), y + (u - x))
        turn = QTransform(0, 1, -1, 0, x + w + y, y - x);
        break;
    case 2: // (u, v) -> (2x + w - u, 2y + h - v)
        turn = QTransform(-1, 0, 0, -1, 2 * x + w, 2 * y + h);
        break;
    case 3: // (u, v) -> (x + (v - y), y + h - (u - x))
        turn = QTransform(0, -1, 1, 0, x - y, y + h + x);
        break;
    default:
        break;
    }
    return turn;
}

TTurnedGraphic::TTurnedGraphic(std::unique_ptr<TGraphic> inner, int quarterTurns)
    : inner_(std::move(inner)), turns_(NormalTurns(quarterTurns))
{
    // Looks up OnProgress at each call, so a handler set after construction is still reached;
    // inner must not be null.
    inner_->OnProgress = [this] {
        if (OnProgress)
            OnProgress();
    };
}

int TTurnedGraphic::Width() const { return TurnedSize(QSize(inner_->Width(), inner_->Height()), turns_).width(); }

int TTurnedGraphic::Height() const { return TurnedSize(QSize(inner_->Width(), inner_->Height()), turns_).height(); }

void TTurnedGraphic::Draw(QPainter& painter, const QRect& rect)
{
    if (turns_ == 0) {
        inner_->Draw(painter, rect);
        return;
    }
    painter.save();
    // Combined with the painter's present transform, since rect is in the caller's coordinates.
    painter.setTransform(TurnTransform(rect, turns_), true);
    inner_->Draw(painter, UnturnedRect(rect, turns_));
    painter.restore();
}

std::unique_ptr<TGraphic> TTurnedGraphic::Clone() const
{
    return std::make_unique<TTurnedGraphic>(inner_->Clone(), turns_);
}

std::unique_ptr<TGraphic> TTurnedGraphic::WholeCopy(QSize need) const
{
    return std::make_unique<TTurnedGraphic>(inner_->WholeCopy(TurnedSize(need, turns_)), turns_);
}

QSize TTurnedGraphic::PixelSize() const { return TurnedSize(inner_->PixelSize(), turns_); }

void TTurnedGraphic::SetScreenNeed(QSize need) { inner_->SetScreenNeed(TurnedSize(need, turns_)); }

void TTurnedGraphic::RaiseScreenNeed(QSize device) { inner_->RaiseScreenNeed(TurnedSize(device, turns_)); }

} // namespace platform
