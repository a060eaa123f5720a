/*
 * A button that draws its own glyph and can end the dialog around it. SetKind sets caption, icon
 * and result together, but a click looks only at the result, so one given through SetModalResult
 * works without a kind.
 */
#include "platform/controls/BitBtn.h"

#include <QDialog>
#include <QPainter>
#include <QPixmap>

namespace platform {

namespace {

constexpr int GlyphSide = 16;

// Draws the check mark for bkOK and the cross for any other kind; SetKind does not come here for
// bkCustom.
QPixmap Glyph(TBitBtnKind kind)
{
    QPixmap pixmap(GlyphSide, GlyphSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == TBitBtnKind::bkOK) {
        painter.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF check[] = {{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}};
        painter.drawPolyline(check, 3);
    } else {
        painter.setPen(QPen(QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    }
    return pixmap;
}

} // namespace

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &TBitBtn::Clicked);
}

void TBitBtn::SetKind(TBitBtnKind kind)
{
    kind_ = kind;
    // Custom keeps the caption, glyph and result the button has, even those of an earlier kind.
    if (kind == TBitBtnKind::bkCustom)
        return;
    const bool ok = kind == TBitBtnKind::bkOK;
    setText(ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    setIcon(Glyph(kind));
    setIconSize(QSize(GlyphSide, GlyphSide));
    modalResult_ = ok ? mrOk : mrCancel;
}

void TBitBtn::Clicked()
{
    if (modalResult_ == mrNone)
        return;
    // In a window that is no QDialog, the result has no effect.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(modalResult_);
}

} // namespace platform
