#pragma once

#include "platform/picture/Picture.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The budget of the work ahead is FitsDecodeAheadBudget (PixelBuffer.h).

// Decodes the pictures the user is likely to select next (the rows beside the selected one), one
// at a time, as work ahead (Priority::Ahead), which starts no step while the shown picture's or a
// print's work runs or waits, each into its own pixel buffer, so that selecting one draws it at once. A load
// takes a neighbour's decode only while the file is the one read ahead (FileIdentity): the load
// then reads nothing. Nothing decoded ahead is ever reported: a failure shows when and as the
// load or draw of that picture reports it. Files are named by their native paths, the file
// system's own bytes.
class TDecodeAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 2;
    // New work starts once the neighbours have stayed the same this long: a burst of moves
    // (a held arrow key) starts none.
    static constexpr int kSettleMilliseconds = 120;

    explicit TDecodeAhead(QObject* parent = nullptr);
    ~TDecodeAhead() override; // cancels the work ahead and waits for what of it runs

    // The files (native absolute paths, most likely first) to have ready; only the first
    // kMaxPictures count. Work on any other file is cancelled at once and its pixels released.
    void SetNeighbours(const QList<QByteArray>& paths);

    // Whether nativePath (absolute, or relative to the current folder) is one of the neighbours.
    bool Expects(const QByteArray& nativePath);

    // A picture over the decode ahead of nativePath when the file opened by the load (identity)
    // is the one read ahead, with pixels that cover what need asks of it; null when there is
    // none (not asked for, refused, failed ahead, decoded smaller, or the file changed since).
    // The neighbour is taken off the list either way.
    std::unique_ptr<TGraphic> Take(const QByteArray& nativePath, const FileIdentity& identity,
        const ScreenNeed& need = {});

    // The rule for the device pixels the screen may show (see ScreenNeed): a JPEG ahead is
    // decoded at the smallest scale that covers it. Applies to decodes started from now on.
    void SetScreenNeed(ScreenNeed need);

    // After the first window shows: a spare pixel buffer of about the size of the first file's
    // picture (see PrepareSpare), within the same memory budget.
    void SetPrepareSpare(bool on) { prepareSpare_ = on; }

    // Test hooks: the available memory the budget divides, and counts of what happened.
    void SetAvailableMemory(std::function<std::size_t()> available);
    int Finished() const; // decodes ahead that ran to their end (well or not)
    int Cancelled() const; // decodes ahead stopped before their end
    int Refused() const; // decodes ahead the memory budget did not allow
    int Served() const; // pictures Take gave
    bool WaitIdle(int milliseconds); // starts pending work at once; true when none runs any more

signals:
    void Ready(const QByteArray& path); // a decode ahead ended (on any outcome but cancel)

private:
    struct Entry;
    struct Counts;
    void StartPending();
    void StartNext(bool ended); // the next neighbour's work, unless one's is under way
    void Post(const std::shared_ptr<Entry>& entry, void (TDecodeAhead::*step)(const std::shared_ptr<Entry>&));
    void Read(const std::shared_ptr<Entry>& entry);
    void Decode(const std::shared_ptr<Entry>& entry);
    enum class Outcome { Finished,
        Cancelled,
        Refused };
    void End(const std::shared_ptr<Entry>& entry, Outcome outcome); // counts it, tells Ready
    bool CancelledAt(const std::shared_ptr<Entry>& entry); // counts and ends it when so
    // The neighbour nativePath names, taken off the list when remove is set; null when none.
    std::shared_ptr<Entry> Find(const QByteArray& nativePath, bool remove);

    // The neighbours; a load asks for its picture from its own thread.
    mutable std::mutex entriesMutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<JobHandle> jobs_; // under entriesMutex_: the steps posted and maybe not ended
    bool working_ = false; // under entriesMutex_: a neighbour's work is under way
    QTimer settle_; // single shot: the neighbours have stayed the same for a while
    std::function<std::size_t()> available_; // under entriesMutex_
    ScreenNeed need_; // under entriesMutex_: the work ahead reads it from its thread
    bool prepareSpare_ = false;
    std::shared_ptr<Counts> counts_;
};

} // namespace platform
