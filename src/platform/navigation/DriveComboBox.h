#pragma once

#include "platform/files/Mounts.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace platform {

class TDirectoryListBox;

// The drive selector. Linux has no drive letters: it lists the mount points of real file
// systems, each with a glyph for its kind and its label in square brackets where it has one.
// Choosing a row moves the linked folder list to that mount point at once.
class TDriveComboBox : public QWidget {
    Q_OBJECT
public:
    // Lists the drives of this machine and selects the one holding the current folder.
    explicit TDriveComboBox(QWidget* parent = nullptr);
    ~TDriveComboBox() override;

    // Replaces the rows (tests give their own drives); no row is selected afterwards.
    void SetDrives(const QList<MountPoint>& drives);

    // The mount table the drives come from, watched for mounts coming and going (the kernel's
    // table at first; a test gives a file of its own, which the system never reports as
    // changed, and calls Refresh itself). Lists its drives at once. At each mount or unmount
    // the linked folder list is told too, as the folder it shows may lie over or under it.
    QString MountTable() const;
    void SetMountTable(const QString& tablePath);
    // Lists the drives of the mount table again. When they differ from the rows, the rows
    // are replaced and the row of the mount holding the linked folder list's folder (or the
    // folder of the row selected before) is selected, without moving the folder list.
    void Refresh();

    void SetDirList(TDirectoryListBox* dirList);

    // The mount point whose row is selected ("" when none).
    QString Drive() const;
    // Selects the row of the mount point that holds folder, without moving the folder list.
    void SelectDriveOf(const QString& folder);

    int Count() const;
    QString Item(int index) const;
    int ItemIndex() const;
    // Chooses a row as the user does: the linked folder list moves there at once, unless
    // the row is the mount that already holds its folder. A failure goes to the error
    // report; the row stays chosen. The inner combo box is named "DriveCombo".
    void ChooseRow(int index);

private:
    void ShowGlyphs(); // the drives' glyphs, once the first paint is done

    struct Private;
    Private* d;
};

} // namespace platform
