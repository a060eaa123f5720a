#include "app/Program.h"

#include <QApplication>
#include <QWidget>

int RunGlimora(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Glimora"));
    window.resize(799, 568);
    window.show();
    app.exec();
    return 0;
}
