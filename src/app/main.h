#pragma once

#include "platform/Form.h"

#include <Qt>

class QObject;

namespace platform {
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TImage;
class TImageList;
class TPanel;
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
    // PrinterSetupDialog1 belongs here; the printer setup command brings its type.
    platform::TToolButton* ToolButton1;
    platform::TImageList* ImageList1;
    platform::TToolButton* ToolButton3;

    // Event handlers, each called with the control that raised the event.
    void FormCreate(QObject* Sender);
    void FileListBox1Change(QObject* Sender);
    void Bevel1Resize(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ToolButton_PrintClick(QObject* Sender);
    void ToolButton_PrintSetupClick(QObject* Sender);
    void ToolButton3Click(QObject* Sender);

private:
    void CreateControls();
    void ConnectHandlers();
};
