#pragma once

#include <QByteArray>
#include <QFile>

#include <cstring>

// A size field of /proc/self/status (or of another process's) in KiB ("VmHWM:" is the peak
// resident size; unlike ru_maxrss it does not carry the parent's size over a fork and exec), -1
// when unknown.
inline long StatusKiB(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline long PeakResidentKiB() { return StatusKiB("VmHWM:"); }
