#include "app/Program.h"

#include "app/CommandLine.h"
#include "app/DisplayProfile.h"
#include "app/QuickExit.h"
#include "app/SingleInstance.h"
#include "app/main.h"
#include "platform/errors/ErrorReport.h"
#include "platform/controls/ErrorBox.h"
#include "platform/controls/FirstPaint.h"
#include "printing/PrintForm.h"

#include <QApplication>
#include <QFile>

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// How long the orderly end may wait for background work once the window has closed.
constexpr std::chrono::milliseconds kExitBound{500};

// The process's current folder as the system has it: a folder whose name is not UTF-8 too.
QByteArray LaunchFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray("/");
}

void Print(std::FILE* stream, const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

} // namespace

int RunGlimora(int argc, char** argv)
{
    // The options are read before anything needs a display, so --help works without one.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const app::CommandLine commandLine = app::ParseCommandLine(arguments);
    const QByteArray programName = argc > 0 ? QByteArray(argv[0]).mid(QByteArray(argv[0]).lastIndexOf('/') + 1)
                                            : QByteArray("glimora");
    switch (commandLine.action) {
    case app::CommandLine::Action::Help:
        Print(stdout, app::UsageText(programName));
        return 0;
    case app::CommandLine::Action::Version:
        Print(stdout, app::VersionText());
        return 0;
    case app::CommandLine::Action::BadOption:
        Print(stderr, programName + ": unknown option '" + commandLine.badOption + "' (try --help)\n");
        return 2;
    case app::CommandLine::Action::Run:
        break;
    }
    const QByteArray path = app::AbsoluteLaunchPath(commandLine.path, LaunchFolder());

    // Single instance per display: a second launch on the same display notifies the running one,
    // handing it the activation token a Wayland launcher gave this launch and the path to open,
    // and ends here with exit code 0, before anything connects to the display.
    app::TSingleInstance instance(app::InstanceFolder(), app::InstanceNameFor(app::DisplayKey()));
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (instance.Claim(std::chrono::seconds(5), activationToken, path) == app::TSingleInstance::Role::Secondary)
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
    // A path given takes the start folder's place; one that cannot be opened is reported, and the
    // lists start in the start folder.
    bool opened = false;
    if (!commandLine.path.isEmpty())
        platform::Guarded([&] {
            if (path.isEmpty())
                throw platform::Exception(
                    QStringLiteral("Cannot open %1: it is no local file").arg(QFile::decodeName(commandLine.path)));
            form->OpenPath(path);
            opened = true;
        });
    if (!opened)
        platform::Guarded([&] { form->FormCreate(form.get()); });
    instance.Listen([&form](const QString& activationToken, const QByteArray& launchPath) {
        form->WMRestoreInstance(activationToken);
        if (!launchPath.isEmpty())
            form->OpenPath(launchPath);
    });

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
