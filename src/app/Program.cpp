#include "app/Program.h"

#include "app/DisplayProfile.h"
#include "app/QuickExit.h"
#include "app/SingleInstance.h"
#include "app/main.h"
#include "platform/errors/ErrorReport.h"
#include "platform/controls/ErrorBox.h"
#include "platform/controls/FirstPaint.h"
#include "printing/PrintForm.h"

#include <QApplication>

#include <chrono>
#include <memory>

namespace {

// How long the orderly end may wait for background work once the window has closed.
constexpr std::chrono::milliseconds kExitBound {500};

} // namespace

int RunGlimora(int argc, char** argv)
{
    // Single instance per display: a second launch on the same display notifies the running one,
    // handing it the activation token a Wayland launcher gave this launch, and ends here with exit
    // code 0, before anything connects to the display.
    app::TSingleInstance instance(app::InstanceFolder(), app::InstanceNameFor(app::DisplayKey()));
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (instance.Claim(std::chrono::seconds(5), activationToken) == app::TSingleInstance::Role::Secondary)
        return 0;

    QApplication app(argc, argv);
    // One identity for the desktop: the X11 window class (matched by the entry's StartupWMClass)
    // whatever the executable is called, and the Wayland app id naming the entry itself.
    QApplication::setApplicationName(QStringLiteral("glimora"));
    QGuiApplication::setDesktopFileName(QStringLiteral(GLIMORA_APP_ID));
    platform::SetApplicationTitle(platform::ApplicationTitleFromPath(QApplication::applicationFilePath()));
    platform::ReportErrorsInMessageBoxes();
    const app::TDisplayProfileWatch displayProfile; // pictures take the display's colours

    auto form = std::make_unique<TForm_Glimora>();
    platform::Guarded([&] { form->FormCreate(form.get()); });
    instance.Listen([&form](const QString& activationToken) { form->WMRestoreInstance(activationToken); });

    // The print layout dialog, hidden until a print command shows it: made once the main window
    // has been painted, since no print command comes before.
    std::unique_ptr<TForm_Print> printForm;
    platform::AfterFirstPaint(form.get(), [&form, &printForm] {
        printForm = std::make_unique<TForm_Print>();
        form->SetPrintForm(printForm.get());
    });

    // Once the window has closed, a launch becomes the next instance at once, and this process
    // ends within the bound even if a worker is stuck in a read.
    const auto end = [&instance] {
        instance.Release();
        app::EndBackgroundWork(kExitBound);
    };
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, end);

    // Showing the window creates the file list's window first, which lists the start folder
    // and reports a change with no selection: the print buttons are disabled before it shows.
    form->show();
    QApplication::exec();
    end();
    return 0;
}
