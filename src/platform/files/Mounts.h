#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

enum class DriveKind { Fixed,
    Removable,
    Optical,
    Network };

// One line of the mount table.
struct MountEntry {
    QString device;
    QString path;
    QString type;
};

// One row of the drive selector.
struct MountPoint {
    QString path;
    QString label; // empty when it has none
    DriveKind kind = DriveKind::Fixed;
    friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

// The kernel's mount table of this process; polling it reports an exceptional condition
// (POLLPRI) whenever a file system is mounted or unmounted.
inline constexpr char kMountTable[] = "/proc/self/mounts";

// The lines of a mount table in the /proc/self/mounts format, octal escapes decoded.
QList<MountEntry> ParseMountTable(const QByteArray& text);

// False for kernel and service file systems that hold no user files; "/" is always kept.
bool IsUserMount(const MountEntry& entry);

// Kind by file system type and place; removableDevice comes from the block device.
DriveKind KindOf(const MountEntry& entry, bool removableDevice);

// "/media/usb [STICK]", or the bare path without a label.
QString DriveText(const MountPoint& drive);

// The drives of this machine as the mount table at tablePath lists them, sorted by path,
// "/" among them.
QList<MountPoint> ReadMountPoints(const QString& tablePath = QLatin1String(kMountTable));

} // namespace platform
