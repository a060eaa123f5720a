#pragma once

#include <QComboBox>
#include <QListView>

namespace platform {

// The keyboard focus mark of the navigation controls: lines in the palette's highlight colour
// along the control's edges while it has the focus. The style's own mark is not enough: it
// shows only after a Tab press, and a list without a current row shows none at all.
// Paints `rings` nested one-pixel frames along the edges of surface (the control itself, or
// a part of it) when control has the focus; nothing otherwise.
void PaintFocusMark(const QWidget& control, QWidget& surface, int rings);

// A list view that wears the focus mark: one ring on its frame and one along the viewport's
// edge inside it, so that it is two pixels wide, as wide as the combo box's.
class TFocusMarkedListView : public QListView {
public:
    using QListView::QListView;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Scrolling moves the viewport's pixels, its ring among them: the viewport is painted anew.
    void scrollContentsBy(int dx, int dy) override;
};

// A drop-down list that wears the focus mark, two pixels wide. For assistive technology it is
// a combo box named by its accessible name with the current row as its value (Qt's own
// interface on Linux names it by the current row and expects a visible label).
class TFocusComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFocusComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform
