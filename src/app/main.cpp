#include "app/main.h"

#include "app/MainLayout.h"
#include "app/SingleInstance.h"
#include "app/StartFolder.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/printer/Printer.h"
#include "platform/printer/PrinterSetupDialog.h"
#include "platform/controls/ToolBar.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"
#include "viewer/ViewPlacement.h"

#include <QFileInfo>
#include <QScreen>

TForm_Glimora::TForm_Glimora(QWidget* parent) : platform::TForm(parent)
{
    CreateControls();
    ConnectHandlers();
    screenPpi_ = qRound(screen()->logicalDotsPerInchY());
}

TForm_Glimora::~TForm_Glimora() = default;

platform::TPrinter& TForm_Glimora::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<platform::TPrinter>();
    return *printer_;
}

void TForm_Glimora::CreateControls()
{
    BuildMainWindow(*this);
}

void TForm_Glimora::ConnectHandlers()
{
    using platform::Guarded;
    connect(FileListBox1, &platform::TFileListBox::Change, this,
            [this] { Guarded([this] { FileListBox1Change(FileListBox1); }); });
    connect(Bevel1, &platform::TPanel::Resize, this, [this] { Guarded([this] { Bevel1Resize(Bevel1); }); });
    connect(Image1, &platform::TImage::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                Guarded([&] { Image1MouseDown(Image1, button, shift, x, y); });
            });
    connect(ToolButton_Print, &platform::TToolButton::clicked, this,
            [this] { Guarded([this] { ToolButton_PrintClick(ToolButton_Print); }); });
    connect(ToolButton_PrintSetup, &platform::TToolButton::clicked, this,
            [this] { Guarded([this] { ToolButton_PrintSetupClick(ToolButton_PrintSetup); }); });
    connect(ToolButton3, &platform::TToolButton::clicked, this,
            [this] { Guarded([this] { ToolButton3Click(ToolButton3); }); });
}

void TForm_Glimora::FormCreate(QObject* /*Sender*/) { app::ApplyStartFolder(*DirectoryListBox1, app::ExecutablePath()); }

void TForm_Glimora::WMRestoreInstance() { app::RestoreInstance(*this); }

void TForm_Glimora::FileListBox1Change(QObject* /*Sender*/)
{
    if (FileListBox1->ItemIndex() < 0) {
        ToolButton_Print->SetEnabled(false);
        ToolButton_PrintSetup->SetEnabled(false);
        return;
    }
    // The list keeps the process's current folder at its own, so the bare name opens there.
    if (!QFileInfo(FileListBox1->Item(FileListBox1->ItemIndex())).isFile())
        return;

    Image1->SetWidth(1);
    Image1->SetHeight(1);
    Image1->SetAutoSize(true);
    Image1->Picture()->LoadFromFile(FileListBox1->Item(FileListBox1->ItemIndex()));
    ToolButton_Print->SetEnabled(true);
    ToolButton_PrintSetup->SetEnabled(true);

    const viewer::ViewSize view{Image1->Width(), Image1->Height()};
    const viewer::ViewSize natural{Image1->Picture()->Width(), Image1->Picture()->Height()};
    if (const auto fitted = viewer::FitToPanel(view, natural, {Bevel1->Width(), Bevel1->Height()})) {
        Image1->SetAutoSize(false);
        viewer::ResizeView(*Image1, *fitted);
    }
    viewer::CentreInPanel(*Image1, Bevel1->Width(), Bevel1->Height());
}

void TForm_Glimora::Bevel1Resize(QObject* /*Sender*/)
{
    viewer::CentreInPanel(*Image1, Bevel1->Width(), Bevel1->Height());
}

// The clicked point plays no part: the view grows or shrinks by a fifth of the panel and
// stays centred. Without a picture a press changes nothing.
void TForm_Glimora::Image1MouseDown(QObject* /*Sender*/, Qt::MouseButton Button, Qt::KeyboardModifiers /*Shift*/,
                                    int /*X*/, int /*Y*/)
{
    Image1->SetAutoSize(false);
    const viewer::Zoom zoom = Button == Qt::LeftButton ? viewer::Zoom::Enlarge : viewer::Zoom::Shrink;
    const auto size = viewer::ZoomStep(zoom, {Image1->Width(), Image1->Height()},
                                       {Image1->Picture()->Width(), Image1->Picture()->Height()},
                                       {Bevel1->Width(), Bevel1->Height()});
    if (!size)
        return;
    viewer::ResizeView(*Image1, *size);
    viewer::CentreInPanel(*Image1, Bevel1->Width(), Bevel1->Height());
}

void TForm_Glimora::ToolButton_PrintClick(QObject* /*Sender*/)
{
    if (printForm_)
        printing::PrintCommand(Printer(), *Image1, *printForm_, screenPpi_);
}

void TForm_Glimora::ToolButton_PrintSetupClick(QObject* /*Sender*/)
{
    printing::PrinterSetupCommand(Printer(), *PrinterSetupDialog1);
}

void TForm_Glimora::ToolButton3Click(QObject* /*Sender*/) { close(); }
