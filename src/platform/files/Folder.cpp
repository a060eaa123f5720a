/*
 * Answers questions about folders and their entries, and moves the process between them. The
 * QString functions convert and hand over to the byte versions, which do the work, so names that
 * are not valid text survive there. The current folder belongs to the whole process: EnterFolder
 * changes it, and relative paths in NativeAbsoluteFolder are resolved against it.
 */
#include "platform/files/Folder.h"

#include "platform/files/IoError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// d_type decides unless the file system leaves it open or the entry is a link.
bool EntryIs(int dirFd, const dirent& entry, unsigned char type, mode_t mode)
{
    if (entry.d_type == type)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    // fstatat follows links here, so a link to a folder counts as a folder and a broken link as
    // neither kind.
    return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && (info.st_mode & S_IFMT) == mode;
}

} // namespace

QString CurrentFolder()
{
    return QFile::decodeName(NativeCurrentFolder());
}

QByteArray NativeCurrentFolder()
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return QByteArray(buffer.c_str());
        // ERANGE means the buffer is too small, so it is doubled and tried again; other failures,
        // such as a current folder that was deleted, fall back to the root.
        if (errno != ERANGE)
            return QByteArrayLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
}

QString AbsoluteFolder(const QString& folder)
{
    return QFile::decodeName(NativeAbsoluteFolder(QFile::encodeName(folder)));
}

QByteArray NativeAbsoluteFolder(const QByteArray& folder)
{
    // Latin-1 maps each byte to one character and back, so cleaning keeps every byte.
    const QByteArray path = folder.startsWith('/') ? folder : NativeCurrentFolder() + '/' + folder;
    // Cleaning works on the text alone: "/a/link/.." becomes "/a" wherever the link leads.
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

void EnterFolder(const QString& folder)
{
    EnterFolder(QFile::encodeName(folder));
}

void EnterFolder(const QByteArray& folder)
{
    if (::chdir(folder.constData()) != 0)
        RaiseIoError(errno);
}

void EnterReadableFolder(const QByteArray& folder)
{
    EnterFolder(folder);
    // Entering needs search permission and listing needs read permission, so the second is tried
    // separately. "." is opened because a relative folder would now be looked up inside itself.
    DIR* dir = ::opendir(".");
    if (!dir)
        RaiseIoError(errno);
    ::closedir(dir);
}

bool IsFile(const QByteArray& nativePath)
{
    struct stat info;
    if (::stat(nativePath.constData(), &info) == 0)
        return !S_ISDIR(info.st_mode);
    // A missing path is no file, but one that stat refuses for another reason, such as EACCES,
    // counts as a file.
    return errno != ENOENT && errno != ENOTDIR;
}

bool FolderHolds(const QString& folder, const QString& path)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The separator check keeps "/a/b" from holding "/a/bc". at() stays in range, since a path
    // that starts with folder and differs from it is longer.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

bool EntryIsFolder(int dirFd, const dirent& entry)
{
    return EntryIs(dirFd, entry, DT_DIR, S_IFDIR);
}

bool EntryIsRegularFile(int dirFd, const dirent& entry)
{
    return EntryIs(dirFd, entry, DT_REG, S_IFREG);
}

} // namespace platform
