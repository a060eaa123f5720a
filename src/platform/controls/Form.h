#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace platform {

class TAlignArranger;

// Where a window of the given outer size goes to be centred on a screen: (screen - size)
// div 2 on each axis, raised to 0 when negative.
QPoint ScreenCentrePosition(const QSize& screen, const QSize& outer);

// A window's outer frame kept inside a screen's available area: unchanged when it lies inside;
// otherwise moved in, and shrunk to the area along an axis where it is larger.
QRect KeepInside(const QRect& frame, const QRect& area);

// A top-level window whose aligned children fill its client area. With ScreenCenter on it
// is centred on its screen when first shown; either way its frame then starts inside the
// screen's available area, made smaller where the design size does not fit.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    TAlignArranger* Arranger() const { return arranger_; }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    bool ScreenCenter() const { return screenCenter_; }
    void SetScreenCenter(bool on) { screenCenter_ = on; }

    // The frame's extra size before the window system has framed the window: a standard
    // sizeable frame, 807 x 595 outside for a 799 x 568 client area.
    static constexpr QSize DefaultFrameExtra{8, 27};

    // Places the window before it is first shown, then shows or hides it.
    void setVisible(bool visible) override;

private:
    TAlignArranger* arranger_;
    bool screenCenter_ = false;
    bool positioned_ = false;
};

} // namespace platform
