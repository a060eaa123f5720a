#include "app/Program.h"

#include "app/SingleInstance.h"

#include <QApplication>
#include <QWidget>

int RunGlimora(int argc, char** argv)
{
    app::TSingleInstance instance(app::InstanceFolder());
    if (instance.Claim() == app::TSingleInstance::Role::Secondary)
        return 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Glimora"));
    window.resize(799, 568);
    instance.Listen([&window] { app::RestoreInstance(window); });
    window.show();
    app.exec();
    instance.StopListening();
    return 0;
}
