#pragma once

// How far the process's peak resident size rose over a stretch of a test: the kernel's peak is
// reset to the present size at the start (clear_refs), so only what happens after it counts,
// whoever allocates (Little CMS, libjpeg, Qt).

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace glimora_test {

// A size field of /proc/self/status (or of another process's) in KiB ("VmRSS:", "VmHWM:"), -1
// when unknown.
inline long StatusKiB(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

class PeakGrowth {
public:
    // False when the peak cannot be reset or read here.
    bool Start()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return false;
        reset.close();
        start_ = StatusKiB("VmRSS:");
        return start_ >= 0 && StatusKiB("VmHWM:") >= 0;
    }
    // The rise of the peak since Start, in bytes.
    qint64 Bytes() const { return (qint64(StatusKiB("VmHWM:")) - start_) * 1024; }

private:
    long start_ = -1;
};

} // namespace glimora_test
