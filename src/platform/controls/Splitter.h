#pragma once

#include <QWidget>

class QRubberBand;

namespace platform {

// A splitter aligned to the top of its container, below the control it resizes. Dragging it
// with the left button shows where the boundary goes; on release the control above takes
// the new height and the container re-aligns, so the client-aligned control gets the rest.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    explicit TSplitter(QWidget* parent = nullptr);

    bool Beveled() const { return beveled_; }
    void SetBeveled(bool on);
    // Neither the control above nor the client control below gets smaller than this.
    int MinSize() const { return minSize_; }
    void SetMinSize(int size) { minSize_ = size; }

    // The control whose bottom edge touches the splitter, nullptr when there is none.
    QWidget* ResizedControl() const;
    // The height that control gets when the splitter is let go after moving by delta pixels.
    int SizeAfterDrag(int delta) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int DeltaAt(const QMouseEvent* event) const;

    bool beveled_ = false;
    int minSize_ = 30;
    bool dragging_ = false;
    int pressY_ = 0;
    QRubberBand* band_ = nullptr;
};

} // namespace platform
