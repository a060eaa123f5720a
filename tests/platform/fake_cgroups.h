#pragma once

// Memory cgroups of the test's own making, for the available-memory rule.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

// The memory cgroups of this process as files under a folder of the test's, each limiting the
// process to limit bytes of which used are taken, for as long as the object lives.
class FakeCgroups {
public:
    FakeCgroups(qint64 limit, qint64 used)
    {
        QFile membership(QStringLiteral("/proc/self/cgroup"));
        if (!membership.open(QIODevice::ReadOnly))
            qFatal("cannot read /proc/self/cgroup");
        for (const QByteArray& line : membership.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3)
                continue;
            const QString path = QFile::decodeName(line.mid(fields[0].size() + fields[1].size() + 2));
            if (fields[0] == "0" && fields[1].isEmpty()) {
                Write(path + "/memory.max", limit);
                Write(path + "/memory.current", used);
            } else if (("," + fields[1] + ",").contains(",memory,")) {
                Write("memory/" + path + "/memory.limit_in_bytes", limit);
                Write("memory/" + path + "/memory.usage_in_bytes", used);
            }
        }
        qputenv("GLIMORA_CGROUP_ROOT", QFile::encodeName(root_.path()));
    }
    ~FakeCgroups() { qunsetenv("GLIMORA_CGROUP_ROOT"); }

private:
    void Write(const QString& name, qint64 value)
    {
        const QString path = QDir::cleanPath(root_.path() + "/" + name);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QByteArray::number(value) + "\n");
    }

    QTemporaryDir root_;
};
