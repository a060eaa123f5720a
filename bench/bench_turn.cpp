// A quarter turn of the main window's picture view to the first frame drawn turned and fitted,
// against a plain QPainter draw of the same pixels, turned ahead, at the same place (the floor:
// what drawing pixels turned once at the turn would cost each frame).
//
// Usage: bench_turn [TURNS] (default 20). Runs on the offscreen platform with a 1280 x 1024
// screen; the picture is a 6000 x 4000 bitmap (24 MP) written to a temporary folder, turned
// clockwise once a step.

#include "BenchSupport.h"
#include "BigPictureWindow.h"

#include "app/main.h"
#include "platform/controls/Panel.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int turns = argc > 1 ? std::atoi(argv[1]) : 20;
    bench::UseOffscreenScreen();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    TForm_Glimora form;
    QImage pixels;
    if (!bench::ShowBigBitmap(form, folder, "bench_turn", pixels))
        return 1;
    const qreal ratio = form.Bevel1->devicePixelRatioF();
    QImage canvas(form.Bevel1->size() * ratio, QImage::Format_RGB32);

    std::vector<double> turn, floor;
    for (int step = 0; step < turns; ++step) {
        turn.push_back(bench::Milliseconds([&] {
            form.PictureView1->Turn(1);
            form.repaint();
        }));
        const QImage turned = pixels.transformed(QTransform().rotate(90 * form.Image1->Picture()->Turns()));
        const QRect view = form.Image1->geometry();
        const QRect target(QPointF(view.topLeft() * ratio).toPoint(), QSizeF(view.size() * ratio).toSize());
        floor.push_back(bench::Milliseconds([&] {
            QPainter painter(&canvas);
            painter.drawImage(target, turned);
        }));
    }
    std::printf("quarter turn to the frame drawn, 6000 x 4000 bitmap, %d turns: median %.2f ms "
                "(floor, a QPainter draw of the pixels turned ahead: %.2f ms)\n",
        turns, bench::Median(turn), bench::Median(floor));
    return 0;
}
