/*
 * Reads a whole picture file into memory while holding its bytes plus the size the probe reports
 * within PixelBufferLimit. ReadPictureFile reads growing chunks until the probe can answer from
 * the start of the file, checks the sum, and only then reads the rest. Failures throw an
 * Exception, and the descriptor is closed on every way out.
 */
#include "platform/PictureFile.h"

#include "platform/ErrorReport.h"
#include "platform/PixelBuffer.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kFirstChunk = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Appends bytes from fd until bytes holds target bytes or the file ends; false at its end.
bool ReadUpTo(int fd, QByteArray& bytes, qsizetype target, const QByteArray& nativePath)
{
    qsizetype done = bytes.size();
    // The target is a total, not an amount to add, and must not be below the current size, or
    // bytes already read would be cut off.
    bytes.resize(target);
    while (done < target) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(target - done));
        // A signal interrupted the read before any data came; it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)));
        if (got == 0) {
            bytes.truncate(done);
            return false;
        }
        done += got;
    }
    // True says only that the target was reached: a file of exactly 65536 bytes shows its end at
    // the next call.
    return true;
}

[[noreturn]] void OutOfMemory() { throw Exception(QStringLiteral("Out of memory")); }

} // namespace

QString ShownFileName(const QByteArray& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    return QFile::decodeName(nativePath.mid(slash + 1));
}

QByteArray ReadPictureFile(const QByteArray& nativePath, const HeaderProbe& probe)
{
    const FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Opening a folder read-only succeeds, so folders need their own test.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)));
    const std::size_t sizeHint = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    const std::size_t limit = PixelBufferLimit();

    QByteArray bytes;
    qsizetype chunk = kFirstChunk;
    bool more = ReadUpTo(file.Get(), bytes, chunk, nativePath);
    std::optional<std::size_t> pixels;
    while (!(pixels = probe(bytes, !more))) {
        if (!more) // a probe that cannot decide on the whole file lets the loader judge it
            break;
        if (static_cast<std::size_t>(bytes.size()) > limit)
            OutOfMemory();
        // The totals grow from 64 KiB to 256 KiB, 1 MiB and so on, and the probe sees all bytes
        // from the start each time.
        chunk *= 4;
        more = ReadUpTo(file.Get(), bytes, chunk, nativePath);
    }
    const std::size_t extra = pixels.value_or(0);
    const auto check = [&](std::size_t fileBytes) {
        // Subtracting after the first test cannot wrap, whereas adding the two sizes could.
        if (fileBytes > limit || extra > limit - fileBytes)
            OutOfMemory();
    };
    check(std::max(sizeHint, static_cast<std::size_t>(bytes.size())));
    // The size is only a hint: files of procfs and the like read as 0 bytes long yet have content.
    while (more) {
        const std::size_t have = static_cast<std::size_t>(bytes.size());
        // One byte past the hint lets the read meet the end of the file: with a hint of 1000000
        // the target is 1000001. Once past the hint the total doubles, and the cap of limit + 1 is
        // just enough for the check to notice an oversized file.
        const std::size_t target = std::min(have <= sizeHint ? sizeHint + 1 : have * 2, limit + 1);
        more = ReadUpTo(file.Get(), bytes, static_cast<qsizetype>(target), nativePath);
        check(static_cast<std::size_t>(bytes.size()));
    }
    return bytes;
}

} // namespace platform
