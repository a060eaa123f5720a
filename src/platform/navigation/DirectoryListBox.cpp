#include "platform/navigation/DirectoryListBox.h"

#include "platform/navigation/DriveComboBox.h"
#include "platform/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/files/Folder.h"

#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include <dirent.h>

namespace platform {

namespace {

constexpr int kRowHeight = 16;
constexpr int kIndent = 8;
constexpr int kDepthRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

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

class FolderListView : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void(int)> enterPressed;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
            enterPressed(currentRow());
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

// The non-hidden subfolders of the current folder, sorted without regard to case.
QStringList Subfolders()
{
    QStringList names;
    DIR* dir = ::opendir(".");
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && EntryIsFolder(fd, *entry))
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

} // namespace

struct TDirectoryListBox::Private {
    QString directory;
    FolderListView* view = nullptr;
    QPointer<TFileListBox> fileList;
    QPointer<TDriveComboBox> driveCombo;

    void AddRow(const QString& text, const QString& path, int depth, QStyle::StandardPixmap glyph)
    {
        auto* item = new QListWidgetItem(view->style()->standardIcon(glyph), text, view);
        item->setData(kDepthRole, depth);
        item->setData(kPathRole, path);
    }

    // Lists the current folder, which is the process's current folder.
    void Rebuild()
    {
        const QStringList subfolders = Subfolders();
        view->clear();
        AddRow(QStringLiteral("/"), QStringLiteral("/"), 0, QStyle::SP_DirOpenIcon);
        QString path;
        int depth = 0;
        for (const QString& part : directory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path += QLatin1Char('/') + part;
            AddRow(part, path, ++depth, QStyle::SP_DirOpenIcon);
        }
        view->setCurrentRow(depth);
        const QString prefix = depth == 0 ? QString() : directory;
        for (const QString& name : subfolders)
            AddRow(name, prefix + QLatin1Char('/') + name, depth + 1, QStyle::SP_DirClosedIcon);
    }
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->directory = CurrentFolder();
    d->view = new FolderListView(this);
    d->view->setObjectName(QStringLiteral("FolderListView"));
    d->view->setUniformItemSizes(true);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->view->setItemDelegate(new IndentDelegate(d->view));
    d->view->enterPressed = [this](int row) { Guarded([this, row] { OpenRow(row); }); };
    connect(d->view, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Guarded([this, item] { OpenRow(d->view->row(item)); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
    d->Rebuild();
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
    return d->directory;
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString target = AbsoluteFolder(folder);
    if (target == d->directory)
        return;
    EnterFolder(target);
    d->directory = target;
    d->Rebuild();
    if (d->driveCombo)
        d->driveCombo->SelectDriveOf(target);
    if (d->fileList)
        d->fileList->SetDirectory(target);
    emit DirectoryChanged(target);
}

int TDirectoryListBox::Count() const
{
    return d->view->count();
}

QString TDirectoryListBox::Item(int index) const
{
    const QListWidgetItem* item = d->view->item(index);
    return item ? item->text() : QString();
}

int TDirectoryListBox::ItemIndex() const
{
    return d->view->currentRow();
}

void TDirectoryListBox::OpenRow(int index)
{
    if (const QListWidgetItem* item = d->view->item(index))
        SetDirectory(item->data(kPathRole).toString());
}

} // namespace platform
