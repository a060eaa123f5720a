/*
 * Turns the text of a mount table into the sorted rows of the drive selector. ReadMountPoints
 * drives it: the table is split into entries, those that hold no user files or are not folders are
 * dropped, and the rest get a kind and a label. Devices are matched through their resolved paths,
 * since the table and the label links may name one device differently. Nothing is kept between
 * calls.
 */
#include "platform/files/Mounts.h"

#include "platform/files/Folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <sys/stat.h>

namespace platform {

namespace {

// Undoes the table's escapes ("\040" for a blank) and /dev/disk/by-label's ("\x20").
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\') {
            // "\040" takes three octal digits, giving 32, a blank; "\x20" takes two hex digits
            // after the x, giving the same. Then i is left on the last digit, so that the loop
            // steps past the escape.
            const bool hex = i + 1 < field.size() && field[i + 1] == 'x';
            const qsizetype digits = hex ? 2 : 3;
            const qsizetype from = hex ? i + 2 : i + 1;
            bool ok = false;
            const int value = from + digits <= field.size() ? field.mid(from, digits).toInt(&ok, hex ? 16 : 8) : 0;
            if (ok && value < 256) {
                out += char(value);
                i = from + digits - 1;
                continue;
            }
        }
        // A backslash that starts no valid escape lands here too and is kept as it is, such as
        // "\400", whose value 256 fits no byte.
        out += field[i];
    }
    // Decoded only once all bytes are together: a character of several bytes may be escaped byte
    // by byte.
    return QFile::decodeName(out);
}

bool Under(const QString& path, const char* folder)
{
    return FolderHolds(QLatin1String(folder), path);
}

QString ResolvedDevice(const QString& device)
{
    // The canonical path is empty when nothing exists there; the name from the table is then kept.
    const QString target = QFileInfo(device).canonicalFilePath();
    return target.isEmpty() ? device : target;
}

QHash<QString, QString> LabelsByDevice()
{
    QHash<QString, QString> labels;
    const QDir dir(QStringLiteral("/dev/disk/by-label"));
    // The links lead to block devices, which QDir lists only when System is asked for.
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        labels.insert(ResolvedDevice(link.filePath()), Unescape(QFile::encodeName(link.fileName())));
    return labels;
}

bool IsRemovableDevice(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    // A partition such as sdb1 resolves to a folder inside that of its disk, sdb. The flag belongs
    // to the disk, so the parent folder is tried as well; the first flag that opens decides.
    const QString block = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName()).canonicalFilePath();
    if (block.isEmpty())
        return false;
    for (const QString& dir : {block, QFileInfo(block).path()}) {
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

bool IsFolder(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QList<MountEntry> ParseMountTable(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The empty piece after the last newline has too few fields and goes here. Blanks within a
        // path are still escaped at this point, so splitting cannot cut it.
        if (fields.size() < 3)
            continue;
        entries.append({Unescape(fields[0]), Unescape(fields[1]), QString::fromLatin1(fields[2])});
    }
    return entries;
}

bool IsUserMount(const MountEntry& entry)
{
    // Tested before the types, as the root itself may be of a listed type, such as overlay in a
    // container.
    if (entry.path == QLatin1String("/"))
        return true;
    static const QStringList kernelTypes = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "hugetlbfs", "debugfs", "tracefs",
        "securityfs", "pstore", "bpf", "configfs", "fusectl", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",
        "efivarfs", "selinuxfs", "ramfs", "squashfs", "overlay", "nfsd", "fuse.gvfsd-fuse", "fuse.portal",
        "fuse.lxcfs"};
    if (entry.type == QLatin1String("tmpfs"))
        return entry.path == QLatin1String("/tmp");
    if (kernelTypes.contains(entry.type))
        return false;
    return !Under(entry.path, "/proc") && !Under(entry.path, "/sys") && !Under(entry.path, "/dev")
        && !Under(entry.path, "/run/user") && !Under(entry.path, "/snap") && !Under(entry.path, "/var/lib/docker");
}

DriveKind KindOf(const MountEntry& entry, bool removableDevice)
{
    static const QStringList network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs",
        "fuse.sshfs", "davfs", "fuse.davfs2", "afs"};
    // The order of the tests matters: a network share or a disc mounted below /media keeps its own
    // kind instead of becoming Removable.
    if (network.contains(entry.type))
        return DriveKind::Network;
    if (entry.type == QLatin1String("iso9660") || entry.type == QLatin1String("udf"))
        return DriveKind::Optical;
    if (removableDevice || Under(entry.path, "/media") || Under(entry.path, "/run/media"))
        return DriveKind::Removable;
    return DriveKind::Fixed;
}

QString DriveText(const MountPoint& drive)
{
    return drive.label.isEmpty() ? drive.path : drive.path + QStringLiteral(" [") + drive.label + QLatin1Char(']');
}

QList<MountPoint> ReadMountPoints(const QString& tablePath)
{
    QFile table(tablePath);
    QList<MountEntry> entries;
    // A table that cannot be opened leaves no entries, and the result is "/" alone.
    if (table.open(QIODevice::ReadOnly))
        entries = ParseMountTable(table.readAll());
    const QHash<QString, QString> labels = LabelsByDevice();
    QList<MountPoint> drives;
    auto add = [&drives](const MountPoint& drive) {
        // A later mount on the same place hides the earlier one.
        drives.removeIf([&](const MountPoint& d) { return d.path == drive.path; });
        drives.append(drive);
    };
    // Put in first so that the root is there whatever the table says; the table's own line for "/"
    // replaces it.
    add({QStringLiteral("/"), QString(), DriveKind::Fixed});
    for (const MountEntry& entry : entries) {
        if (!IsUserMount(entry) || !IsFolder(entry.path))
            continue;
        const DriveKind kind = KindOf(entry, IsRemovableDevice(ResolvedDevice(entry.device)));
        // A network drive is labelled with its source, such as "server:/export"; another without a
        // known label gets an empty one.
        const QString label = kind == DriveKind::Network ? entry.device : labels.value(ResolvedDevice(entry.device));
        add({entry.path, label, kind});
    }
    std::sort(drives.begin(), drives.end(), [](const MountPoint& a, const MountPoint& b) { return a.path < b.path; });
    return drives;
}

} // namespace platform
