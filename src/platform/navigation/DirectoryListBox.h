#pragma once

#include <QByteArray>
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
    // The same with the folder's native path, which reaches folders whose names are not UTF-8.
    QByteArray NativeDirectory() const;
    void SetNativeDirectory(const QByteArray& folder);

    // Lists the subfolders again as they are now, keeping the highlighted row where it is
    // still there. When the folder is gone (or can no longer be entered or read), the list
    // enters the nearest folder above it that can be entered and read instead, as SetDirectory
    // does. The list does this by itself, shortly after its folder's entries change on disk,
    // or its permissions.
    void Refresh();
    // A file system was mounted or unmounted: the folder's path may lead to another folder now.
    // Watches the folder the path leads to and refreshes, the linked file list too.
    void MountsChanged();

    int Count() const;
    QString Item(int index) const; // the row's text (a byte that is not UTF-8 shows as U+FFFD)
    int ItemIndex() const;
    // Enters the folder of a row, as a double-click or Enter on it does (those report a
    // failure through the error report; this throws it). The inner view is the QListView
    // named "FolderListView".
    void OpenRow(int index);

signals:
    void DirectoryChanged(const QString& folder);

private:
    struct Private;
    Private* d;
};

} // namespace platform
