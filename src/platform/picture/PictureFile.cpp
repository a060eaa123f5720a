#include "platform/picture/PictureFile.h"

#include "platform/errors/ErrorReport.h"
#include "platform/picture/PixelBuffer.h"
#include "platform/picture/Scheduler.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kFirstChunk = qsizetype{64} * 1024;

// Big files are read into memory of huge pages where the system allows: faulting in tens of
// megabytes of small pages costs more than reading them from the page cache.
void AskForHugePages(char* from, qsizetype size)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(from);
    const auto begin = (address + kHuge - 1) & ~(kHuge - 1);
    const auto end = (address + std::uintptr_t(size)) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(from + (begin - address), end - begin, MADV_HUGEPAGE);
}

// Appends bytes from fd until bytes holds target bytes or the file ends; false at its end.
bool ReadUpTo(int fd, QByteArray& bytes, qsizetype target, const QByteArray& nativePath)
{
    const Scheduler::Blocking mayStall; // a hung file system holds this read, not a core
    qsizetype done = bytes.size();
    bytes.resize(target);
    AskForHugePages(bytes.data() + done, target - done);
    while (done < target) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(target - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)), ErrorKind::ReadError);
        if (got == 0) {
            bytes.truncate(done);
            return false;
        }
        done += got;
    }
    return true;
}

[[noreturn]] void OutOfMemory() { throw EOutOfMemory(); }

} // namespace

namespace {

bool Before(const timespec& a, const timespec& b) { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec); }

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

FileIdentity FileIdentity::Of(const struct stat& info)
{
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    // The file system stamps changes with the coarse clock: once it reads later than the last
    // change, any change from now on leaves another stamp.
    timespec now{};
    identity.settled = ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && Before(info.st_ctim, now);
    return identity;
}

bool FileIdentity::Vouches(const FileIdentity& other) const
{
    return settled && other.settled && device == other.device && inode == other.inode && size == other.size
        && Same(modified, other.modified) && Same(changed, other.changed);
}

QString ShownFileName(const QByteArray& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    return QFile::decodeName(nativePath.mid(slash + 1));
}

int OpenPictureFile(const QByteArray& nativePath, struct stat* info)
{
    // Without O_NONBLOCK an open waits for another program's lease on the file to be given up
    // (up to the system's lease break time) and the open of a FIFO for its writer.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file wait for their bytes whatever the flag, but some file systems
    // would take it as leave to answer "try again".
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PictureFile::PictureFile(const QByteArray& nativePath) : nativePath_(nativePath)
{
    struct stat info {};
    fd_ = OpenPictureFile(nativePath, &info);
    if (fd_ < 0)
        throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)), ErrorKind::CannotOpen);
    sizeHint_ = static_cast<std::size_t>(info.st_size);
    identity_ = FileIdentity::Of(info);
    limit_ = PixelBufferLimit();
}

PictureFile::~PictureFile() { ::close(fd_); }

bool PictureFile::ReadTo(qsizetype target)
{
    const bool more = ReadSome(target);
    lease_.Update(bytes_);
    return more;
}

bool PictureFile::ReadSome(qsizetype target)
{
    if (sizeHint_ == 0)
        return ReadUpTo(fd_, bytes_, target, nativePath_);
    // A file of known size goes into one buffer of that size, made once the first bytes are in:
    // growing a buffer towards it would copy what it holds each time, and overshoot.
    const qsizetype size = qsizetype(sizeHint_);
    target = std::min(target, size);
    if (target > kFirstChunk && bytes_.capacity() < size && FitsPictureMemory(0, sizeHint_, limit_))
        lease_.Reserve(bytes_, sizeHint_); // counted before a byte of it is read
    if (!ReadUpTo(fd_, bytes_, target, nativePath_))
        return false; // shorter than it was
    if (bytes_.size() < size)
        return true;
    char past;
    for (;;) {
        const Scheduler::Blocking mayStall;
        const ssize_t got = ::read(fd_, &past, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath_)), ErrorKind::ReadError);
        if (got == 0)
            return false;
        break;
    }
    // It grew since: from here on it is read as a file whose size is not known.
    bytes_.append(past);
    sizeHint_ = 0;
    return true;
}

const QByteArray& PictureFile::ReadHead(const HeaderProbe& probe)
{
    qsizetype chunk = kFirstChunk;
    more_ = ReadTo(chunk);
    std::optional<std::size_t> pixels;
    while (!(pixels = probe(bytes_, !more_))) {
        if (!more_) // a probe that cannot decide on the whole file lets the loader judge it
            break;
        if (!FitsPictureMemory(0, static_cast<std::size_t>(bytes_.size()), limit_))
            OutOfMemory();
        chunk = std::max(chunk, bytes_.size()) * 4;
        more_ = ReadTo(chunk);
    }
    pixels_ = pixels.value_or(0);
    Check(std::max(sizeHint_, static_cast<std::size_t>(bytes_.size())));
    return bytes_;
}

void PictureFile::Check(std::size_t fileBytes) const
{
    if (!FitsPictureMemory(pixels_, fileBytes, limit_))
        OutOfMemory();
}

qsizetype PictureFile::ReadAt(char* into, qsizetype size, qint64 offset) const
{
    const Scheduler::Blocking mayStall;
    for (;;) {
        const ssize_t got = ::pread(fd_, into, static_cast<std::size_t>(size), static_cast<off_t>(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath_)), ErrorKind::ReadError);
    }
}

QByteArray PictureFile::ReadAll()
{
    // A size of 0 is only a hint: files of procfs and the like read as 0 bytes long yet have
    // content. They are read in doubling steps.
    while (more_) {
        const std::size_t have = static_cast<std::size_t>(bytes_.size());
        const std::size_t target
            = sizeHint_ ? sizeHint_ : std::min(std::max<std::size_t>(have * 2, kFirstChunk), limit_ + 1);
        more_ = ReadTo(static_cast<qsizetype>(target));
        Check(static_cast<std::size_t>(bytes_.size()));
    }
    return lease_.Keep(std::move(bytes_));
}

QByteArray ReadPictureFile(const QByteArray& nativePath, const HeaderProbe& probe)
{
    PictureFile file(nativePath);
    file.ReadHead(probe);
    return file.ReadAll();
}

} // namespace platform
