#pragma once

// Pictures drawn into plain images, and pixels compared with a tolerance, for tests.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstdlib>

namespace glimora_test {

// An RGB32 image of size filled with background, then handed to draw(painter, its rect).
template <class Draw>
QImage Drawn(QSize size, const QColor& background, Draw&& draw)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(background);
    QPainter painter(&out);
    draw(painter, out.rect());
    return out;
}

// A picture (anything with DrawStretched) stretched over the whole of an image of size.
template <class Picture>
QImage RenderStretched(const Picture& picture, QSize size, const QColor& background = Qt::black)
{
    return Drawn(size, background, [&](QPainter& painter, const QRect& rect) { picture.DrawStretched(painter, rect); });
}

// A graphic (anything with Width, Height and Draw) drawn whole at 1:1.
template <class Graphic>
QImage RenderGraphic(Graphic& graphic, const QColor& background = Qt::black)
{
    return Drawn(QSize(graphic.Width(), graphic.Height()), background,
        [&](QPainter& painter, const QRect& rect) { graphic.Draw(painter, rect); });
}

// Every channel of a and b differs by less than tolerance: for colours that went through a
// lossy encoding or a renderer's rounding.
inline bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) < tolerance && std::abs(qGreen(a) - qGreen(b)) < tolerance
        && std::abs(qBlue(a) - qBlue(b)) < tolerance;
}

} // namespace glimora_test
