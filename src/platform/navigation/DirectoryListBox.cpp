/*
 * Shows the current folder as a list: the root, each part of the path one step deeper, then the
 * subfolders. Opening a row goes through SetNativeDirectory, which enters the folder, rebuilds the
 * rows and passes the new folder on to the linked drive and file lists. Reports of the folder
 * watch lead to Refresh, which keeps the highlight and scroll position or moves up when the folder
 * can no longer be read. Subfolders are read from ".", so the process must have entered the stored
 * directory before any reading.
 */
#include "platform/navigation/DirectoryListBox.h"

#include "platform/navigation/DriveComboBox.h"
#include "platform/controls/FirstPaint.h"
#include "platform/controls/FocusMark.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"
#include "platform/files/FolderWatch.h"
#include "platform/files/NameOrder.h"

#include <QAbstractListModel>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>

namespace platform {

namespace {

constexpr int kRowHeight = 16;
constexpr int kIndent = 8;
constexpr int kDepthRole = Qt::UserRole;

// The rows as the file system's bytes: the root, the parts of the current folder's path and
// the current folder's subfolders. Text and glyphs are made only for the rows that are painted.
class FolderModel : public QAbstractListModel {
public:
    explicit FolderModel(QWidget* owner) : QAbstractListModel(owner), owner_(owner) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The one added is the root, which is in neither vector.
        return parent.isValid() ? 0 : int(1 + parts_.size() + subfolders_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return QFile::decodeName(Text(index.row()));
        case Qt::DecorationRole:
            return Glyph(index.row() <= PathRows() ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
        case kDepthRole:
            // For "/usr/share" rows 0 to 2 have depths 0 to 2, and each subfolder has depth 3,
            // however many there are.
            return std::min(index.row(), PathRows() + 1);
        default:
            return {};
        }
    }

    // The row of the current folder.
    int PathRows() const { return int(parts_.size()); }

    QByteArray Text(int row) const
    {
        if (row == 0)
            return QByteArrayLiteral("/");
        // With two path parts, rows 1 and 2 come from parts_, and row 3 is subfolders_[0].
        const std::string& name = row <= PathRows() ? parts_[size_t(row - 1)] : subfolders_[size_t(row - 1 - PathRows())];
        return QByteArray(name.data(), qsizetype(name.size()));
    }
    QByteArray Path(int row) const
    {
        // For "/usr/share", row 1 gives "/usr", and row 3 with the subfolder "doc" gives
        // "/usr/share/doc". Row 0 adds nothing, which the last line turns into "/".
        QByteArray path;
        for (int part = 0; part < std::min(row, PathRows()); ++part)
            path += '/' + QByteArray::fromStdString(parts_[size_t(part)]);
        if (row > PathRows())
            path += '/' + Text(row);
        return path.isEmpty() ? QByteArrayLiteral("/") : path;
    }

    void ShowGlyphs()
    {
        glyphsReady_ = true;
        // Only the decoration is announced, as the texts have not changed; the views then ask for
        // the real icons.
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    }

    void Reset(const QByteArray& folder, std::vector<std::string> subfolders)
    {
        beginResetModel();
        parts_.clear();
        // Splitting "/" yields empty parts only, so parts_ stays empty and row 0 is the current
        // folder.
        for (const QByteArray& part : folder.split('/'))
            if (!part.isEmpty())
                parts_.push_back(part.toStdString());
        subfolders_ = std::move(subfolders);
        endResetModel();
    }
    const std::vector<std::string>& SubfolderNames() const { return subfolders_; }
    // The row of this subfolder, -1 when there is none.
    int RowOfSubfolder(const QByteArray& name) const
    {
        const std::string_view wanted(name.constData(), size_t(name.size()));
        const auto found = std::find(subfolders_.begin(), subfolders_.end(), wanted);
        return found == subfolders_.end() ? -1 : PathRows() + 1 + int(found - subfolders_.begin());
    }

private:
    // Until the list's first paint is done, the glyphs' places are kept empty.
    QIcon Glyph(QStyle::StandardPixmap kind) const
    {
        // Icons are made at the first request and kept; they are mutable because data() is const.
        if (!glyphsReady_) {
            if (placeholder_.isNull())
                placeholder_ = PlaceholderGlyph(owner_);
            return placeholder_;
        }
        QIcon& glyph = kind == QStyle::SP_DirOpenIcon ? open_ : closed_;
        if (glyph.isNull())
            glyph = owner_->style()->standardIcon(kind);
        return glyph;
    }

    QWidget* owner_;
    std::vector<std::string> parts_;
    std::vector<std::string> subfolders_;
    bool glyphsReady_ = false;
    mutable QIcon placeholder_;
    mutable QIcon open_;
    mutable QIcon closed_;
};

// Shifts each row right by its depth.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + index.data(kDepthRole).toInt() * kIndent);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(size.width() + index.data(kDepthRole).toInt() * kIndent);
        size.setHeight(kRowHeight);
        return size;
    }
};

class FolderListView : public TFocusMarkedListView {
public:
    using TFocusMarkedListView::TFocusMarkedListView;
    // Called without a test for empty, so it must be set before the view can get a key.
    std::function<void(int)> enterPressed;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The key ends here and does not reach QListView; without a current row it takes the usual
        // way.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
            enterPressed(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

// The non-hidden subfolders of the current folder, sorted without regard to case.
std::vector<std::string> Subfolders()
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error; callers that must know use
    // EnterReadableFolder first.
    DIR* dir = ::opendir(".");
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        // The leading dot also rules out "." and "..". The name is copied, as the next readdir may
        // overwrite the entry.
        if (entry->d_name[0] != '.' && EntryIsFolder(fd, *entry))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return SortsBeforeWithoutCase(a, b); });
    return names;
}

} // namespace

// The view, model and watch belong to their Qt parents. The linked lists belong to others, and
// QPointer turns null when one is destroyed.
struct TDirectoryListBox::Private {
    QByteArray directory; // native
    FolderModel* model = nullptr;
    FolderListView* view = nullptr;
    QPointer<TFileListBox> fileList;
    QPointer<TDriveComboBox> driveCombo;
    FolderWatch* watch = nullptr;

    // Lists the current folder, which is the process's current folder.
    void Rebuild()
    {
        // Watched before it is read: a change while reading brings a refresh after it.
        watch->Watch(directory);
        // Needs directory to be the process's current folder already, as the subfolders are read
        // from ".".
        model->Reset(directory, Subfolders());
        view->setCurrentIndex(model->index(model->PathRows()));
    }
};

namespace {

QByteArray ParentFolder(const QByteArray& folder)
{
    // "/usr/share" gives "/usr"; "/usr" and "/" both give "/", so a walk upwards ends there.
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : folder.left(slash);
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->directory = NativeCurrentFolder();
    d->view = new FolderListView(this);
    d->model = new FolderModel(d->view);
    d->view->setObjectName(QStringLiteral("FolderListView"));
    d->view->setModel(d->model);
    d->view->setUniformItemSizes(true);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->view->setItemDelegate(new IndentDelegate(d->view));
    // Opening a row can throw when the folder cannot be entered, and an exception must not pass
    // through Qt's event handling; hence Guarded here and for the double click.
    d->view->enterPressed = [this](int row) { Guarded([this, row] { OpenRow(row); }); };
    connect(d->view, &QListView::doubleClicked, this,
        [this](const QModelIndex& index) { Guarded([this, index] { OpenRow(index.row()); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
    d->watch = new FolderWatch(FolderWatch::Entries::Folders, this);
    connect(d->watch, &FolderWatch::Changed, this, [this] { Guarded([this] { Refresh(); }); });
    // Only now, as it uses the view, the model and the watch.
    d->Rebuild();
    AfterFirstPaint(d->view->viewport(), [model = d->model] { model->ShowGlyphs(); });
}

TDirectoryListBox::~TDirectoryListBox()
{
    delete d;
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList)
{
    d->fileList = fileList;
}

void TDirectoryListBox::SetDriveCombo(TDriveComboBox* driveCombo)
{
    d->driveCombo = driveCombo;
}

QString TDirectoryListBox::Directory() const
{
    // The text may have lost bytes that are not UTF-8; NativeDirectory gives the path that still
    // reaches the folder.
    return QFile::decodeName(d->directory);
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
    SetNativeDirectory(QFile::encodeName(folder));
}

QByteArray TDirectoryListBox::NativeDirectory() const
{
    return d->directory;
}

void TDirectoryListBox::SetNativeDirectory(const QByteArray& folder)
{
    if (folder.isEmpty())
        return;
    // Made absolute before comparing, so that "/usr/share/" counts as the folder "/usr/share"
    // already shown.
    const QByteArray target = NativeAbsoluteFolder(folder);
    if (target == d->directory)
        return;
    // Throws before anything is changed, so a folder that cannot be entered leaves the list and
    // its directory as they were.
    EnterFolder(target);
    d->directory = target;
    d->Rebuild();
    // The linked lists are told after directory is set: one that calls back with the same folder
    // is stopped by the comparison above. The signal comes last, when they have been told.
    const QString shown = QFile::decodeName(target);
    if (d->driveCombo)
        d->driveCombo->SelectDriveOf(shown);
    if (d->fileList)
        d->fileList->SetNativeDirectory(target);
    emit DirectoryChanged(shown);
}

void TDirectoryListBox::MountsChanged()
{
    // A file system mounted over the folder puts another one at the same path while the old watch
    // stays valid. Settle would keep that watch, so Watch sets a new one.
    d->watch->Watch(d->directory);
    Refresh();
    if (d->fileList)
        d->fileList->MountsChanged();
}

void TDirectoryListBox::Refresh()
{
    // Done before reading, so that a change from here on brings another report.
    d->watch->Settle();
    try {
        // Entered again even if the path is the same: after the folder was removed and made again,
        // "." would still be the removed one.
        EnterReadableFolder(d->directory);
    } catch (const Exception&) {
        // Looks for the nearest folder above that can be read. With "/a/b/c" and "/a/b" gone it
        // tries "/a/b", then "/a", and moves there as if the user had opened it. At "/" nothing is
        // left to try, and the error goes to the caller.
        for (QByteArray folder = ParentFolder(d->directory);; folder = ParentFolder(folder)) {
            try {
                EnterReadableFolder(folder);
                SetNativeDirectory(folder);
                return;
            } catch (const Exception&) {
                if (folder == "/")
                    throw;
            }
        }
    }
    std::vector<std::string> subfolders = Subfolders();
    // Nothing this list shows has changed, so the rows, highlight and scroll position are left
    // alone.
    if (subfolders == d->model->SubfolderNames())
        return;
    // The rows down to the folder stay as they are; a highlighted subfolder is found by name.
    const int highlighted = ItemIndex();
    // Subfolder rows may shift: when "doc" on row 4 is highlighted and a folder sorting before it
    // appears, it is found again on row 5. Path rows keep their numbers and need no name.
    const QByteArray highlightedName = highlighted > d->model->PathRows() ? d->model->Text(highlighted) : QByteArray();
    QScrollBar* scroll = d->view->verticalScrollBar();
    const int scrolled = scroll->value();
    d->model->Reset(d->directory, std::move(subfolders));
    int row = highlightedName.isEmpty() ? highlighted : d->model->RowOfSubfolder(highlightedName);
    // The highlighted subfolder is gone, or nothing was highlighted: the current folder's row
    // takes over.
    if (row < 0)
        row = d->model->PathRows();
    d->view->setCurrentIndex(d->model->index(row));
    // After the reset the layout is still pending, and the scroll bar would limit the old value to
    // a range not yet worked out. The value is set last, as choosing the current row may scroll
    // too.
    d->view->doItemsLayout();
    scroll->setValue(scrolled);
}

int TDirectoryListBox::Count() const
{
    return d->model->rowCount();
}

QString TDirectoryListBox::Item(int index) const
{
    return index >= 0 && index < Count() ? QFile::decodeName(d->model->Text(index)) : QString();
}

int TDirectoryListBox::ItemIndex() const
{
    // Gives -1 when no row is current, as an invalid index has that row.
    return d->view->currentIndex().row();
}

void TDirectoryListBox::OpenRow(int index)
{
    // The row of the folder already shown is accepted too, but SetNativeDirectory then finds
    // nothing to do.
    if (index >= 0 && index < Count())
        SetNativeDirectory(d->model->Path(index));
}

} // namespace platform
