/*
 * Paints the main window's pictures from vector shapes. Each public function hands a drawing
 * routine to Paint, which prepares a clear square image, scales the painter to the design grid and
 * runs the routine on it. Within a routine, the order of the steps is the stacking order: later
 * shapes cover earlier ones, and a pen or brush stays in force until it is replaced. Calls share
 * nothing but the constant outline colour.
 */
#include "app/Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace artwork {

namespace {

QImage Paint(int size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 64 the factor is 2: a pen 1 unit wide comes out 2 pixels wide, so line widths grow
    // with the picture.
    painter.scale(size / 32.0, size / 32.0);
    draw(painter);
    return image;
}

const QColor Outline(40, 40, 40);

} // namespace

QImage PrinterSetupImage(int size)
{
    return Paint(size, [](QPainter& p) {
        // The gradient's centre lies up and left of the disc's own (16, 16), which lights the disc
        // from that side.
        QRadialGradient disc(QPointF(13, 12), 18);
        disc.setColorAt(0, QColor(236, 236, 236));
        disc.setColorAt(1, QColor(178, 178, 182));
        p.setPen(QPen(QColor(120, 120, 126), 1));
        p.setBrush(disc);
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));

        // Screwdriver, from the lower left to the upper right: red handle, steel shaft.
        p.save();
        p.translate(16, 16);
        // The tool is drawn upright around the origin, then turned counterclockwise, as y grows
        // downwards: the tip at (0, -14) lands near (6, 6), the handle's end at (0, 12) near
        // (24.5, 24.5).
        p.rotate(-45);
        p.setPen(QPen(Outline, 0.8));
        p.setBrush(QColor(150, 156, 166));
        p.drawRect(QRectF(-1, -13, 2, 12));
        p.drawRect(QRectF(-1.6, -14, 3.2, 1.5));
        p.setBrush(QColor(214, 34, 30));
        p.drawRoundedRect(QRectF(-2.6, -1, 5.2, 13), 2, 2);
        p.setPen(QPen(QColor(255, 140, 130), 0.8));
        p.drawLine(QPointF(-1, 1), QPointF(-1, 10));
        // Without this the hammer's translate and rotate would add to the screwdriver's.
        p.restore();

        // Hammer, from the lower right to the upper left: blue handle, grey head.
        p.save();
        p.translate(16, 16);
        // Clockwise this time, so that the tools cross: (0, -13), on the head's top edge, lands
        // near (25, 7).
        p.rotate(45);
        p.setPen(QPen(Outline, 0.8));
        p.setBrush(QColor(36, 84, 200));
        p.drawRoundedRect(QRectF(-1.5, -8, 3, 21), 1.2, 1.2);
        p.setBrush(QColor(110, 112, 120));
        QPainterPath head;
        head.moveTo(-8, -13);
        head.lineTo(6, -13);
        head.lineTo(7.5, -11);
        head.lineTo(6, -8);
        head.lineTo(-5, -8);
        head.lineTo(-8, -10);
        head.closeSubpath();
        p.drawPath(head);
        p.restore();
    });
}

QImage PrintImage(int size)
{
    return Paint(size, [](QPainter& p) {
        p.setPen(QPen(Outline, 1));
        // The sheet standing in the paper feed at the back.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9.5, 2.5, 14, 12));
        p.setPen(QPen(QColor(150, 150, 150), 0.8));
        // Three lines, at y = 5.5, 8 and 10.5; the body painted next hides the sheet's lower end.
        for (double y = 5.5; y < 13; y += 2.5)
            p.drawLine(QPointF(12, y), QPointF(21, y));

        // The printer's body.
        p.setPen(QPen(Outline, 1));
        QLinearGradient body(0, 12, 0, 25);
        body.setColorAt(0, Qt::white);
        body.setColorAt(1, QColor(208, 208, 212));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(2.5, 12.5, 27, 12), 2, 2);
        p.setBrush(QColor(90, 200, 90));
        p.drawEllipse(QRectF(24, 15, 2.5, 2.5));

        // The printed sheet lying in the output tray.
        p.setBrush(Qt::white);
        QPainterPath tray;
        tray.moveTo(7.5, 21.5);
        tray.lineTo(24.5, 21.5);
        tray.lineTo(27.5, 29.5);
        tray.lineTo(4.5, 29.5);
        tray.closeSubpath();
        p.drawPath(tray);
        p.setPen(QPen(QColor(40, 90, 200), 1.2));
        p.drawLine(QPointF(9, 24.5), QPointF(21, 24.5));
        p.drawLine(QPointF(8.5, 27), QPointF(23, 27));
    });
}

QImage ExitImage(int size)
{
    return Paint(size, [](QPainter& p) {
        p.setPen(QPen(QColor(120, 120, 126), 1));
        p.setBrush(QColor(206, 206, 210));
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
        QLinearGradient face(0, 4, 0, 28);
        face.setColorAt(0, QColor(90, 150, 240));
        face.setColorAt(1, QColor(16, 56, 170));
        p.setPen(QPen(QColor(10, 40, 120), 1));
        p.setBrush(face);
        p.drawRoundedRect(QRectF(4.5, 4.5, 23, 23), 5, 5);

        // The white star burst: long and short rays in turn.
        QPainterPath star;
        const int rays = 8;
        for (int i = 0; i < rays * 2; ++i) {
            // Steps of 22.5 degrees, clockwise from the top: i = 0 gives (16, 6.5), i = 1 the
            // inner point near (17.2, 13). M_PI * i comes first, so the division is not an integer
            // one.
            const double angle = M_PI * i / rays - M_PI / 2;
            const double radius = i % 2 == 0 ? 9.5 : 3.2;
            const QPointF point(16 + radius * qCos(angle), 16 + radius * qSin(angle));
            if (i == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        // The dark blue pen of the button's face would otherwise outline the star.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(star);
    });
}

QImage ApplicationIcon(int size)
{
    return Paint(size, [](QPainter& p) {
        // The gold frame.
        QLinearGradient gold(0, 0, 32, 32);
        gold.setColorAt(0, QColor(255, 226, 120));
        gold.setColorAt(0.5, QColor(212, 160, 30));
        gold.setColorAt(1, QColor(150, 100, 10));
        p.setPen(QPen(QColor(110, 70, 0), 1));
        p.setBrush(gold);
        p.drawRect(QRectF(1.5, 1.5, 29, 29));
        p.setBrush(QColor(120, 80, 5));
        p.drawRect(QRectF(5.5, 5.5, 21, 21));

        // The grey portrait: a pale ground, head and shoulders.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 204));
        p.drawRect(QRectF(6, 6, 20, 20));
        p.setBrush(QColor(120, 120, 126));
        p.drawEllipse(QRectF(12, 8, 8, 9));
        // The shoulders reach y = 27, one unit below the pale ground; the eye painted later covers
        // that edge.
        p.drawRoundedRect(QRectF(8, 17, 16, 10), 5, 5);

        // The large eye over the lower part of the frame.
        QPainterPath eye;
        // The control points at y = 11 and 35 are not on the curve: the lids reach only y = 17 and
        // 29, which leaves the iris (18 to 28) one unit of white above and below.
        eye.moveTo(2, 23);
        eye.quadTo(16, 11, 30, 23);
        eye.quadTo(16, 35, 2, 23);
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 200));
        p.drawEllipse(QPointF(16, 23), 5, 5);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(16, 23), 2.3, 2.3);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(17.4, 21.6), 1, 1);
    });
}

} // namespace artwork
