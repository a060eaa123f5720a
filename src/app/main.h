#pragma once

#include "platform/controls/Form.h"

#include <QByteArray>
#include <QPointF>
#include <QPointer>
#include <Qt>

#include <memory>

class QObject;
class QShortcut;
class TForm_Keys;
class TForm_Properties;
class TForm_Print;

namespace viewer {
class TPictureCopy;
class TPictureView;
} // namespace viewer

namespace app {
class TFullScreen;
}

namespace printing {
class TPrintRun;
}

namespace platform {
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TImage;
class TImageList;
class TPanel;
class TPrinter;
class TPrinterSetupDialog;
class TSplitter;
class TToolBar;
class TToolButton;
} // namespace platform

// The main window: a toolbar with the drive selector and the printer setup, print and exit
// buttons; the folder list and file list on the left; the picture panel with the view.
class TForm_Glimora : public platform::TForm {
    Q_OBJECT
public:
    explicit TForm_Glimora(QWidget* parent = nullptr);
    ~TForm_Glimora() override;

    // The print layout dialog the print command shows; the program creates it after this window.
    void SetPrintForm(TForm_Print* printForm) { printForm_ = printForm; }

    platform::TToolBar* ToolBar1;
    platform::TToolButton* ToolButton_PrintSetup;
    platform::TToolButton* ToolButton2;
    platform::TToolButton* ToolButton_Print;
    platform::TPanel* Panel1;
    platform::TDirectoryListBox* DirectoryListBox1;
    platform::TFileListBox* FileListBox1;
    platform::TDriveComboBox* DriveComboBox1;
    platform::TToolButton* ToolButton4;
    platform::TSplitter* Splitter1;
    platform::TPanel* Bevel1;
    platform::TImage* Image1;
    platform::TPrinterSetupDialog* PrinterSetupDialog1 = nullptr; // made after the first paint
    platform::TToolButton* ToolButton1;
    platform::TImageList* ImageList1;
    platform::TToolButton* ToolButton3;
    QShortcut* Shortcut_Refresh; // F5
    QShortcut* Shortcut_CopyFromList; // Ctrl+C in the file list
    QShortcut* Shortcut_CopyFromView; // Ctrl+C on the picture view
    QShortcut* Shortcut_Keys; // F1
    TForm_Keys* Form_Keys = nullptr; // made at the first F1
    QShortcut* Shortcut_Properties; // Alt+Return
    TForm_Properties* Form_Properties = nullptr; // made at the first Alt+Return
    // The free zoom, anywhere in the window: Ctrl+plus (or Ctrl+=), Ctrl+minus, Ctrl+0 (the
    // fit), Ctrl+1 (1:1); Ctrl+K keeps the zoom from one picture to the next.
    QShortcut* Shortcut_ZoomIn;
    QShortcut* Shortcut_ZoomOut;
    QShortcut* Shortcut_ZoomFit;
    QShortcut* Shortcut_ZoomOneToOne;
    QShortcut* Shortcut_KeepZoom;
    QShortcut* Shortcut_TurnClockwise; // Ctrl+R
    QShortcut* Shortcut_TurnCounterClockwise; // Ctrl+Shift+R
    // The same zoom keys without Ctrl, while the picture view has the focus.
    QShortcut* Shortcut_ViewZoomIn;
    QShortcut* Shortcut_ViewZoomOut;
    QShortcut* Shortcut_ViewZoomFit;
    QShortcut* Shortcut_ViewZoomOneToOne;
    // F11 and Ctrl+F5, anywhere in the window; the others only in fullscreen.
    QShortcut* Shortcut_FullScreen;
    QShortcut* Shortcut_Slideshow;
    QShortcut* Shortcut_Leave; // Esc
    QShortcut* Shortcut_Next; // Right, Down, Page Down, Space
    QShortcut* Shortcut_Previous; // Left, Up, Page Up, Backspace
    QShortcut* Shortcut_First; // Home
    QShortcut* Shortcut_Last; // End
    // Shows the selected file in Image1 over Bevel1: loads, fit, zoom, centring, decode ahead.
    viewer::TPictureView* PictureView1;
    // Puts the picture on view on the clipboard, every pixel and its file.
    viewer::TPictureCopy* PictureCopy1;
    // The fullscreen and the slideshow over Bevel1 and Image1.
    app::TFullScreen* FullScreen1;

    // Event handlers, each called with the control that raised the event.
    void FormCreate(QObject* Sender);
    void FileListBox1Change(QObject* Sender);
    void Bevel1Resize(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // The wheel over the picture zooms around the pointer; a left drag pans.
    void Image1Wheel(QObject* Sender, int AngleDelta, QPointF At);
    void Image1Dragged(QObject* Sender, QPointF Delta);
    void ZoomInActivated(QObject* Sender);
    void ZoomOutActivated(QObject* Sender);
    void ZoomFitActivated(QObject* Sender);
    void ZoomOneToOneActivated(QObject* Sender);
    void KeepZoomActivated(QObject* Sender);
    void TurnClockwiseActivated(QObject* Sender);
    void TurnCounterClockwiseActivated(QObject* Sender);
    void FullScreenActivated(QObject* Sender);
    void SlideshowActivated(QObject* Sender);
    void LeaveActivated(QObject* Sender);
    void NextActivated(QObject* Sender);
    void PreviousActivated(QObject* Sender);
    void FirstActivated(QObject* Sender);
    void LastActivated(QObject* Sender);
    // The fullscreen was entered or left: its keys answer only while it lasts.
    void FullScreen1Changed(QObject* Sender, bool Active);
    void ToolButton_PrintClick(QObject* Sender);
    // The print command under way, if any (it ends by itself).
    printing::TPrintRun* PrintRun() const;
    void ToolButton_PrintSetupClick(QObject* Sender);
    void ToolButton3Click(QObject* Sender);
    // The selection's picture has replaced the old one (before its fit).
    void PictureView1Shown(QObject* Sender, const QString& fileName);
    // The drives, folders and files listed again at once, each list keeping its selection.
    void Shortcut_RefreshActivated(QObject* Sender);
    // Ctrl+C: the picture on view goes to the clipboard (nothing without one).
    void Shortcut_CopyActivated(QObject* Sender);
    // F1: the list of keys and gestures, shown beside the main window.
    void Shortcut_KeysActivated(QObject* Sender);
    // Alt+Return: the properties of the picture on view, in a window beside the main window
    // that follows the picture shown (nothing without a picture).
    void Shortcut_PropertiesActivated(QObject* Sender);

    // A picture or folder given to the program, by its absolute native path: a folder shows in
    // the lists with nothing selected; a picture's folder shows with the picture selected and
    // shown as a click on its row shows it (at once, or once the file list has listed its folder
    // for the first time). Throws platform::Exception naming the path when nothing is there or
    // the file is not one the list shows.
    void OpenPath(const QByteArray& path);

    // A later launch of the program asks this instance to come forward, with the activation
    // token its launcher gave it (Wayland), if any.
    void WMRestoreInstance(const QString& activationToken = QString());

private:
    // Made at the first print or printer setup command; it lives until the window goes.
    platform::TPrinter& Printer();

    void CreateControls();
    // The printer setup dialog, made now if the first paint has not made it yet.
    platform::TPrinterSetupDialog& SetupDialog();
    void ConnectHandlers();
    // Selects the file OpenPath left to be selected, as a click on its row does.
    void SelectPendingFile();
    void TurnView(int quarterTurns);
    // The picture on view by its full native path; empty without one.
    QByteArray ShownFile() const;

    TForm_Print* printForm_ = nullptr;
    QPointer<printing::TPrintRun> printRun_;
    std::unique_ptr<platform::TPrinter> printer_;
    int screenPpi_; // the screen's pixels per inch, read once
    QByteArray pendingFile_; // the native name OpenPath selects once the file list has its folder
};
