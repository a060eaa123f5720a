// A wheel step of the main window's picture view to the first frame drawn at the new size,
// against a plain QPainter draw of the same pixels at the same place (the floor).
//
// Usage: bench_zoom [STEPS] (default 40). Runs on the offscreen platform with a 1280 x 1024
// screen; the picture is a 6000 x 4000 bitmap (24 MP) written to a temporary folder. The wheel
// turns one notch at a time around the panel's centre, up from the fit to past 1:1 and back
// down, so both the smooth (below 1:1) and the sharp draws are in the medians.

#include "BenchSupport.h"
#include "BigPictureWindow.h"

#include "../tests/support/Wheel.h"
#include "app/main.h"
#include "platform/controls/Panel.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 40;
    bench::UseOffscreenScreen();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    TForm_Glimora form;
    QImage pixels;
    if (!bench::ShowBigBitmap(form, folder, "bench_zoom", pixels))
        return 1;
    const qreal ratio = form.Bevel1->devicePixelRatioF();
    QImage canvas(form.Bevel1->size() * ratio, QImage::Format_RGB32);

    std::vector<double> zoom, floor;
    const QPointF centre(form.Bevel1->width() / 2.0, form.Bevel1->height() / 2.0);
    for (int step = 0; step < steps; ++step) {
        const int delta = (step / 16) % 2 ? -120 : 120; // 16 notches from the fit pass 1:1
        zoom.push_back(bench::Milliseconds([&] {
            TurnWheel(form.Image1, form.Image1->mapFrom(form.Bevel1, centre.toPoint()), delta);
            form.repaint();
        }));
        const QRect target = form.Image1->DeviceView().value_or(QRect());
        floor.push_back(bench::Milliseconds([&] {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < pixels.width());
            painter.drawImage(target, pixels);
        }));
    }
    std::printf("wheel step to the frame drawn, 6000 x 4000 bitmap, %d steps: median %.2f ms "
                "(floor, a QPainter draw of the same pixels: %.2f ms)\n",
        steps, bench::Median(zoom), bench::Median(floor));
    return 0;
}
