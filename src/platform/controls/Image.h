#pragma once

#include "platform/picture/Picture.h"

#include <QPointF>
#include <QWidget>

#include <optional>

namespace platform {

// The image control: shows its picture within its bounds in the parent.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture* Picture() { return &picture_; }
    const TPicture* Picture() const { return &picture_; }

    // Bounds in the parent; may be negative or exceed the parent, which clips.
    int Left() const { return geometry().x(); }
    int Top() const { return geometry().y(); }
    int Width() const { return geometry().width(); }
    int Height() const { return geometry().height(); }
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    // While AutoSize is on, width and height become the picture's natural size.
    void SetBounds(int left, int top, int width, int height);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);
    bool IncrementalDisplay() const { return incrementalDisplay_; }
    void SetIncrementalDisplay(bool on) { incrementalDisplay_ = on; }

    // The picture drawn at exactly target, in device pixels of the parent, while the control
    // covers the whole parent (a view far larger than the parent draws only what shows); pixels
    // are sharp squares from one device pixel a picture pixel on, smooth below. Setting the
    // bounds returns to drawing into them.
    void SetDeviceView(QRect target);
    std::optional<QRect> DeviceView() const { return deviceView_; }
    // The pointer's last place over the picture (control coordinates), none once it has left.
    std::optional<QPointF> Pointer() const;

signals:
    // Once per press of the right or middle button, the second press of a double click
    // included; for the left button once its press is released without a drag.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The wheel turned over the picture (angle delta, 120 a notch; at, control coordinates).
    void Wheel(int angleDelta, QPointF at);
    // A left-button drag moved on by delta since its last report (the first report includes
    // the platform's drag distance it took to start).
    void Dragged(QPointF delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void PictureChanged();
    void PictureProgress();
    void Press(QMouseEvent* event);
    bool OverPicture(QPointF at) const;
    void Draw(QPainter& painter, const QRect& target, bool smooth);

    std::optional<QRect> deviceView_;
    std::optional<QPointF> pointer_;
    std::optional<QPointF> leftPress_; // where the left button went down, while it is held
    QPointF dragAt_; // the last place a drag reported
    bool dragging_ = false;

    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool incrementalDisplay_ = false;
};

} // namespace platform
