#include "platform/navigation/FileListBox.h"

#include "platform/controls/FocusMark.h"
#include "platform/errors/ErrorReport.h"
#include "platform/files/Folder.h"
#include "platform/files/FolderWatch.h"
#include "platform/files/NameOrder.h"
#include "platform/files/Wildcard.h"

#include <QAbstractListModel>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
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

constexpr int kRowHeight = 13;

// The rows as the file system's bytes; text is made only for the rows that are painted.
class NameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(names_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= names_.size())
            return {};
        return Name(index.row());
    }
    QString Name(int row) const
    {
        return QFile::decodeName(NativeName(row));
    }
    QByteArray NativeName(int row) const
    {
        const std::string& name = names_[size_t(row)];
        return QByteArray::fromRawData(name.data(), qsizetype(name.size()));
    }
    void Reset(std::vector<std::string> names)
    {
        beginResetModel();
        names_ = std::move(names);
        endResetModel();
    }
    const std::vector<std::string>& Names() const { return names_; }
    // The first row holding this name, -1 when none does.
    int Find(const QByteArray& name) const
    {
        if (name.isEmpty())
            return -1;
        const std::string_view wanted(name.constData(), size_t(name.size()));
        const auto row = std::find(names_.begin(), names_.end(), wanted);
        return row == names_.end() ? -1 : int(row - names_.begin());
    }

private:
    std::vector<std::string> names_;
};

class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// Tells its owner after every mouse or key action, which is where a user's selection happens.
class FileListView : public TFocusMarkedListView {
public:
    using TFocusMarkedListView::TFocusMarkedListView;
    std::function<void()> userActed;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QListView::mousePressEvent(event);
        userActed();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QListView::mouseMoveEvent(event);
        if (event->buttons() != Qt::NoButton)
            userActed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        QListView::keyPressEvent(event);
        userActed();
    }
    // A row stays selected until another one is: no deselecting with Ctrl or a click beside the rows.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
        if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            return QItemSelectionModel::ClearAndSelect;
        return command;
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        // Without a selection the first arrow key selects the first row.
        if (!selectionModel()->hasSelection())
            selectionModel()->clearCurrentIndex();
    }
};

// The regular, non-hidden files of the current folder matching each pattern in turn,
// sorted without regard to case. A folder that cannot be read lists nothing.
std::vector<std::string> ListMatchingFiles(const std::vector<Wildcard>& patterns)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(".");
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string_view name(entry->d_name);
        int matches = 0;
        for (const Wildcard& pattern : patterns)
            matches += pattern.Matches(name) ? 1 : 0;
        if (matches == 0 || !EntryIsRegularFile(fd, *entry))
            continue;
        for (int i = 0; i < matches; ++i)
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return SortsBeforeWithoutCase(a, b); });
    return names;
}

std::vector<Wildcard> Patterns(const QString& mask)
{
    std::vector<Wildcard> patterns;
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.emplace_back(QFile::encodeName(part).toStdString());
    return patterns;
}

} // namespace

struct TFileListBox::Private {
    QString mask = QStringLiteral("*");
    QByteArray directory; // native
    bool windowExists = false;
    int lastReported = -1;
    NameModel* model = nullptr;
    FileListView* view = nullptr;
    FolderWatch* watch = nullptr;
};

TFileListBox::TFileListBox(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->directory = NativeCurrentFolder();
    d->model = new NameModel(this);
    d->view = new FileListView(this);
    d->view->setObjectName(QStringLiteral("FileListView"));
    d->view->setModel(d->model);
    d->view->setUniformItemSizes(true);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->view->setItemDelegate(new FixedRowDelegate(kRowHeight, d->view));
    d->view->userActed = [this] {
        if (ItemIndex() != d->lastReported)
            ReportChange();
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
    d->watch = new FolderWatch(FolderWatch::Entries::Files, this);
    connect(d->watch, &FolderWatch::Changed, this, &TFileListBox::Refresh);
}

TFileListBox::~TFileListBox()
{
    delete d;
}

QString TFileListBox::Mask() const
{
    return d->mask;
}

void TFileListBox::SetMask(const QString& mask)
{
    if (mask == d->mask)
        return;
    d->mask = mask;
    if (d->windowExists)
        Refill();
}

QString TFileListBox::Directory() const
{
    return QFile::decodeName(d->directory);
}

void TFileListBox::SetDirectory(const QString& folder)
{
    SetNativeDirectory(QFile::encodeName(folder));
}

QByteArray TFileListBox::NativeDirectory() const
{
    return d->directory;
}

void TFileListBox::SetNativeDirectory(const QByteArray& folder)
{
    const QByteArray absolute = NativeAbsoluteFolder(folder);
    if (absolute == d->directory)
        return;
    d->directory = absolute;
    if (d->windowExists)
        Refill();
}

void TFileListBox::Refill()
{
    // Watched before it is read: a change while reading brings a refresh after it.
    d->watch->Watch(d->directory);
    try {
        EnterFolder(d->directory);
    } catch (const Exception&) {
        // Rows of another folder would no longer open from the current folder.
        d->model->Reset({});
        throw;
    }
    d->model->Reset(ListMatchingFiles(Patterns(d->mask)));
    d->view->selectionModel()->clear();
    ReportChange();
}

void TFileListBox::Refresh()
{
    if (!d->windowExists)
        return;
    d->watch->Settle();
    std::vector<std::string> names;
    try {
        EnterFolder(d->directory);
        names = ListMatchingFiles(Patterns(d->mask));
    } catch (const Exception&) {
        // Gone: whoever shows the folder moves on; until then there is nothing to open here.
    }
    if (names == d->model->Names())
        return;

    const int selectedRow = ItemIndex();
    const QByteArray selected = NativeItem(selectedRow);
    const QByteArray reported = NativeItem(d->lastReported);
    QScrollBar* scroll = d->view->verticalScrollBar();
    const int scrolled = scroll->value();
    d->model->Reset(std::move(names));
    const int row = d->model->Find(selected);
    d->lastReported = d->model->Find(reported);
    if (row >= 0)
        d->view->selectionModel()->setCurrentIndex(d->model->index(row), QItemSelectionModel::ClearAndSelect);
    // Where the user had scrolled to stays in view, not the selected row.
    d->view->doItemsLayout();
    scroll->setValue(scrolled);
    if (selectedRow >= 0 && row < 0)
        ReportChange();
}

void TFileListBox::MountsChanged()
{
    if (!d->windowExists)
        return;
    d->watch->Watch(d->directory);
    Refresh();
}

void TFileListBox::ReportChange()
{
    d->lastReported = ItemIndex();
    emit Change();
}

int TFileListBox::Count() const
{
    return d->model->rowCount();
}

QString TFileListBox::Item(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return d->model->Name(index);
}

QByteArray TFileListBox::NativeItem(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const QByteArray name = d->model->NativeName(index);
    return QByteArray(name.constData(), name.size());
}

QStringList TFileListBox::Items() const
{
    QStringList items;
    items.reserve(Count());
    for (int row = 0; row < Count(); ++row)
        items << d->model->Name(row);
    return items;
}

int TFileListBox::ItemIndex() const
{
    const QModelIndexList rows = d->view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListBox::SetItemIndex(int index)
{
    QItemSelectionModel* selection = d->view->selectionModel();
    if (index < 0 || index >= Count()) {
        selection->clear();
        return;
    }
    const QModelIndex row = d->model->index(index);
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    d->view->scrollTo(row);
}

void TFileListBox::ClickItem(int index)
{
    SetItemIndex(index);
    if (ItemIndex() != d->lastReported)
        ReportChange();
}

int TFileListBox::IndexOfNative(const QByteArray& name) const
{
    for (int row = 0; row < Count(); ++row)
        if (NativeItem(row) == name)
            return row;
    return -1;
}

bool TFileListBox::Listed() const { return d->windowExists; }

void TFileListBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (d->windowExists)
        return;
    d->windowExists = true;
    Guarded([this] { Refill(); });
}

} // namespace platform
