#pragma once

#include "platform/picture/PixelBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/types.h>

struct stat;

namespace platform {

// Which file, with which content, an open file was: the same device, inode, size and times of
// its last change of content and of status (to the nanosecond) tell that its bytes are those read
// before. Settled tells that the file system's clock has moved on since its last change: a change
// within the same tick of that clock could leave every field as it was, so only a settled identity
// vouches for the bytes.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
    bool settled = false;

    static FileIdentity Of(const struct stat& info);
    // The same file with the same bytes: both settled and every field equal.
    bool Vouches(const FileIdentity& other) const;
};

// Looks at the first bytes of a picture file (all of it when whole is set): returns the memory
// its pixels will take beyond the file's bytes, nullopt when the header needs more bytes, or
// throws the picture's message when the header is bad.
using HeaderProbe = std::function<std::optional<std::size_t>(const QByteArray& prefix, bool whole)>;

// Opens a picture file for reading, at once whatever holds it: only a regular file, never
// waiting for another program's lease; its status in info. -1 when it cannot be opened.
int OpenPictureFile(const QByteArray& nativePath, struct stat* info);

// Reads a picture file by its name as the file system has it. The header is checked on the first
// bytes; then the file's bytes and the pixels' together must keep the memory rule (see
// PixelBuffer.h; "Out of memory" before the rest is read). The bytes are counted there. A file of known size is read into one buffer of that
// size; one whose size reads as 0 is still read to its end. Throws "Cannot open file %s" (the
// bare name) when it is not a regular file or cannot be opened or read.
QByteArray ReadPictureFile(const QByteArray& nativePath, const HeaderProbe& probe);

// The same in steps, for loaders that take the rest of the file as it comes.
class PictureFile {
public:
    explicit PictureFile(const QByteArray& nativePath); // throws "Cannot open file %s"
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Reads the first bytes and checks them and the memory they and the pixels will need.
    const QByteArray& ReadHead(const HeaderProbe& probe);
    // The size the file system gives for a regular file, else 0 (then unknown).
    qint64 SizeHint() const { return qint64(sizeHint_); }
    // The file's identity when it was opened.
    const FileIdentity& Identity() const { return identity_; }
    // Reads up to size bytes at offset (leaving the position of later reads alone); 0 past the
    // end. Throws on a read error. Safe from several threads at once.
    qsizetype ReadAt(char* into, qsizetype size, qint64 offset) const;
    // The head and the rest of the file, read to its end.
    QByteArray ReadAll();

private:
    void Check(std::size_t fileBytes) const; // "Out of memory" beyond the limit
    bool ReadTo(qsizetype target); // reads until the bytes reach target; false at the file's end
    bool ReadSome(qsizetype target); // the same, leaving the count of the bytes to ReadTo

    QByteArray nativePath_;
    int fd_ = -1;
    std::size_t sizeHint_ = 0;
    FileIdentity identity_;
    std::size_t limit_ = 0;
    std::size_t pixels_ = 0;
    bool more_ = true;
    QByteArray bytes_; // counted in lease_ as it grows
    FileBytesLease lease_;
};

// The bare file name of a native path, as shown in messages.
QString ShownFileName(const QByteArray& nativePath);

} // namespace platform
