/*
 * Checks how a drive selector turns mounts into rows, picks the row for a folder and passes a
 * chosen row on to a folder list and a file list. Mount table text is parsed into entries,
 * filtered and given a drive kind, and the selected row is the longest mount path that holds the
 * folder. Control runs both ways between the selector and the folder list, so tests that use the
 * pair connect them in both directions before moving either. Rows come from the running machine,
 * from SetDrives or from a table file that a test writes itself.
 */
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"
#include "platform/files/Mounts.h"

#include <QComboBox>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStyle>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;

namespace {

// Rows in the kernel's format: device, path, file system type, options and two numbers. The
// doubled backslash leaves \040 in the text, the table's octal escape for a space, so that row
// must come out as "/media/My Stick". The last line is empty and must yield no kept mount.
const char kTable[] = "overlay / overlay rw,relatime 0 0\n"
                      "proc /proc proc rw 0 0\n"
                      "sysfs /sys sysfs rw 0 0\n"
                      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                      "tmpfs /run tmpfs rw 0 0\n"
                      "tmpfs /dev/shm tmpfs rw 0 0\n"
                      "tmpfs /tmp tmpfs rw 0 0\n"
                      "tmpfs /mnt/scratch tmpfs rw 0 0\n"
                      "/dev/sda3 /home ext4 rw 0 0\n"
                      "/dev/sdb1 /media/My\\040Stick vfat rw 0 0\n"
                      "/dev/sdc1 /run/media/joe/CARD exfat rw 0 0\n"
                      "server:/export /mnt/nas nfs4 rw 0 0\n"
                      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                      "/dev/loop3 /snap/core/17 squashfs ro 0 0\n"
                      "overlay /var/lib/docker/overlay2/ab/merged overlay rw 0 0\n"
                      "bpf /sys/fs/bpf bpf rw 0 0\n"
                      "\n";

} // namespace

// Qt Test runs the private slots as tests in the order declared; a slot whose name ends in _data
// supplies the rows for its namesake.
class TestDriveComboBox : public QObject {
    Q_OBJECT
private slots:
    void keepsMountsOfUserFileSystems()
    {
        QStringList kept;
        QList<DriveKind> kinds;
        for (const MountEntry& entry : ParseMountTable(kTable)) {
            // The type alone does not decide: tmpfs is kept at /tmp but dropped at /mnt/scratch,
            // and overlay is kept at / but dropped below /var/lib/docker.
            if (IsUserMount(entry)) {
                kept << entry.path;
                // Even with false as the second argument, the vfat and exfat sticks come out
                // Removable, while the disc below /media is Optical.
                kinds << KindOf(entry, false);
            }
        }
        QCOMPARE(kept, QStringList({"/", "/tmp", "/home", "/media/My Stick", "/run/media/joe/CARD", "/mnt/nas", "/media/cdrom"}));
        QCOMPARE(kinds, QList<DriveKind>({DriveKind::Fixed, DriveKind::Fixed, DriveKind::Fixed, DriveKind::Removable, DriveKind::Removable, DriveKind::Network, DriveKind::Optical}));
        // Here the flag decides: ext4 on /home was Fixed with false, and ext4 on /data is
        // Removable with true.
        QCOMPARE(KindOf({"/dev/sdd1", "/data", "ext4"}, true), DriveKind::Removable);
        QCOMPARE(DriveText({"/", "root", DriveKind::Fixed}), QStringLiteral("/ [root]"));
        QCOMPARE(DriveText({"/mnt/x", "", DriveKind::Fixed}), QStringLiteral("/mnt/x"));
    }

    void listsThisMachineAndSelectsTheCurrentMount()
    {
        TDriveComboBox drives;
        auto* combo = drives.findChild<QComboBox*>(QStringLiteral("DriveCombo"));
        QVERIFY(combo && !combo->isEditable());
        // A second reading of the same table the selector read when it was made; the checks below
        // need both to give the same mounts in the same order.
        const QList<MountPoint> mounts = ReadMountPoints();
        QCOMPARE(drives.Count(), mounts.size());
        QVERIFY(std::any_of(mounts.begin(), mounts.end(), [](const MountPoint& m) { return m.path == "/"; }));

        const QString here = CurrentFolder();
        QVERIFY(FolderHolds(drives.Drive(), here));
        // No mount that holds the current folder may have a longer path than the selected one.
        // With / and /home both holding /home/x, only /home passes.
        for (const MountPoint& mount : mounts)
            QVERIFY(!FolderHolds(mount.path, here) || mount.path.size() <= drives.Drive().size());
        QCOMPARE(drives.Item(drives.ItemIndex()), DriveText(mounts[drives.ItemIndex()]));
    }

    void selectsTheLongestHoldingMount_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("drive");
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("other folder") << "/etc/x"
                                      << "/";
        QTest::newRow("mount itself") << "/mnt/data"
                                      << "/mnt/data";
        QTest::newRow("below nested mount") << "/mnt/data/x"
                                            << "/mnt/data";
        // "/mnt/database" begins with the text "/mnt/data", but no separator follows it there, so
        // the match must fall back to "/mnt".
        QTest::newRow("name prefix is no parent") << "/mnt/database"
                                                  << "/mnt";
    }
    void selectsTheLongestHoldingMount()
    {
        QFETCH(QString, folder);
        QFETCH(QString, drive);
        TDriveComboBox drives;
        // Replaces the rows read from the machine, so the result does not depend on its mounts.
        // The label "D" belongs to the row's text only; Drive() still gives the bare path.
        drives.SetDrives({{"/", "", DriveKind::Fixed}, {"/mnt", "", DriveKind::Fixed}, {"/mnt/data", "D", DriveKind::Fixed}});
        drives.SelectDriveOf(folder);
        QCOMPARE(drives.Drive(), drive);
    }

    // Each kind of drive gets its glyph once the selector has been painted; until then the
    // rows hold empty places of the same size.
    void glyphsAfterTheFirstPaint()
    {
        TDriveComboBox drives;
        drives.SetDrives({{"/", "", DriveKind::Fixed}, {"/media/stick", "", DriveKind::Removable},
            {"/media/cdrom", "", DriveKind::Optical}, {"/mnt/nas", "", DriveKind::Network}});
        auto* combo = drives.findChild<QComboBox*>(QStringLiteral("DriveCombo"));
        // Icons cannot be compared directly, so both sides are drawn at 16 pixels and compared as
        // images.
        const auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
        // In the order of the rows set above, since the loop below uses one index for both.
        const QStyle::StandardPixmap kinds[] = {QStyle::SP_DriveHDIcon, QStyle::SP_DriveFDIcon, QStyle::SP_DriveCDIcon,
            QStyle::SP_DriveNetIcon};
        QCOMPARE(image(combo->itemIcon(0)).size(), QSize(16, 16));
        // A fully transparent centre pixel shows that the place is still empty.
        QCOMPARE(image(combo->itemIcon(0)).pixel(8, 8), qRgba(0, 0, 0, 0));
        drives.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drives));
        // The glyphs may come a little after the window is exposed, so this check polls. The loop
        // after it does not wait, so the other rows must have their glyphs by the time row 0 has.
        QTRY_COMPARE(image(combo->itemIcon(0)), image(drives.style()->standardIcon(kinds[0])));
        for (int row = 1; row < 4; ++row)
            QCOMPARE(image(combo->itemIcon(row)), image(drives.style()->standardIcon(kinds[row])));
    }

    void choosingARowMovesTheLists()
    {
        QStringList seen;
        platform::SetErrorSink([&](const QString&, const QString& text) { seen << text; });
        QTemporaryDir tmp;
        // The folder in gone is never created, which makes choosing its row fail later.
        const QString a = tmp.path() + "/a", b = tmp.path() + "/b", gone = tmp.path() + "/gone";
        QVERIFY(QDir().mkpath(a + "/sub") && QDir().mkpath(b + "/sub"));
        TDriveComboBox drives;
        TDirectoryListBox dirs;
        TFileListBox files;
        drives.SetDirList(&dirs);
        dirs.SetDriveCombo(&drives);
        dirs.SetFileList(&files);
        drives.SetDrives({{"/", "", DriveKind::Fixed}, {a, "A", DriveKind::Fixed}, {b, "", DriveKind::Removable},
            {gone, "", DriveKind::Network}});
        QCOMPARE(drives.Item(1), a + " [A]");

        // Both / and a hold this folder; the longer path wins.
        dirs.SetDirectory(a + "/sub");
        QCOMPARE(drives.Drive(), a);

        // Choosing another drive opens its top folder, and the file list follows through the
        // folder list.
        drives.ChooseRow(2);
        QCOMPARE(dirs.Directory(), b);
        QCOMPARE(files.Directory(), b);
        QCOMPARE(drives.Drive(), b);

        // The drive already shown keeps its folder.
        dirs.SetDirectory(b + "/sub");
        drives.ChooseRow(2);
        QCOMPARE(dirs.Directory(), b + "/sub");

        // A failed change: the selector shows the chosen row, the lists stay.
        drives.ChooseRow(3);
        // Exactly one report so far, so the earlier choices raised none.
        QCOMPARE(seen, QStringList({"Path not found."}));
        QCOMPARE(drives.ItemIndex(), 3);
        QCOMPARE(dirs.Directory(), b + "/sub");
        QCOMPARE(files.Directory(), b + "/sub");

        // The user's choice by keyboard goes the same way.
        auto* combo = drives.findChild<QComboBox*>(QStringLiteral("DriveCombo"));
        // Moves the lists to a first, so that finding b after the key press can only be the work
        // of the key, which steps from row 1 to row 2.
        drives.ChooseRow(1);
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(dirs.Directory(), b);
        // The sink refers to seen, so it is removed before seen goes out of scope.
        platform::SetErrorSink({});
    }
    // The selector watches the kernel's mount table for an exceptional condition on its open
    // file, which is how the kernel tells of a mount or an unmount.
    void watchesTheKernelsMountTable()
    {
        TDriveComboBox drives;
        QCOMPARE(drives.MountTable(), QStringLiteral("/proc/self/mounts"));
        auto* watch = drives.findChild<QSocketNotifier*>(QStringLiteral("MountTableWatch"));
        QVERIFY(watch);
        // A Read notifier would not do, because the kernel reports this file as readable at any
        // time.
        QCOMPARE(watch->type(), QSocketNotifier::Exception);
        QVERIFY(watch->isEnabled());
    }

    // A stick mounted and unmounted, as a table the test writes tells it: the rows follow,
    // and the selection stays on the mount holding the folder list's folder.
    void followsMountsComingAndGoing()
    {
        QTemporaryDir tmp;
        const QString home = tmp.path() + "/home", stick = tmp.path() + "/media/STICK";
        QVERIFY(QDir().mkpath(home + "/photos") && QDir().mkpath(stick + "/DCIM"));
        const QString table = tmp.path() + "/mounts";
        // QSaveFile writes aside and renames on commit, so the path holds either the old table or
        // the new one, never half of one. Each write thus puts a new file at the path.
        const auto writeTable = [&](const QByteArray& text) {
            QSaveFile file(table);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            QVERIFY(file.commit());
        };
        const QByteArray base = "/dev/sda1 / ext4 rw 0 0\n/dev/sda2 " + QFile::encodeName(home) + " ext4 rw 0 0\n";
        const QByteArray withStick = base + "/dev/sdz1 " + QFile::encodeName(stick) + " vfat rw 0 0\n";
        writeTable(base);

        TDriveComboBox drives;
        TDirectoryListBox dirs;
        drives.SetDirList(&dirs);
        dirs.SetDriveCombo(&drives);
        // Reads the table at once: the two rows are there without a Refresh.
        drives.SetMountTable(table);
        QCOMPARE(drives.MountTable(), table);
        QCOMPARE(drives.Count(), 2);
        dirs.SetDirectory(home + "/photos");
        QCOMPARE(drives.Drive(), home);
        auto* combo = drives.findChild<QComboBox*>(QStringLiteral("DriveCombo"));
        // QComboBox sends activated for a user's choice, not for changes made by code.
        QSignalSpy activated(combo, &QComboBox::activated);

        writeTable(withStick);
        // An ordinary file gives no mount notice, so the test asks for the new reading itself.
        drives.Refresh();
        QCOMPARE(drives.Count(), 3);
        QCOMPARE(drives.Item(2), stick);
        QCOMPARE(drives.Drive(), home);
        QCOMPARE(dirs.Directory(), home + "/photos");

        dirs.SetDirectory(stick + "/DCIM");
        QCOMPARE(drives.Drive(), stick);
        writeTable(base);
        drives.Refresh();
        QCOMPARE(drives.Count(), 2);
        // With the stick's row gone, home does not hold the folder and / does. The folder list
        // stays put, as the directory itself still exists on disk.
        QCOMPARE(drives.Drive(), QStringLiteral("/"));
        QCOMPARE(dirs.Directory(), stick + "/DCIM");
        // Neither the changed rows nor the moved selection may pass for a choice by the user.
        QCOMPARE(activated.count(), 0);

        // An unchanged table leaves the rows alone.
        QSignalSpy rowsChanged(combo->model(), &QAbstractItemModel::rowsRemoved);
        drives.Refresh();
        // Clearing and refilling the combo would remove rows, so a count of zero shows that the
        // equal table was recognised.
        QCOMPARE(rowsChanged.count(), 0);
    }
};

// Widgets need the full QApplication this macro creates. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDriveComboBox)
#include "test_drivecombobox.moc"
