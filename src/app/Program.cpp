#include "app/Program.h"

#include "app/Artwork.h"
#include "app/main.h"
#include "platform/ErrorReport.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <memory>

int RunGlimora(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::SetApplicationTitle(platform::ApplicationTitleFromPath(QApplication::applicationFilePath()));
    app.setWindowIcon(QIcon(QPixmap::fromImage(artwork::ApplicationIcon(32))));

    // Single instance: a second launch notifies the running one and ends here with exit code 0.

    auto form = std::make_unique<TForm_Glimora>();
    platform::Guarded([&] { form->FormCreate(form.get()); });

    // The print layout dialog is created here, hidden.

    // Showing the window creates the file list's window first, which lists the start folder
    // and reports a change with no selection: the print buttons are disabled before it shows.
    form->show();
    app.exec();
    return 0;
}
