#pragma once

#include <QPalette>
#include <QSize>
#include <QWidget>

namespace platform {

enum class TBevelCut { bvNone,
    bvLowered,
    bvRaised };

// A panel: an outer and an inner bevel, each BevelWidth pixels wide, inset its client area
// (where aligned children go); children are placed over its whole area otherwise.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelOuter() const { return outer_; }
    TBevelCut BevelInner() const { return inner_; }
    int BevelWidth() const { return bevelWidth_; }
    void SetBevels(TBevelCut outer, TBevelCut inner, int width = 1);

    int Width() const { return width(); }
    int Height() const { return height(); }

    // Reports a size change once, whether it came through SetControlBounds or a resize event.
    void NoteSize();

signals:
    // OnResize: after every change of the panel's size.
    void Resize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TBevelCut outer_ = TBevelCut::bvRaised;
    TBevelCut inner_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    QSize reported_;
};

// Draws a bevel frame of the given width just inside rect.
void DrawBevel(QPainter& painter, const QRect& rect, TBevelCut cut, int width, const QPalette& palette);

} // namespace platform
