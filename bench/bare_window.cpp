// The floor of bench_launch: a bare Qt window of the main window's size, centred, painted.

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(799, 568);
    const QRect screen = window.screen()->geometry();
    window.move(std::max(0, (screen.width() - 807) / 2), std::max(0, (screen.height() - 595) / 2));
    window.show();
    return app.exec();
}
