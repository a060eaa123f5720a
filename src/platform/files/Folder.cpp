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
    return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && (info.st_mode & S_IFMT) == mode;
}

} // namespace

QString CurrentFolder()
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return QFile::decodeName(buffer.c_str());
        if (errno != ERANGE)
            return QStringLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
}

QString AbsoluteFolder(const QString& folder)
{
    if (QDir::isAbsolutePath(folder))
        return QDir::cleanPath(folder);
    return QDir::cleanPath(CurrentFolder() + QLatin1Char('/') + folder);
}

void EnterFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::chdir(path.constData()) != 0)
        RaiseIoError(errno);
}

bool FolderHolds(const QString& folder, const QString& path)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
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
