#pragma once

#include "platform/picture/Picture.h"
#include "platform/picture/PixelBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace platform {

class FileView;

// The budget of the work ahead is FitsDecodeAheadBudget (PixelBuffer.h).

// Decodes the pictures the user is likely to select next (the rows beside the selected one)
// on a thread of their own, starting no step while a picture of the window decodes, each into
// its own pixel buffer, so that selecting one draws it at once. A load asks Take for a decode
// of exactly the bytes it read; nothing decoded ahead is ever reported: a failure shows when
// and as the load or draw of that picture reports it.
class TDecodeAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 2;
    // New work starts once the neighbours have stayed the same this long: a burst of moves
    // (a held arrow key) starts none.
    static constexpr int kSettleMilliseconds = 120;
    // A file of this size or more is kept mapped once decoded (FileView): reading it again at
    // its selection then costs a few milliseconds where read() takes tens.
    static constexpr qsizetype kViewBytes = qsizetype(16) << 20;

    explicit TDecodeAhead(QObject* parent = nullptr);
    ~TDecodeAhead() override; // cancels the work ahead and waits for its thread to stop

    // The files (absolute paths, most likely first) to have ready; only the first kMaxPictures
    // count. Work on any other file is cancelled at once and its pixels released.
    void SetNeighbours(const QStringList& paths);

    // Whether fileName is one of the neighbours (then a load reads it whole for Take).
    bool Expects(const QString& fileName);

    // What the work ahead read from fileName: its bytes (null when it has read none) and, for a
    // big file, a view of the file to read it again through. A load reads the file against them
    // (PictureFile::ReadAllLike), and Take then sees the bytes shared.
    struct Earlier {
        QByteArray bytes;
        std::shared_ptr<const FileView> view;
    };
    Earlier ReadEarlier(const QString& fileName);

    // A picture over the decode ahead of fileName when it decoded exactly bytes, with pixels
    // that cover what need asks of it; null when there is none (not asked for, refused, failed
    // ahead, decoded smaller, or the file changed since).
    std::unique_ptr<TGraphic> Take(const QString& fileName, const QByteArray& bytes, const ScreenNeed& need = {});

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
    bool WaitIdle(int milliseconds); // starts pending work at once; true when none runs any more

signals:
    void Ready(const QString& path); // a decode ahead ended (on any outcome but cancel)

private:
    struct Entry;
    void StartPending();
    void Schedule(const std::shared_ptr<Entry>& entry);
    void Run(const std::shared_ptr<Entry>& entry);
    void KeepView(Entry& entry);
    // The neighbour fileName names, taken off the list when remove is set; null when none.
    std::shared_ptr<Entry> Find(const QString& fileName, bool remove);

    // The neighbours; a load asks for its picture from its own thread.
    mutable std::mutex entriesMutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::unique_ptr<QThreadPool> pool_;
    QTimer settle_;
    std::function<std::size_t()> available_;
    ScreenNeed need_; // under entriesMutex_: the work ahead reads it from its thread
    bool prepareSpare_ = false;
    struct Counts;
    std::shared_ptr<Counts> counts_;
};

} // namespace platform
