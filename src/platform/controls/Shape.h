#pragma once

#include <QBrush>
#include <QPen>
#include <QWidget>

namespace platform {

// A filled rectangle with an optional outline, painted under the controls created after it.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    QPen Pen() const { return pen_; }
    void SetPen(const QPen& pen);
    QBrush Brush() const { return brush_; }
    void SetBrush(const QBrush& brush);

    int Left() const { return geometry().x(); }
    int Top() const { return geometry().y(); }
    int Width() const { return geometry().width(); }
    int Height() const { return geometry().height(); }
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPen pen_{Qt::black};
    QBrush brush_{Qt::white};
};

} // namespace platform
