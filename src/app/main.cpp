#include "app/main.h"

#include "app/Artwork.h"
#include "app/MainLayout.h"
#include "app/ScreenNeed.h"
#include "app/SingleInstance.h"
#include "app/StartFolder.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/picture/DecodeAhead.h"
#include "platform/errors/ErrorReport.h"
#include "platform/controls/FirstPaint.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"
#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/printer/Printer.h"
#include "platform/printer/PrinterSetupDialog.h"
#include "platform/controls/ToolBar.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"
#include "viewer/ViewPlacement.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace {

// Until the window has settled after a refill, nothing is decoded ahead.
constexpr int kSettleMilliseconds = 500;

} // namespace

TForm_Glimora::TForm_Glimora(QWidget* parent) : platform::TForm(parent)
{
    CreateControls();
    ConnectHandlers();
    screenPpi_ = qRound(screen()->logicalDotsPerInchY());
    // GLIMORA_DECODE_AHEAD=0 switches it off (the benchmark's baseline).
    if (qEnvironmentVariable("GLIMORA_DECODE_AHEAD") != QLatin1String("0")) {
        decodeAhead_ = std::make_unique<platform::TDecodeAhead>(this);
        decodeAhead_->setObjectName(QStringLiteral("DecodeAhead"));
        decodeAhead_->SetPrepareSpare(true);
        Image1->Picture()->SetDecodeAhead(decodeAhead_.get());
    }
    UpdateScreenNeed();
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
    // What the first paint does not show comes after it: the window appears sooner.
    platform::AfterFirstPaint(this, [this] {
        SetupDialog();
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(artwork::ApplicationIcon(32))));
    });
}

platform::TPrinterSetupDialog& TForm_Glimora::SetupDialog()
{
    if (!PrinterSetupDialog1)
        PrinterSetupDialog1 = new platform::TPrinterSetupDialog(this);
    return *PrinterSetupDialog1;
}

void TForm_Glimora::ConnectHandlers()
{
    using platform::Guarded;
    connect(FileListBox1, &platform::TFileListBox::Change, this,
            [this] {
                Guarded([this] { FileListBox1Change(FileListBox1); });
                DecodeNeighbours();
            });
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
    connect(Shortcut_Refresh, &QShortcut::activated, this,
            [this] { Guarded([this] { Shortcut_RefreshActivated(Shortcut_Refresh); }); });
}

void TForm_Glimora::FormCreate(QObject* /*Sender*/) { app::ApplyStartFolder(*DirectoryListBox1, app::ExecutablePath()); }

void TForm_Glimora::WMRestoreInstance(const QString& activationToken)
{
    app::RestoreInstance(*this, activationToken);
}

void TForm_Glimora::FileListBox1Change(QObject* /*Sender*/)
{
    if (FileListBox1->ItemIndex() < 0) {
        ToolButton_Print->SetEnabled(false);
        ToolButton_PrintSetup->SetEnabled(false);
        return;
    }
    // The list keeps the process's current folder at its own, so the bare name opens there;
    // the name as the file system has it opens whatever its bytes.
    if (!platform::IsFile(FileListBox1->NativeItem(FileListBox1->ItemIndex())))
        return;
    UpdateScreenNeed(); // the window may have moved to a screen of another pixel ratio

    Image1->SetWidth(1);
    Image1->SetHeight(1);
    Image1->SetAutoSize(true);
    Image1->Picture()->LoadFromFile(FileListBox1->NativeItem(FileListBox1->ItemIndex()));
    DescribeView(*Image1, FileListBox1->Item(FileListBox1->ItemIndex()));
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

void TForm_Glimora::DecodeNeighbours()
{
    if (!decodeAhead_)
        return;
    const int index = FileListBox1->ItemIndex();
    // The file system's own bytes: a name that is not UTF-8 is still the file.
    const auto path = [this](int row) {
        if (row < 0 || row >= FileListBox1->Count())
            return QByteArray();
        const QByteArray folder = FileListBox1->NativeDirectory();
        return (folder.endsWith('/') ? folder : folder + '/') + FileListBox1->NativeItem(row);
    };
    QList<QByteArray> rows;
    if (index < 0) {
        // A new listing: the first row is the likely first pick; its decode waits for the window.
        decodeAhead_->SetNeighbours({});
        QTimer::singleShot(kSettleMilliseconds, decodeAhead_.get(), [this, path] {
            if (FileListBox1->ItemIndex() < 0 && FileListBox1->Count() > 0) {
                decodeAhead_->SetNeighbours({path(0)});
                decodeAhead_->SetPrepareSpare(false); // once per run
            }
        });
    } else {
        // The row in the direction of travel first.
        const int step = index >= lastIndex_ ? 1 : -1;
        for (const QByteArray& row : {path(index + step), path(index - step)})
            if (!row.isEmpty())
                rows << row;
        decodeAhead_->SetNeighbours(rows);
    }
    lastIndex_ = index;
}

void TForm_Glimora::Bevel1Resize(QObject* /*Sender*/)
{
    viewer::CentreInPanel(*Image1, Bevel1->Width(), Bevel1->Height());
    UpdateScreenNeed();
}

void TForm_Glimora::UpdateScreenNeed()
{
    const QSize panel(Bevel1->Width(), Bevel1->Height());
    const double ratio = Bevel1->devicePixelRatioF();
    // By value: the work ahead applies it on its own thread.
    const platform::ScreenNeed need = [panel, ratio](QSize natural) {
        return app::ScreenNeedFor(natural, panel, ratio);
    };
    Image1->Picture()->SetScreenNeed(need);
    if (decodeAhead_)
        decodeAhead_->SetScreenNeed(need);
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
    printing::PrinterSetupCommand(Printer(), SetupDialog());
}

void TForm_Glimora::ToolButton3Click(QObject* /*Sender*/) { close(); }

// The folder list first: when its folder has gone it moves up, and the file list follows.
void TForm_Glimora::Shortcut_RefreshActivated(QObject* /*Sender*/)
{
    DriveComboBox1->Refresh();
    DirectoryListBox1->Refresh();
    FileListBox1->Refresh();
}
