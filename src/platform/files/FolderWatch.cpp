#include "platform/files/FolderWatch.h"

#include <QFile>
#include <QFileSystemWatcher>

#include <algorithm>

#include <sys/stat.h>

namespace platform {

namespace {

bool IsFolder(const QByteArray& path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

FolderWatch::FolderWatch(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FolderWatch::Report);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::Watch(const QByteArray& folder)
{
    timer_.stop();
    struct stat info {};
    const bool found = !folder.isEmpty() && ::stat(folder.constData(), &info) == 0;
    // The same folder, and still the one watched: a new watch would cost the system a walk
    // over every entry of it, at each refill of a folder of many thousands of files.
    if (found && folder == folder_ && quint64(info.st_dev) == device_ && quint64(info.st_ino) == inode_
        && Watching()) {
        Settle();
        return;
    }
    device_ = found ? quint64(info.st_dev) : 0;
    inode_ = found ? quint64(info.st_ino) : 0;
    if (watcher_ && !watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    folder_ = folder;
    shown_.clear();
    parent_.clear();
    if (folder.isEmpty())
        return;
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::Noticed);
    }
    shown_ = QFile::decodeName(folder);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash >= 0 && folder.size() > 1)
        parent_ = QFile::decodeName(slash == 0 ? QByteArrayLiteral("/") : folder.left(slash));
    Settle();
}

bool FolderWatch::Watching() const
{
    return watcher_ && watcher_->directories().contains(shown_);
}

void FolderWatch::Settle()
{
    timer_.stop();
    if (folder_.isEmpty() || !watcher_)
        return;
    const QStringList watched = watcher_->directories();
    for (const QString& path : {shown_, parent_})
        if (!path.isEmpty() && !watched.contains(path))
            watcher_->addPath(path);
}

void FolderWatch::Noticed(const QString& path)
{
    // Above the folder only the folder's own entry counts.
    if (path != shown_ && IsFolder(folder_))
        return;
    if (!timer_.isActive())
        firstChange_.start();
    // Quiet for a moment, but not later than the bound from the first change, and after a
    // costly report not before a pause in proportion to its cost.
    qint64 wait = std::min<qint64>(QuietDelay, MaxDelay - firstChange_.elapsed());
    if (lastReport_.isValid())
        wait = std::max(wait, lastCost_ * CostFactor - lastReport_.elapsed());
    timer_.start(int(std::max<qint64>(wait, 0)));
}

void FolderWatch::Report()
{
    QElapsedTimer cost;
    cost.start();
    emit Changed();
    lastCost_ = cost.elapsed();
    lastReport_.start();
}

} // namespace platform
