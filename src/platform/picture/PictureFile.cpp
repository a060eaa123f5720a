#include "platform/picture/PictureFile.h"

#include "platform/ErrorReport.h"
#include "platform/picture/PixelBuffer.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kFirstChunk = 64 * 1024;

// Appends bytes from fd until bytes holds target bytes or the file ends; false at its end.
bool ReadUpTo(int fd, QByteArray& bytes, qsizetype target, const QByteArray& nativePath)
{
    qsizetype done = bytes.size();
    bytes.resize(target);
    while (done < target) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(target - done));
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
    return true;
}

[[noreturn]] void OutOfMemory() { throw Exception(QStringLiteral("Out of memory")); }

} // namespace

QString ShownFileName(const QByteArray& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    return QFile::decodeName(nativePath.mid(slash + 1));
}

PictureFile::PictureFile(const QByteArray& nativePath) : nativePath_(nativePath)
{
    fd_ = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd_ >= 0)
            ::close(fd_);
        throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath)));
    }
    sizeHint_ = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    limit_ = PixelBufferLimit();
}

PictureFile::~PictureFile() { ::close(fd_); }

const QByteArray& PictureFile::ReadHead(const HeaderProbe& probe)
{
    qsizetype chunk = kFirstChunk;
    more_ = ReadUpTo(fd_, bytes_, chunk, nativePath_);
    std::optional<std::size_t> pixels;
    while (!(pixels = probe(bytes_, !more_))) {
        if (!more_) // a probe that cannot decide on the whole file lets the loader judge it
            break;
        if (static_cast<std::size_t>(bytes_.size()) > limit_)
            OutOfMemory();
        chunk *= 4;
        more_ = ReadUpTo(fd_, bytes_, chunk, nativePath_);
    }
    pixels_ = pixels.value_or(0);
    Check(std::max(sizeHint_, static_cast<std::size_t>(bytes_.size())));
    return bytes_;
}

void PictureFile::Check(std::size_t fileBytes) const
{
    if (fileBytes > limit_ || pixels_ > limit_ - fileBytes)
        OutOfMemory();
}

qsizetype PictureFile::Read(char* into, qsizetype size)
{
    for (;;) {
        const ssize_t got = ::read(fd_, into, static_cast<std::size_t>(size));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            throw Exception(QStringLiteral("Cannot open file %1").arg(ShownFileName(nativePath_)));
    }
}

QByteArray PictureFile::ReadAll()
{
    // The size is only a hint: files of procfs and the like read as 0 bytes long yet have content.
    while (more_) {
        const std::size_t have = static_cast<std::size_t>(bytes_.size());
        const std::size_t target = std::min(have <= sizeHint_ ? sizeHint_ + 1 : have * 2, limit_ + 1);
        more_ = ReadUpTo(fd_, bytes_, static_cast<qsizetype>(target), nativePath_);
        Check(static_cast<std::size_t>(bytes_.size()));
    }
    return std::move(bytes_);
}

QByteArray PictureFile::ReadAllLike(const QByteArray& expected)
{
    if (!expected.startsWith(bytes_))
        return ReadAll();
    qsizetype at = bytes_.size();
    QByteArray chunk;
    while (more_) {
        if (chunk.isEmpty())
            chunk.resize(qsizetype(128) << 10); // stays in the cache while compared
        const qsizetype got = Read(chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got > expected.size() - at || std::memcmp(expected.constData() + at, chunk.constData(), std::size_t(got)) != 0) {
            // The file differs: its bytes so far are expected's first ones and this chunk.
            bytes_ = expected.left(at);
            bytes_.append(chunk.constData(), got);
            Check(static_cast<std::size_t>(bytes_.size()));
            return ReadAll();
        }
        at += got;
    }
    more_ = false;
    if (at != expected.size()) {
        bytes_ = expected.left(at);
        return std::move(bytes_);
    }
    return expected;
}

QByteArray ReadPictureFile(const QByteArray& nativePath, const HeaderProbe& probe)
{
    PictureFile file(nativePath);
    file.ReadHead(probe);
    return file.ReadAll();
}

} // namespace platform
