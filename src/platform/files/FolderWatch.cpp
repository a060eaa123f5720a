#include "platform/files/FolderWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Entries made, removed or renamed, and the folder itself going (IN_UNMOUNT and IN_IGNORED
// come whatever the mask).
constexpr std::uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kItself = IN_DELETE_SELF | IN_MOVE_SELF;
// Above the folder, its entry's attributes too: its permissions may no longer let it be read.
constexpr std::uint32_t kAbove = kEntries | kItself | IN_ATTRIB;

} // namespace

FolderWatch::FolderWatch(Entries entries, QObject* parent) : QObject(parent), entries_(entries)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FolderWatch::Report);
    pause_.setSingleShot(true);
    pause_.setInterval(ReadPause);
    connect(&pause_, &QTimer::timeout, this, &FolderWatch::ReadEvents);
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_); // its watches go with it
}

// A watch the system has ended already is forgotten all the same (its removal then fails, harmlessly).
void FolderWatch::Drop(int& watch)
{
    if (watch >= 0)
        ::inotify_rm_watch(fd_, watch);
    watch = -1;
}

void FolderWatch::Watch(const QByteArray& folder)
{
    timer_.stop();
    Resume();
    if (fd_ >= 0) {
        Drop(folderWatch_);
        Drop(parentWatch_);
    }
    folder_ = folder;
    parent_.clear();
    name_.clear();
    if (folder.isEmpty())
        return;
    if (fd_ < 0) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return; // no watches to be had: the lists show folders as read
        events_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(events_, &QSocketNotifier::activated, this, &FolderWatch::ReadEvents);
    }
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash >= 0 && folder.size() > 1) {
        parent_ = slash == 0 ? QByteArrayLiteral("/") : folder.left(slash);
        name_ = folder.mid(slash + 1);
    }
    Settle();
}

bool FolderWatch::Watching() const { return folderWatch_ >= 0; }

QStringList FolderWatch::WatchedFolders() const
{
    QStringList folders;
    if (folderWatch_ >= 0)
        folders << QFile::decodeName(folder_);
    if (parentWatch_ >= 0)
        folders << QFile::decodeName(parent_);
    return folders;
}

void FolderWatch::Settle()
{
    timer_.stop();
    Resume();
    if (folder_.isEmpty() || fd_ < 0)
        return;
    if (folderWatch_ < 0)
        folderWatch_ = ::inotify_add_watch(fd_, folder_.constData(), kEntries | kItself | IN_ONLYDIR);
    if (parentWatch_ < 0 && !parent_.isEmpty())
        parentWatch_ = ::inotify_add_watch(fd_, parent_.constData(), kAbove | IN_ONLYDIR);
}

FolderWatch::Taken FolderWatch::TakeEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    Taken taken = Taken::Nothing;
    auto saw = [&taken](bool counts) { taken = std::max(taken, counts ? Taken::Change : Taken::Others); };
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (const char* at = buffer; at < buffer + got;) {
            inotify_event event;
            std::memcpy(&event, at, sizeof event);
            const char* name = at + sizeof event;
            at += sizeof event + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                saw(true); // events were lost: any of them may have been ours
                continue;
            }
            const bool gone = event.mask & (IN_IGNORED | kItself | IN_UNMOUNT);
            if (event.wd == folderWatch_) {
                // Moved away, its watch would follow it: the path is watched anew at the next settle.
                if (gone)
                    Drop(folderWatch_);
                const bool folder = event.mask & IN_ISDIR;
                saw(gone || folder == (entries_ == Entries::Folders));
            } else if (event.wd == parentWatch_) {
                if (gone)
                    Drop(parentWatch_);
                // Above the folder only the folder's own entry counts.
                saw(gone || (event.len > 0 && name_ == QByteArray(name)));
            }
        }
        // What came while reading waits for the next turn: a writer that never stops must not keep
        // this thread reading.
        if (size_t(got) < sizeof buffer - sizeof(inotify_event) - NAME_MAX - 1)
            break;
    }
    return taken;
}

// Events are read in turns: after a change that counts, the queue is left to fill until the
// report; after changes that do not, for a short pause. So a folder that changes without pause
// wakes this thread a few times a report, not at every change. A queue that overflows meanwhile
// says only that something changed.
void FolderWatch::ReadEvents()
{
    pause_.stop();
    const Taken taken = TakeEvents();
    if (taken == Taken::Nothing) {
        events_->setEnabled(true); // quiet again: woken by the next event
        return;
    }
    events_->setEnabled(false);
    if (taken == Taken::Change)
        Noticed();
    else
        pause_.start();
}

void FolderWatch::Resume()
{
    pause_.stop();
    if (!events_ || events_->isEnabled())
        return;
    TakeEvents(); // whatever they tell, the report being made or dropped covers it
    events_->setEnabled(true);
}

void FolderWatch::Noticed()
{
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
    // A change read now came within the quiet moment: the report waits another, while the
    // bound from the first change allows.
    if (events_ && !events_->isEnabled() && TakeEvents() == Taken::Change && firstChange_.elapsed() < MaxDelay) {
        timer_.start(int(std::min<qint64>(QuietDelay, MaxDelay - firstChange_.elapsed())));
        return;
    }
    Resume();
    QElapsedTimer cost;
    cost.start();
    emit Changed();
    lastCost_ = cost.elapsed();
    lastReport_.start();
}

} // namespace platform
