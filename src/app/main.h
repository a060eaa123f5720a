#pragma once

#include "platform/controls/Form.h"

#include <QByteArray>
#include <Qt>

#include <memory>

class QObject;
class QShortcut;
class TForm_Print;

namespace viewer {
class TPictureView;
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
    // Shows the selected file in Image1 over Bevel1: loads, fit, zoom, centring, decode ahead.
    viewer::TPictureView* PictureView1;

    // Event handlers, each called with the control that raised the event.
    void FormCreate(QObject* Sender);
    void FileListBox1Change(QObject* Sender);
    void Bevel1Resize(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ToolButton_PrintClick(QObject* Sender);
    void ToolButton_PrintSetupClick(QObject* Sender);
    void ToolButton3Click(QObject* Sender);
    // The selection's picture has replaced the old one (before its fit).
    void PictureView1Shown(QObject* Sender, const QString& fileName);
    // The drives, folders and files listed again at once, each list keeping its selection.
    void Shortcut_RefreshActivated(QObject* Sender);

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

    TForm_Print* printForm_ = nullptr;
    std::unique_ptr<platform::TPrinter> printer_;
    int screenPpi_; // the screen's pixels per inch, read once
    QByteArray pendingFile_; // the native name OpenPath selects once the file list has its folder
};
