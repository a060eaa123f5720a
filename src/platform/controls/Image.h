#pragma once

#include "platform/picture/Picture.h"

#include <QWidget>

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

signals:
    // Once per press of the left, right or middle button, the second press of a double click included.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PictureChanged();
    void PictureProgress();
    void Press(QMouseEvent* event);

    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool incrementalDisplay_ = false;
};

} // namespace platform
