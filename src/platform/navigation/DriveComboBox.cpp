/*
 * Lists mount points as the rows of a combo box and moves a linked folder list when a row is
 * picked. A row's number is also its index in the stored drive list, so SetDrives replaces both
 * together. The mount table file stays open, and a change the kernel signals on it reads the
 * drives again and then tells the folder list. Selecting a row from code is silent; moving the
 * folder list goes through ChooseRow.
 */
#include "platform/navigation/DriveComboBox.h"

#include "platform/navigation/DirectoryListBox.h"
#include "platform/controls/FirstPaint.h"
#include "platform/controls/FocusMark.h"
#include "platform/errors/ErrorReport.h"
#include "platform/files/Folder.h"

#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

namespace {

// Fixed leaves the switch instead of having its own return, so it shares the hard disk glyph with
// a value that matches no case.
QStyle::StandardPixmap GlyphOf(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Removable:
        return QStyle::SP_DriveFDIcon;
    case DriveKind::Optical:
        return QStyle::SP_DriveCDIcon;
    case DriveKind::Network:
        return QStyle::SP_DriveNetIcon;
    case DriveKind::Fixed:
        break;
    }
    return QStyle::SP_DriveHDIcon;
}

} // namespace

struct TDriveComboBox::Private {
    QComboBox* combo = nullptr;
    QList<MountPoint> drives;
    // Turns null by itself when the folder list is destroyed, which is why it is tested before
    // use.
    QPointer<TDirectoryListBox> dirList;
    bool glyphsReady = false; // after the first paint
    QHash<int, QIcon> glyphs; // one look-up in the icon theme for each kind
    const QWidget* owner = nullptr;
    QFile table; // kept open for its notifier
    QSocketNotifier* tableWatch = nullptr;

    QIcon Glyph(DriveKind kind)
    {
        const QStyle::StandardPixmap pixmap = GlyphOf(kind);
        auto glyph = glyphs.find(pixmap);
        if (glyph == glyphs.end())
            glyph = glyphs.insert(pixmap, owner->style()->standardIcon(pixmap));
        return *glyph;
    }

    // The row of the mount point holding path: the longest one that does.
    int RowOf(const QString& path) const
    {
        // Nested mounts can both hold a path: with rows "/" and "/home", "/home/a" lies in both,
        // and "/home" wins with 5 characters against 1. The result is -1 when no mount holds the
        // path.
        int best = -1;
        for (int row = 0; row < drives.size(); ++row) {
            const QString& mount = drives[row].path;
            if (FolderHolds(mount, path) && (best < 0 || mount.size() > drives[best].path.size()))
                best = row;
        }
        return best;
    }
};

TDriveComboBox::TDriveComboBox(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->owner = this;
    d->combo = new TFocusComboBox(this);
    d->combo->setObjectName(QStringLiteral("DriveCombo"));
    d->combo->setEditable(false);
    // activated comes from the user's choice, not from setCurrentIndex, and also when the row
    // picked is the one already current.
    connect(d->combo, &QComboBox::activated, this, [this](int row) { ChooseRow(row); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->combo);
    setFocusProxy(d->combo);
    // Comes before SelectDriveOf, because filling the rows leaves none selected.
    SetMountTable(QLatin1String(kMountTable));
    SelectDriveOf(CurrentFolder());
    AfterFirstPaint(d->combo, [this] { ShowGlyphs(); });
}

TDriveComboBox::~TDriveComboBox()
{
    delete d;
}

void TDriveComboBox::SetDrives(const QList<MountPoint>& drives)
{
    const QSignalBlocker blocker(d->combo);
    d->drives = drives;
    if (d->combo->count() > 0)
        d->combo->clear();
    // Until the first paint the rows share one placeholder, and ShowGlyphs swaps in the real icons
    // later.
    const QIcon placeholder = d->glyphsReady ? QIcon() : PlaceholderGlyph(this);
    for (const MountPoint& drive : drives)
        d->combo->addItem(d->glyphsReady ? d->Glyph(drive.kind) : placeholder, DriveText(drive));
    // QComboBox makes the first row added to an empty box current by itself; this undoes it.
    d->combo->setCurrentIndex(-1);
}

QString TDriveComboBox::MountTable() const
{
    return d->table.fileName();
}

void TDriveComboBox::SetMountTable(const QString& tablePath)
{
    // The notifier goes before the file is closed, since it watches that file's descriptor. On the
    // first call it is null and the delete does nothing.
    delete d->tableWatch;
    d->tableWatch = nullptr;
    d->table.close();
    d->table.setFileName(tablePath);
    // The table's mounts and unmounts come as an exceptional condition on the open file,
    // with no polling.
    if (d->table.open(QIODevice::ReadOnly)) {
        d->tableWatch = new QSocketNotifier(d->table.handle(), QSocketNotifier::Exception, this);
        d->tableWatch->setObjectName(QStringLiteral("MountTableWatch"));
        connect(d->tableWatch, &QSocketNotifier::activated, this, [this] {
            Guarded([this] { Refresh(); });
            // Whatever the rows: a mount over the shown folder, or a bind mount, adds no drive.
            if (d->dirList)
                Guarded([this] { d->dirList->MountsChanged(); });
        });
    }
    // Runs even when the open above failed: the rows are then as the path yields them, with no
    // notifier to follow changes.
    SetDrives(ReadMountPoints(tablePath));
}

void TDriveComboBox::Refresh()
{
    const QList<MountPoint> drives = ReadMountPoints(d->table.fileName());
    if (drives == d->drives)
        return;
    // Read before SetDrives, after which Drive() would give an empty string. Without a folder
    // list, a selected "/media/a" that is unmounted leads to the row of the mount that now holds
    // that path.
    const QString shown = d->dirList ? d->dirList->Directory() : Drive();
    SetDrives(drives);
    if (!shown.isEmpty())
        SelectDriveOf(shown);
}

void TDriveComboBox::ShowGlyphs()
{
    // Set first, so a later SetDrives fills its rows with real glyphs at once; the loop updates
    // the rows already there.
    d->glyphsReady = true;
    for (int row = 0; row < d->drives.size(); ++row)
        d->combo->setItemIcon(row, d->Glyph(d->drives[row].kind));
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList)
{
    d->dirList = dirList;
}

QString TDriveComboBox::Drive() const
{
    const int row = d->combo->currentIndex();
    return row >= 0 && row < d->drives.size() ? d->drives[row].path : QString();
}

void TDriveComboBox::SelectDriveOf(const QString& folder)
{
    const QSignalBlocker blocker(d->combo);
    // RowOf gives -1 when no mount holds the folder, which leaves no row selected.
    d->combo->setCurrentIndex(d->RowOf(AbsoluteFolder(folder)));
}

int TDriveComboBox::Count() const
{
    return d->combo->count();
}

QString TDriveComboBox::Item(int index) const
{
    return d->combo->itemText(index);
}

int TDriveComboBox::ItemIndex() const
{
    return d->combo->currentIndex();
}

void TDriveComboBox::ChooseRow(int index)
{
    if (index < 0 || index >= d->drives.size())
        return;
    {
        // A pick by the user has set the row already; a call from code has not, so it is set here.
        const QSignalBlocker blocker(d->combo);
        d->combo->setCurrentIndex(index);
    }
    Guarded([this, index] {
        if (!d->dirList)
            return;
        // The drive already shown keeps its folder.
        if (d->RowOf(d->dirList->Directory()) == index)
            return;
        d->dirList->SetDirectory(d->drives[index].path);
    });
}

} // namespace platform
