#pragma once

#include "platform/files/FileOrder.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

class QMenu;

namespace platform {

// The file list: the bare names of the files of its own folder that match its mask,
// sorted without regard to case, or in the order the user chose from its context menu (right
// click, Shift+F10 or the Menu key), which holds for every later listing. While a row can be selected, the process's current
// folder is the list's folder, so a bare name from the list opens the file there.
class TFileListBox : public QWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    // Patterns split at ';' ("*.jpg;*.bmp"), matched without regard to case; "*" at first.
    // A new mask lists the folder again once the list's window exists.
    QString Mask() const;
    void SetMask(const QString& mask);

    // The list's own folder, at first the process's current folder. Equal to the current
    // one (compared exactly, as this file system tells case apart): nothing happens.
    // Otherwise the folder is taken and, once the list's window exists (it has been shown),
    // the list refills. Throws platform::Exception when the folder cannot be entered; the
    // list is then empty.
    QString Directory() const;
    void SetDirectory(const QString& folder);
    // The same with the folder's native path, which reaches folders whose names are not UTF-8.
    QByteArray NativeDirectory() const;
    void SetNativeDirectory(const QByteArray& folder);

    // Makes the folder the process's current folder, lists it again and reports a change.
    // The inner view is the QListView named "FileListView".
    void Refill();
    // Lists the folder again as it is now, keeping the selected file selected (at its new
    // row) without a report; only when the selected file has gone does the list report a
    // change, with no row selected. A folder that can no longer be entered lists nothing.
    // Nothing happens before the first refill. The list does this by itself, shortly after
    // its folder's entries change on disk.
    void Refresh();
    // A file system was mounted or unmounted: the folder's path may lead to another folder now.
    // Watches the folder the path leads to and refreshes (nothing before the first refill).
    void MountsChanged();

    // The order of the rows, at first by name A to Z. A new order sorts the rows again at once,
    // keeping the selected file selected (at its new row) without a report.
    SortOrder Order() const;
    void SetOrder(const SortOrder& order);
    // Reads the date a photo was taken for that order; without it the modification time serves.
    void SetDateTakenKey(EntryKey key);
    // The context menu "SortMenu": one checkable action per key and per direction.
    QMenu* SortMenu() const;

    int Count() const;
    // A row's name as shown (a byte that is not UTF-8 shows as U+FFFD).
    QString Item(int index) const;
    // A row's name as the file system has it, which opens the file whatever its bytes.
    QByteArray NativeItem(int index) const;
    QStringList Items() const;

    // -1 when nothing is selected. Setting it is the program's own selection: no report.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // Selects a row as a click on it does, scrolled into sight: reported when it differs from the
    // last reported row.
    void ClickItem(int index);
    // The row of the file with this name as the file system has it; -1 when it is not listed.
    int IndexOfNative(const QByteArray& name) const;
    // True once the list's window exists and it has listed its folder for the first time.
    bool Listed() const;

signals:
    // After every refill (no row selected), after a refresh that lost the selected file, and whenever the user selects a row whose
    // index differs from the last reported selection.
    void Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReportChange();
    // New rows for the same folder, keeping the selected file and the scrolled-to place.
    void ReplaceRows(std::vector<std::string> names);
    void ShowSortMenu(const QPoint& globalPos);
    void UpdateSortMenu();

    struct Private;
    Private* d;
};

} // namespace platform
