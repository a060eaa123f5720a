/*
 * Shows the files of one folder whose names match a mask, and ties the rows to the process's
 * current folder so that a bare name opens the file. Before the first show the setters just store
 * their values; showEvent then does the first Refill. A new folder or mask goes through Refill,
 * which drops the selection and reports a change, while disk changes and a new sort order go
 * through ReplaceRows, which keeps the selected file. The folder is read as ".", so it has to be
 * entered before it is listed. User actions reach the list through callbacks of the inner view and
 * are reported when the selected row differs from the last one reported.
 */
#include "platform/navigation/FileListBox.h"

#include "platform/controls/FocusMark.h"
#include "platform/errors/ErrorReport.h"
#include "platform/files/Folder.h"
#include "platform/files/FolderWatch.h"
#include "platform/files/Wildcard.h"

#include <QAbstractListModel>
#include <QActionGroup>
#include <QFile>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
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
#include <fcntl.h>

namespace platform {

namespace {

constexpr int kRowHeight = 13;

// The rows as the file system's bytes; text is made only for the rows that are painted.
class NameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: a valid parent is a row, and rows have no children.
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
    // The result points into names_ without copying, so it holds until the next Reset.
    // TFileListBox::NativeItem makes a real copy for callers.
    QByteArray NativeName(int row) const
    {
        const std::string& name = names_[size_t(row)];
        return QByteArray::fromRawData(name.data(), qsizetype(name.size()));
    }
    void Reset(std::vector<std::string> names)
    {
        // A model reset also drops the view's selection and current row, so ReplaceRows notes them
        // beforehand by name.
        beginResetModel();
        names_ = std::move(names);
        endResetModel();
    }
    const std::vector<std::string>& Names() const { return names_; }
    // The first row holding this name, -1 when none does.
    int Find(const QByteArray& name) const
    {
        // An empty name is what NativeItem gives for row -1, so "nothing selected" before a reset
        // stays "nothing selected" after it.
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
        // The width still comes from the base class; the height is the same for each row, as the
        // view's uniform item sizes expect.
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
    // Both callbacks are called without a test, so they have to be set before the view gets its
    // first event. The constructor of TFileListBox does that.
    std::function<void()> userActed;
    std::function<void(const QPoint& globalPos)> menuWanted;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class moves the selection first, so that userActed finds the new row. The move
        // and key handlers keep the same order.
        QListView::mousePressEvent(event);
        userActed();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QListView::mouseMoveEvent(event);
        // Dragging with a button held can move the selection from row to row; a plain move cannot.
        if (event->buttons() != Qt::NoButton)
            userActed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Shift has to be the sole modifier for F10; with Ctrl held as well, the key goes on to
        // the base class.
        const bool menuKey = event->key() == Qt::Key_Menu
            || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
        if (menuKey) {
            // Beside the current row, or at the top of the list without one.
            const QRect row = visualRect(currentIndex());
            const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
            menuWanted(viewport()->mapToGlobal(at));
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
        userActed();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        menuWanted(event->globalPos());
        event->accept();
    }
    // A row stays selected until another one is: no deselecting with Ctrl or a click beside the rows.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
        // Ctrl with a click on the selected row would come back as a deselection; as
        // ClearAndSelect it selects the same row again. A plain ClearAndSelect has neither flag
        // and passes through.
        if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            return QItemSelectionModel::ClearAndSelect;
        return command;
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The base class can make a row current on focus without selecting it, so the clearing has
        // to come after this call.
        QListView::focusInEvent(event);
        // Without a selection the first arrow key selects the first row.
        if (!selectionModel()->hasSelection())
            selectionModel()->clearCurrentIndex();
    }
};

// The regular, non-hidden files of the current folder matching each pattern in turn, in
// the order given. A folder that cannot be read lists nothing.
std::vector<std::string> ListMatchingFiles(const std::vector<Wildcard>& patterns, const SortOrder& order,
    const EntryKey& key)
{
    std::vector<std::string> names;
    // Reads the process's current folder, so the caller has to enter the wanted folder first, as
    // Refill and Refresh do.
    DIR* dir = ::opendir(".");
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        // Besides hidden files this passes over the entries "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        const std::string_view name(entry->d_name);
        // A name gets one row for each pattern it matches: with "*.jpg;a*" the file "a.jpg" counts
        // 2 and is listed twice. With no patterns the count stays 0 and nothing is listed.
        int matches = 0;
        for (const Wildcard& pattern : patterns)
            matches += pattern.Matches(name) ? 1 : 0;
        // The name is tested first, so the file type is looked up just for names that match.
        if (matches == 0 || !EntryIsRegularFile(fd, *entry))
            continue;
        for (int i = 0; i < matches; ++i)
            names.emplace_back(name);
    }
    // Has to come before closedir, which also closes the descriptor the sort is given for looking
    // up files.
    SortNames(names, order, fd, key);
    ::closedir(dir);
    return names;
}

std::vector<Wildcard> Patterns(const QString& mask)
{
    std::vector<Wildcard> patterns;
    // Empty parts are skipped: "*.jpg;;*.bmp" gives two patterns, and ";" or an empty mask gives
    // none. Each part is encoded to the file system's bytes because the entry names are bytes too.
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.emplace_back(QFile::encodeName(part).toStdString());
    return patterns;
}

} // namespace

struct TFileListBox::Private {
    QString mask = QStringLiteral("*");
    QByteArray directory; // native
    // False until the first show, and never set back. While it is false, a new mask, folder or
    // order is stored without touching the disk.
    bool windowExists = false;
    // The row that went out with the last Change, -1 for none. It is a row number, so ReplaceRows
    // has to translate it when rows move.
    int lastReported = -1;
    NameModel* model = nullptr;
    FileListView* view = nullptr;
    FolderWatch* watch = nullptr;
    SortOrder order;
    // Empty until SetDateTakenKey is called; KeyFor gets it together with the chosen sort key.
    EntryKey dateTaken;
    QMenu* menu = nullptr;
    QActionGroup* keys = nullptr;
    QActionGroup* directions = nullptr;

    EntryKey Key() const { return KeyFor(order.key, dateTaken); }
    std::vector<std::string> List() const { return ListMatchingFiles(Patterns(mask), order, Key()); }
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
    // A click on the row already reported, or an arrow key at the end of the list, leaves the
    // index equal and so reports nothing.
    d->view->userActed = [this] {
        if (ItemIndex() != d->lastReported)
            ReportChange();
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
    // No folder is watched yet; the first Refill names it.
    d->watch = new FolderWatch(FolderWatch::Entries::Files, this);
    connect(d->watch, &FolderWatch::Changed, this, &TFileListBox::Refresh);

    d->menu = new QMenu(this);
    d->menu->setObjectName(QStringLiteral("SortMenu"));
    d->keys = new QActionGroup(d->menu);
    d->directions = new QActionGroup(d->menu);
    const auto add = [this](QActionGroup* group, const char* name, const QString& text, auto choose) {
        QAction* action = d->menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, choose] {
            // A copy, because SetOrder compares it with the stored order and returns when they are
            // equal. Changing d->order here would make each choice look like no change.
            SortOrder order = d->order;
            choose(order);
            Guarded([&] { SetOrder(order); });
        });
    };
    // UpdateSortMenu finds the action by the number of the SortKey, so these entries have to stand
    // in the order of its enumerators.
    const std::pair<const char*, std::pair<QString, SortKey>> keys[] = {
        {"SortByName", {QStringLiteral("Sort by name"), SortKey::Name}},
        {"SortByDateTaken", {QStringLiteral("Sort by date taken"), SortKey::DateTaken}},
        {"SortByModified", {QStringLiteral("Sort by modification time"), SortKey::Modified}},
        {"SortBySize", {QStringLiteral("Sort by size"), SortKey::Size}}};
    for (const auto& [name, entry] : keys)
        add(d->keys, name, entry.first, [key = entry.second](SortOrder& order) { order.key = key; });
    d->menu->addSeparator();
    // Ascending has to be added before descending: UpdateSortMenu takes position 0 for ascending
    // and 1 for descending.
    add(d->directions, "SortAscending", QStringLiteral("Ascending"), [](SortOrder& order) { order.descending = false; });
    add(d->directions, "SortDescending", QStringLiteral("Descending"), [](SortOrder& order) { order.descending = true; });
    UpdateSortMenu();
    d->view->menuWanted = [this](const QPoint& at) { ShowSortMenu(at); };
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
    // Stored before Refill, which can throw; the new mask then stays in place.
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
    // Made absolute before the comparison, so that a relative path to the folder already shown
    // counts as no change.
    const QByteArray absolute = NativeAbsoluteFolder(folder);
    if (absolute == d->directory)
        return;
    // Taken before Refill can throw: when the folder cannot be entered, it is still the list's
    // folder, with no rows.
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
    // List reads ".", so it has to follow EnterFolder.
    d->model->Reset(d->List());
    // Makes ItemIndex() -1 before the report, so receivers of Change see a list without a
    // selection.
    d->view->selectionModel()->clear();
    ReportChange();
}

void TFileListBox::Refresh()
{
    if (!d->windowExists)
        return;
    d->watch->Settle();
    // Stays empty when the folder cannot be entered, and ReplaceRows then removes the rows. Unlike
    // Refill, this does not pass the exception on.
    std::vector<std::string> names;
    try {
        EnterFolder(d->directory);
        names = d->List();
    } catch (const Exception&) {
        // Gone: whoever shows the folder moves on; until then there is nothing to open here.
    }
    ReplaceRows(std::move(names));
}

void TFileListBox::ReplaceRows(std::vector<std::string> names)
{
    // With equal rows there is no reset, so the selection and the scroll position are not
    // disturbed.
    if (names == d->model->Names())
        return;

    // Names and scroll position are taken before the reset, while the row numbers still fit. Take
    // rows a, c with c selected and reported as row 1: when b appears, Find gives 2 for both, so
    // nothing is reported, and a later click on c compares 2 with 2 and stays silent.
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
    // Reports just when a selected file has gone. The reset has already cleared the selection, so
    // the report carries -1.
    if (selectedRow >= 0 && row < 0)
        ReportChange();
}

SortOrder TFileListBox::Order() const
{
    return d->order;
}

void TFileListBox::SetOrder(const SortOrder& order)
{
    if (order == d->order)
        return;
    // Stored and shown in the menu even before the first show, so the first listing already uses
    // it.
    d->order = order;
    UpdateSortMenu();
    if (!d->windowExists)
        return;
    // The rows shown, in the new order: the list's folder is the current one while they show.
    std::vector<std::string> names = d->model->Names();
    // AT_FDCWD makes the bare names resolve against the process's current folder. The folder is
    // not read again; the rows at hand are sorted.
    SortNames(names, d->order, AT_FDCWD, d->Key());
    ReplaceRows(std::move(names));
}

void TFileListBox::SetDateTakenKey(EntryKey key)
{
    // Used from the next listing or sort on; the rows already shown are not sorted again here.
    d->dateTaken = std::move(key);
}

QMenu* TFileListBox::SortMenu() const
{
    return d->menu;
}

void TFileListBox::UpdateSortMenu()
{
    // Checking one action unchecks the others of its group. setChecked does not emit triggered, so
    // this does not call SetOrder again.
    d->keys->actions().at(int(d->order.key))->setChecked(true);
    d->directions->actions().at(d->order.descending ? 1 : 0)->setChecked(true);
}

// Not modal: the menu's choice arrives through its actions while the loop runs on.
void TFileListBox::ShowSortMenu(const QPoint& globalPos)
{
    d->menu->popup(globalPos);
}

void TFileListBox::MountsChanged()
{
    if (!d->windowExists)
        return;
    // Watched again although the path is the same, since a mount can put another folder behind it.
    d->watch->Watch(d->directory);
    Refresh();
}

void TFileListBox::ReportChange()
{
    // Updated before the signal, so a receiver that selects a row through ClickItem is compared
    // with the state just reported.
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
    // A deep copy: the array from NativeName points into the model and would dangle after the next
    // reset.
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
    // Asks for the selected row, not the current one, because a row can be current without being
    // selected.
    const QModelIndexList rows = d->view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListBox::SetItemIndex(int index)
{
    // lastReported is left alone, so a later click on a row selected here is still reported if
    // that row differs from the last report.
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
    // An index out of range clears the selection, which is reported below if a row had been
    // reported before.
    SetItemIndex(index);
    if (ItemIndex() >= 0)
        d->view->scrollTo(d->view->currentIndex());
    if (ItemIndex() != d->lastReported)
        ReportChange();
}

int TFileListBox::IndexOfNative(const QByteArray& name) const
{
    // Compares exact bytes from the top, so a file listed twice gives its first row.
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
    // Set before Refill, so a receiver of the first Change finds Listed() true and a folder it
    // sets is listed at once. Later shows return above and keep the rows.
    d->windowExists = true;
    Guarded([this] { Refill(); });
}

} // namespace platform
