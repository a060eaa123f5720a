#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace platform {

// Watches one folder (the one a list shows) for entries added, removed or renamed, and for
// the folder itself going away, and tells its owner through Changed, coalesced: a burst of
// changes, such as a copy of many files, makes one report once it has been quiet for a
// moment, and a folder that never stops changing (a camera import) still gets a report at
// least every MaxDelay. The handlers of Changed are timed: after a costly one the next
// report waits longer, so that refilling a huge folder under constant change never takes
// most of the time of the user-interface thread.
//
// The folder above is watched too, but only for the folder's own entry: the shown folder is
// the process's current folder, and the system tells nothing to a watch of a folder removed
// while it is some process's current folder; and a change of the folder's permissions shows
// there only.
//
// The watches are the system's (inotify). The folder's own is for entries only: a watch that
// also asks for changes of the entries' attributes, as QFileSystemWatcher's does, makes the
// system walk every entry of the folder it has in memory when it is set, which for a huge
// folder is long, at each folder the user enters. Only the watch above asks for them, for the
// folder's permissions: that walk is of the folder above, which is seldom the huge one.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // The entries whose changes count: a list of files has no use for a change of a subfolder,
    // and a list of folders none for a change of a file (a link counts as a file here).
    enum class Entries { Files,
        Folders };
    explicit FolderWatch(Entries entries, QObject* parent = nullptr);
    ~FolderWatch() override;

    static constexpr int QuietDelay = 100; // milliseconds without a change before the report
    static constexpr int MaxDelay = 500; // milliseconds from the first change at most
    static constexpr int CostFactor = 3; // pause after a report, in multiples of its handlers' time
    static constexpr int ReadPause = 10; // milliseconds between turns of reading changes that do not count

    // Watches this folder (an absolute native path) from now on, dropping the watch of the one before;
    // a report still pending for the old folder is dropped too. The same folder again renews
    // the watch, which a folder removed, or moved away, and made again needs. Empty: watches nothing. A folder
    // that cannot be watched (gone, or no watches left) is not watched; its lists still show
    // it as it was when read.
    void Watch(const QByteArray& folder);
    QByteArray Folder() const { return folder_; }
    bool Watching() const;
    // The folders the system watches now for this one: the folder and the one above it.
    QStringList WatchedFolders() const;

    // Drops a pending report, as the owner is reading the folder anyway, and takes the watch
    // up again where the system ended it (the folder was removed and made again, or a file
    // system was unmounted beneath it).
    void Settle();

signals:
    void Changed();

private:
    enum class Taken { Nothing,
        Others,
        Change };
    Taken TakeEvents(); // reads what is queued
    void ReadEvents();
    void Resume(); // reads the queue again as it fills
    void Noticed();
    void Report();
    void Drop(int& watch);

    Entries entries_;
    int fd_ = -1; // the system's watch queue, made at the first watch
    QSocketNotifier* events_ = nullptr;
    int folderWatch_ = -1;
    int parentWatch_ = -1;
    QByteArray folder_;
    QByteArray parent_; // the folder above it, empty for "/"
    QByteArray name_; // the folder's entry in it
    QTimer timer_;
    QTimer pause_; // while reading waits after changes that do not count
    QElapsedTimer firstChange_; // since the first change not yet reported
    QElapsedTimer lastReport_; // since the end of the last report
    qint64 lastCost_ = 0; // milliseconds the last report's handlers took
};

} // namespace platform
