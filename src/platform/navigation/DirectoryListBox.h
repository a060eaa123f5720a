#pragma once

#include <QString>
#include <QWidget>

namespace platform {

class TDriveComboBox;
class TFileListBox;

// The folder list: one row for the root and one for each folder down to the current
// folder (selected), then the current folder's subfolders sorted without regard to case,
// hidden ones left out. Double-click or Enter on a row enters that folder.
class TDirectoryListBox : public QWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    void SetFileList(TFileListBox* fileList);
    void SetDriveCombo(TDriveComboBox* driveCombo);

    QString Directory() const;
    // Enters a folder (absolute or relative to the process's current folder; a trailing
    // slash, "." and ".." are resolved, "~" is not expanded). Empty, or the current folder
    // compared exactly: nothing. Otherwise the folder becomes the process's current folder,
    // the list is rebuilt and the folder goes on to the linked file list; the drive selector
    // follows when the folder lies on another mount. Throws platform::Exception (with the
    // system's text, "File access denied" and the like) and changes nothing when it fails.
    void SetDirectory(const QString& folder);

    int Count() const;
    QString Item(int index) const; // the row's text
    int ItemIndex() const;
    // Enters the folder of a row, as a double-click or Enter on it does (those report a
    // failure through the error report; this throws it). The inner view is the QListWidget
    // named "FolderListView".
    void OpenRow(int index);

signals:
    void DirectoryChanged(const QString& folder);

private:
    struct Private;
    Private* d;
};

} // namespace platform
