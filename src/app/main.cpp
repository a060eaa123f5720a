#include "app/main.h"

#include "app/Artwork.h"
#include "app/FullScreen.h"
#include "app/KeysForm.h"
#include "app/MainLayout.h"
#include "app/PropertiesForm.h"
#include "app/SingleInstance.h"
#include "app/StartFolder.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/errors/ErrorReport.h"
#include "platform/controls/FirstPaint.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"
#include "platform/picture/PictureKind.h"
#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/printer/Printer.h"
#include "platform/printer/PrinterSetupDialog.h"
#include "platform/controls/ToolBar.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"
#include "viewer/PictureCopy.h"
#include "viewer/PictureView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>

#include <utility>

#include <sys/stat.h>

TForm_Glimora::TForm_Glimora(QWidget* parent) : platform::TForm(parent)
{
    CreateControls();
    // GLIMORA_DECODE_AHEAD=0 switches the work ahead off (the benchmark's baseline).
    PictureView1 = new viewer::TPictureView(
        *Image1, *Bevel1, qEnvironmentVariable("GLIMORA_DECODE_AHEAD") != QLatin1String("0"), this);
    PictureView1->setObjectName(QStringLiteral("PictureView1"));
    PictureView1->SetRows({
        [this] { return FileListBox1->ItemIndex(); },
        [this] { return FileListBox1->Count(); },
        // The file system's own bytes: a name that is not UTF-8 is still the file.
        [this](int row) {
            const QByteArray folder = FileListBox1->NativeDirectory();
            return (folder.endsWith('/') ? folder : folder + '/') + FileListBox1->NativeItem(row);
        },
    });
    PictureCopy1 = new viewer::TPictureCopy(this);
    PictureCopy1->setObjectName(QStringLiteral("PictureCopy1"));
    FullScreen1 = new app::TFullScreen(*this);
    FullScreen1->setObjectName(QStringLiteral("FullScreen1"));
    ConnectHandlers();
    FullScreen1Changed(FullScreen1, false);
    screenPpi_ = qRound(screen()->logicalDotsPerInchY());
}

// The view's component goes before the controls it works on (children go in the order made).
TForm_Glimora::~TForm_Glimora() { delete PictureView1; }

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
            PictureView1->RowsChanged();
            // The first listing of a folder a picture was opened in: now the picture.
            if (!pendingFile_.isEmpty() && FileListBox1->ItemIndex() < 0)
                Guarded([this] { SelectPendingFile(); });
        });
    connect(PictureView1, &viewer::TPictureView::Shown, this,
        [this](const QString& fileName) { Guarded([&] { PictureView1Shown(PictureView1, fileName); }); });
    connect(Bevel1, &platform::TPanel::Resize, this, [this] { Guarded([this] { Bevel1Resize(Bevel1); }); });
    connect(Image1, &platform::TImage::MouseDown, this,
        [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
            Guarded([&] { Image1MouseDown(Image1, button, shift, x, y); });
        });
    connect(Image1, &platform::TImage::Wheel, this, [this](int delta, QPointF at) {
        Guarded([&] { Image1Wheel(Image1, delta, at); });
    });
    connect(Image1, &platform::TImage::Dragged, this,
        [this](QPointF delta) { Guarded([&] { Image1Dragged(Image1, delta); }); });
    const auto onShortcut = [this](QShortcut* shortcut, void (TForm_Glimora::*handler)(QObject*)) {
        connect(shortcut, &QShortcut::activated, this, [this, shortcut, handler] {
            Guarded([&] { (this->*handler)(shortcut); });
        });
    };
    onShortcut(Shortcut_ZoomIn, &TForm_Glimora::ZoomInActivated);
    onShortcut(Shortcut_ViewZoomIn, &TForm_Glimora::ZoomInActivated);
    onShortcut(Shortcut_ZoomOut, &TForm_Glimora::ZoomOutActivated);
    onShortcut(Shortcut_ViewZoomOut, &TForm_Glimora::ZoomOutActivated);
    onShortcut(Shortcut_ZoomFit, &TForm_Glimora::ZoomFitActivated);
    onShortcut(Shortcut_ViewZoomFit, &TForm_Glimora::ZoomFitActivated);
    onShortcut(Shortcut_ZoomOneToOne, &TForm_Glimora::ZoomOneToOneActivated);
    onShortcut(Shortcut_ViewZoomOneToOne, &TForm_Glimora::ZoomOneToOneActivated);
    onShortcut(Shortcut_KeepZoom, &TForm_Glimora::KeepZoomActivated);
    onShortcut(Shortcut_TurnClockwise, &TForm_Glimora::TurnClockwiseActivated);
    onShortcut(Shortcut_TurnCounterClockwise, &TForm_Glimora::TurnCounterClockwiseActivated);
    onShortcut(Shortcut_FullScreen, &TForm_Glimora::FullScreenActivated);
    onShortcut(Shortcut_Slideshow, &TForm_Glimora::SlideshowActivated);
    onShortcut(Shortcut_Leave, &TForm_Glimora::LeaveActivated);
    onShortcut(Shortcut_Next, &TForm_Glimora::NextActivated);
    onShortcut(Shortcut_Previous, &TForm_Glimora::PreviousActivated);
    onShortcut(Shortcut_First, &TForm_Glimora::FirstActivated);
    onShortcut(Shortcut_Last, &TForm_Glimora::LastActivated);
    connect(FullScreen1, &app::TFullScreen::Changed, this,
        [this](bool active) { Guarded([&] { FullScreen1Changed(FullScreen1, active); }); });
    connect(PictureView1, &viewer::TPictureView::LoadEnded, FullScreen1, &app::TFullScreen::LoadEnded);
    connect(ToolButton_Print, &platform::TToolButton::clicked, this,
        [this] { Guarded([this] { ToolButton_PrintClick(ToolButton_Print); }); });
    connect(ToolButton_PrintSetup, &platform::TToolButton::clicked, this,
        [this] { Guarded([this] { ToolButton_PrintSetupClick(ToolButton_PrintSetup); }); });
    connect(ToolButton3, &platform::TToolButton::clicked, this,
        [this] { Guarded([this] { ToolButton3Click(ToolButton3); }); });
    connect(Shortcut_Refresh, &QShortcut::activated, this,
        [this] { Guarded([this] { Shortcut_RefreshActivated(Shortcut_Refresh); }); });
    connect(Shortcut_Keys, &QShortcut::activated, this,
        [this] { Guarded([this] { Shortcut_KeysActivated(Shortcut_Keys); }); });
    connect(Shortcut_Properties, &QShortcut::activated, this,
        [this] { Guarded([this] { Shortcut_PropertiesActivated(Shortcut_Properties); }); });
    for (QShortcut* copy : {Shortcut_CopyFromList, Shortcut_CopyFromView})
        connect(copy, &QShortcut::activated, this, [this, copy] { Guarded([&] { Shortcut_CopyActivated(copy); }); });
}

// The settings file is read once. The slideshow's interval is taken first: a start folder that
// cannot be entered throws.
void TForm_Glimora::FormCreate(QObject* /*Sender*/)
{
    const app::Settings settings = app::SettingsFor(app::ExecutablePath());
    FullScreen1->SetSlideshowSeconds(settings.slideshowSeconds);
    DirectoryListBox1->SetDirectory(app::StartFolderFromSetting(settings.startFolder));
}

void TForm_Glimora::OpenPath(const QByteArray& path)
{
    const QString shown = QFile::decodeName(path);
    struct stat st {};
    if (stat(path.constData(), &st) != 0)
        throw platform::Exception(QStringLiteral("Cannot open %1: there is no such file or folder").arg(shown));
    pendingFile_.clear();
    if (S_ISDIR(st.st_mode)) {
        DirectoryListBox1->SetNativeDirectory(path);
        if (FileListBox1->Listed())
            FileListBox1->ClickItem(-1); // the same folder again: its selection goes
        return;
    }
    if (!platform::IsShownPicture(path))
        throw platform::Exception(
            QStringLiteral("Cannot show %1: the file list shows %2 files only").arg(shown, FileListBox1->Mask()));
    const qsizetype slash = path.lastIndexOf('/');
    DirectoryListBox1->SetNativeDirectory(slash > 0 ? path.left(slash) : QByteArray("/"));
    pendingFile_ = path.mid(slash + 1);
    if (FileListBox1->Listed())
        SelectPendingFile();
}

void TForm_Glimora::SelectPendingFile()
{
    const QByteArray name = std::exchange(pendingFile_, {});
    int row = FileListBox1->IndexOfNative(name);
    if (row < 0) {
        FileListBox1->Refresh(); // made since the list last looked
        row = FileListBox1->IndexOfNative(name);
    }
    if (row < 0)
        throw platform::Exception(QStringLiteral("Cannot show %1: the file list does not list it")
                                      .arg(QFile::decodeName(name)));
    FileListBox1->ClickItem(row);
}

void TForm_Glimora::WMRestoreInstance(const QString& activationToken)
{
    app::RestoreInstance(*this, activationToken);
}

// The picture's load runs on while the window stays live; PictureView1Shown, the fit and the
// centring follow when it succeeds.
void TForm_Glimora::FileListBox1Change(QObject* /*Sender*/)
{
    if (FileListBox1->ItemIndex() < 0) {
        ToolButton_Print->SetEnabled(false);
        ToolButton_PrintSetup->SetEnabled(false);
        PictureView1->CancelLoad(); // its file is no longer selected
        if (Form_Properties)
            Form_Properties->close(); // no picture to tell of
        return;
    }
    // The list keeps the process's current folder at its own, so the bare name opens there;
    // the name as the file system has it opens whatever its bytes.
    if (!platform::IsFile(FileListBox1->NativeItem(FileListBox1->ItemIndex())))
        return;
    PictureView1->Show(FileListBox1->NativeItem(FileListBox1->ItemIndex()), FileListBox1->Item(FileListBox1->ItemIndex()));
}

void TForm_Glimora::PictureView1Shown(QObject* /*Sender*/, const QString& fileName)
{
    DescribeView(*Image1, fileName);
    ToolButton_Print->SetEnabled(true);
    ToolButton_PrintSetup->SetEnabled(true);
    if (Form_Properties && Form_Properties->isVisible())
        Form_Properties->ShowFile(ShownFile());
}

void TForm_Glimora::Bevel1Resize(QObject* /*Sender*/)
{
    if (!FullScreen1->PanelResized())
        PictureView1->PanelResized();
}

// The clicked point plays no part: the view grows or shrinks by a fifth of the panel and
// stays centred.
void TForm_Glimora::Image1MouseDown(QObject* /*Sender*/, Qt::MouseButton Button, Qt::KeyboardModifiers /*Shift*/,
    int /*X*/, int /*Y*/)
{
    PictureView1->Zoom(Button);
}

void TForm_Glimora::Image1Wheel(QObject* /*Sender*/, int AngleDelta, QPointF At)
{
    PictureView1->ZoomAt(viewer::WheelFactor(AngleDelta), At);
}

void TForm_Glimora::Image1Dragged(QObject* /*Sender*/, QPointF Delta) { PictureView1->Pan(Delta); }

void TForm_Glimora::ZoomInActivated(QObject* /*Sender*/) { PictureView1->ZoomAtCentre(viewer::WheelFactor(120)); }

void TForm_Glimora::ZoomOutActivated(QObject* /*Sender*/) { PictureView1->ZoomAtCentre(viewer::WheelFactor(-120)); }

void TForm_Glimora::ZoomFitActivated(QObject* /*Sender*/) { PictureView1->ZoomToFit(); }

void TForm_Glimora::ZoomOneToOneActivated(QObject* /*Sender*/) { PictureView1->ZoomOneToOne(Image1->Pointer()); }

void TForm_Glimora::KeepZoomActivated(QObject* /*Sender*/) { PictureView1->SetKeepZoom(!PictureView1->KeepZoom()); }

void TForm_Glimora::TurnClockwiseActivated(QObject* /*Sender*/) { TurnView(1); }

void TForm_Glimora::TurnCounterClockwiseActivated(QObject* /*Sender*/) { TurnView(-1); }

// A screen reader hears the turned size; a view whose file failed to load names no picture.
void TForm_Glimora::TurnView(int quarterTurns)
{
    PictureView1->Turn(quarterTurns);
    if (!Image1->accessibleDescription().isEmpty())
        DescribeView(*Image1, Image1->accessibleName());
}

namespace {

// A command's failure reaches the report when it ends, as if the handler had thrown it.
template <class Run>
void ReportWhenFinished(QObject& context, Run* run)
{
    QObject::connect(run, &Run::Finished, &context, [run] {
        if (run->Result())
            platform::Guarded([run] { run->Result().Throw(); });
    });
}

} // namespace

void TForm_Glimora::FullScreenActivated(QObject* /*Sender*/) { FullScreen1->Toggle(); }

void TForm_Glimora::SlideshowActivated(QObject* /*Sender*/) { FullScreen1->ToggleSlideshow(); }

void TForm_Glimora::LeaveActivated(QObject* /*Sender*/) { FullScreen1->Escape(); }

void TForm_Glimora::NextActivated(QObject* /*Sender*/) { FullScreen1->Go(app::Step::Next); }

void TForm_Glimora::PreviousActivated(QObject* /*Sender*/) { FullScreen1->Go(app::Step::Previous); }

void TForm_Glimora::FirstActivated(QObject* /*Sender*/) { FullScreen1->Go(app::Step::First); }

void TForm_Glimora::LastActivated(QObject* /*Sender*/) { FullScreen1->Go(app::Step::Last); }

// The keys of the lists and the keys window keep their meaning outside the fullscreen.
void TForm_Glimora::FullScreen1Changed(QObject* /*Sender*/, bool Active)
{
    for (QShortcut* shortcut : {Shortcut_Leave, Shortcut_Next, Shortcut_Previous, Shortcut_First, Shortcut_Last})
        shortcut->setEnabled(Active);
}

void TForm_Glimora::ToolButton_PrintClick(QObject* /*Sender*/)
{
    if (!printForm_)
        return;
    printing::TPrintRun* const run = printing::PrintCommand(Printer(), *Image1, *printForm_, screenPpi_);
    printRun_ = run;
    ReportWhenFinished(*this, run);
}

printing::TPrintRun* TForm_Glimora::PrintRun() const { return printRun_.data(); }

void TForm_Glimora::ToolButton_PrintSetupClick(QObject* /*Sender*/)
{
    printing::TPrinterSetupRun* const run = printing::PrinterSetupCommand(Printer(), SetupDialog());
    if (run) // else the one under way goes on
        ReportWhenFinished(*this, run);
}

void TForm_Glimora::ToolButton3Click(QObject* /*Sender*/) { close(); }

void TForm_Glimora::Shortcut_CopyActivated(QObject* /*Sender*/)
{
    PictureCopy1->Copy(*Image1->Picture(), QFile::decodeName(PictureView1->ShownPath()));
}

void TForm_Glimora::Shortcut_KeysActivated(QObject* /*Sender*/)
{
    if (!Form_Keys)
        Form_Keys = new TForm_Keys(this);
    Form_Keys->show();
    Form_Keys->raise();
    Form_Keys->activateWindow();
}

QByteArray TForm_Glimora::ShownFile() const
{
    QByteArray shown = PictureView1->ShownPath();
    if (shown.isEmpty() || shown.startsWith('/'))
        return shown;
    // A bare name is the file list's: its folder is the process's current one.
    const QByteArray folder = FileListBox1->NativeDirectory();
    return (folder.endsWith('/') ? folder : folder + '/') + shown;
}

void TForm_Glimora::Shortcut_PropertiesActivated(QObject* /*Sender*/)
{
    const QByteArray file = ShownFile();
    if (file.isEmpty())
        return;
    if (!Form_Properties)
        Form_Properties = new TForm_Properties(this);
    Form_Properties->ShowFile(file);
    Form_Properties->show();
    Form_Properties->raise();
    Form_Properties->activateWindow();
}

// The folder list first: when its folder has gone it moves up, and the file list follows.
void TForm_Glimora::Shortcut_RefreshActivated(QObject* /*Sender*/)
{
    DriveComboBox1->Refresh();
    DirectoryListBox1->Refresh();
    FileListBox1->Refresh();
}
