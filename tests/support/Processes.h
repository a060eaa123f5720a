#pragma once

// The processes and descriptors a test's program holds, read from /proc.

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <csignal>
#include <set>
#include <sys/types.h>
#include <unistd.h>

// The processes whose parent is pid, from /proc, those not yet reaped included.
inline std::set<pid_t> ChildrenOf(pid_t pid)
{
    std::set<pid_t> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        const pid_t candidate = it.next().section(u'/', -1).toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...; the name may hold spaces, so read from its closing bracket.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            children.insert(candidate);
    }
    return children;
}

// A decoder started by the client and the confined process inside it, while they live.
inline std::set<pid_t> FamilyOf(pid_t pid)
{
    std::set<pid_t> family;
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return family;
    family.insert(pid);
    for (pid_t child : ChildrenOf(pid))
        family.insert(child);
    return family;
}

inline bool AllGone(const std::set<pid_t>& pids)
{
    for (pid_t pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            return false;
    }
    return true;
}

// Every descriptor: sockets, pipes and other links to no file are System entries.
inline int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Descriptors whose link names contain kind ("memfd:", "socket:", "[pidfd]").
inline int OpenDescriptorsOf(const char* kind)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System))
        count += QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String(kind)) ? 1 : 0;
    return count;
}

inline int PixelMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? int(maps.readAll().count("memfd:glimora-pixels")) : -1;
}
