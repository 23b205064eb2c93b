#include "views/ListViewController.h"

#include "model/FreeNames.h"
#include "model/Settings.h"
#include "views/FileCollectionView.h"
#include "views/FileContentHost.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/ListColumn.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace Vorel {

namespace {

const QString columnLayoutKey = QStringLiteral("ListColumns");

// Rows as runs [first, last].
using RowRuns = QList<std::pair<int, int>>;

} // namespace

ListViewController::ListViewController(Settings *settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_model(new FileTreeModel(this))
    , m_outlineView(new FileOutlineView(*this, this))
    , m_delegate(new ListCellDelegate(*m_model, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outlineView);
    setFocusProxy(m_outlineView);

    FileOutlineView &view = *m_outlineView;
    // Before the model: the header measures its titles as soon as it has them, and the
    // sort indicator's room is part of each title's size.
    view.header()->setSortIndicatorShown(true);
    view.setModel(m_model);
    view.setItemDelegate(m_delegate);
    view.setAlternatingRowColors(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A single click never starts editing; renaming starts only through beginRename.
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setIndentation(14);
    view.setDragEnabled(true);
    view.setAcceptDrops(true);
    view.setDropIndicatorShown(true);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.setDefaultDropAction(Qt::MoveAction);
    view.setFrameShape(QFrame::NoFrame);
    view.setTextElideMode(Qt::ElideRight);

    QHeaderView *header = view.header();
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(false);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(50);
    // At every paint after the selection changes the header asks its selection model
    // whether each column it draws, and each one's neighbours, is selected in every
    // row, which walks every selected row: with a million rows selected that was most
    // of Select All's time. The header draws no selection, so it has a selection
    // model of its own that stays empty.
    header->setSelectionModel(new QItemSelectionModel(m_model, header));
    for (const ListColumnInfo &info : listColumns()) {
        const int section = int(info.column);
        header->resizeSection(section, info.width);
        header->setSectionHidden(section, !info.isShownAtFirst);
    }
    restoreColumnLayout();
    for (const ListColumnInfo &info : listColumns())
        m_preferredWidths[size_t(info.column)] = header->sectionSize(int(info.column));
    // After the restore: a layout saved before the name column stretched would undo it.
    header->setSectionResizeMode(int(ListColumn::Name), QHeaderView::Stretch);
    view.viewport()->installEventFilter(this);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            &ListViewController::showHeaderMenu);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            &ListViewController::sortIndicatorChanged);
    connect(header, &QHeaderView::sectionMoved, this, &ListViewController::saveColumnLayout);
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Qt allows one minimum for all sections; the name and location columns want more.
        const int minimum = listColumns()[size_t(section)].minimumWidth;
        // The name column follows the view's width by itself; only what the user sets
        // is kept.
        if (m_isFittingColumns || section == int(ListColumn::Name))
            return;
        if (size > 0 && size < minimum && !m_isRestoringLayout)
            m_outlineView->header()->resizeSection(section, minimum);
        if (size > 0 && section != int(ListColumn::Name) && !m_isRestoringLayout)
            m_preferredWidths[size_t(section)] = std::max(size, minimum);
        saveColumnLayout();
        fitColumns();
    });

    connect(&view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openSelection();
    });
    connect(&view, &FileOutlineView::expanded, this, [this](const QModelIndex &index) {
        if (m_model->canFetchMore(index))
            m_model->fetchMore(index);
        else
            followAgain(m_model->nodeAt(index));
    });
    // A closed folder's rows are no longer seen: nobody follows its changes, and
    // it is read again once it opens.
    connect(&view, &FileOutlineView::collapsed, this, [this](const QModelIndex &index) {
        m_model->stopFollowing(m_model->nodeAt(index));
    });
    const auto forgetSelection = [this] { m_selectionSnapshot.reset(); };
    // Rows that move, go or change make the snapshot stale even where the selection
    // model reports no change (a reset clears it without a signal).
    connect(m_model, &QAbstractItemModel::modelReset, this, forgetSelection);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, forgetSelection);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, forgetSelection);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forgetSelection);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, forgetSelection);
    connect(m_model, &QAbstractItemModel::dataChanged, this, forgetSelection);
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_selectionSnapshot.reset();
        if (m_host != nullptr)
            m_host->selectionDidChange();
    });
    setIconSize(m_iconSize);
}

ListViewController::~ListViewController() = default;

bool ListViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_outlineView->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void ListViewController::fitColumns()
{
    if (m_isFittingColumns)
        return;
    QHeaderView *header = m_outlineView->header();
    const int available = m_outlineView->viewport()->width();
    if (available <= 0)
        return;
    const int name = int(ListColumn::Name);
    // Each column gives up width in turn: first down to its minimum, then (a pane with
    // search results' Where column in half a small screen) down to the header's floor,
    // each in proportion to what it can give, until the name keeps its minimum.
    const int floor = header->minimumSectionSize();
    int wanted = listColumnInfo(ListColumn::Name).minimumWidth;
    int aboveMinimum = 0;
    int aboveFloor = 0;
    for (const ListColumnInfo &info : listColumns()) {
        const int section = int(info.column);
        if (section == name || header->isSectionHidden(section))
            continue;
        const int preferred = m_preferredWidths[size_t(section)];
        wanted += preferred;
        aboveMinimum += std::max(0, preferred - info.minimumWidth);
        aboveFloor += std::max(0, std::min(preferred, info.minimumWidth) - floor);
    }
    const int excess = std::max(0, wanted - available);
    const auto share = [](int want, int have) {
        return have > 0 ? std::min(1.0, double(std::max(0, want)) / have) : 0.0;
    };
    const double firstShare = share(excess, aboveMinimum);
    const double secondShare = share(excess - aboveMinimum, aboveFloor);
    m_isFittingColumns = true;
    for (const ListColumnInfo &info : listColumns()) {
        const int section = int(info.column);
        if (section == name || header->isSectionHidden(section))
            continue;
        const int preferred = m_preferredWidths[size_t(section)];
        const int minimum = std::min(preferred, info.minimumWidth);
        int width = preferred - int(std::ceil((preferred - minimum) * firstShare));
        width -= int(std::ceil(std::max(0, minimum - floor) * secondShare));
        if (header->sectionSize(section) != width)
            header->resizeSection(section, std::max(width, floor));
    }
    m_isFittingColumns = false;
}

void ListViewController::setHost(FileContentHost *host)
{
    m_host = host;
    m_model->setHost(host);
}

void ListViewController::showItems(const QList<FileItem> &items, const QUrl &)
{
    replaceRoots([this, &items] {
        m_model->setRoots(items);
        return true;
    });
}

bool ListViewController::changeItems(const QList<FileItem> &items, const RowChanges &changes)
{
    // Rows that stay keep their selection as they are; a removed row leaves it.
    if (!changes.isReorder())
        return m_model->changeRoots(items, changes);
    // Opened folders are read again and an open name editor keeps its text only when
    // the rows are found again by URL, as after a reload.
    if (!m_model->nodesWithChildren().empty() || m_outlineView->isEditing())
        return false;
    const std::vector<int> &placeOf = changes.placeOf;
    // Only top-level rows: the selection follows its rows by their new places, which
    // for a million rows costs no lookup by URL and, with every row selected, no step
    // per row.
    QItemSelectionModel &selection = *m_outlineView->selectionModel();
    const RowRuns runs = selectedRuns(selection);
    const QModelIndex current = selection.currentIndex();
    const int currentRow = current.isValid() && !current.parent().isValid() ? current.row() : -1;
    const bool currentInSight =
        currentRow >= 0
        && m_outlineView->viewport()->rect().intersects(m_outlineView->visualRect(current));
    const int currentColumn = current.column();
    if (!m_model->takeReorderedRoots(items))
        return false;
    QItemSelection kept;
    for (const auto &[first, last] : movedRuns(runs, placeOf))
        kept.append(QItemSelectionRange(m_model->index(first, 0),
                                        m_model->index(last, listColumnCount - 1)));
    if (!kept.isEmpty())
        selection.select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (currentRow >= 0) {
        const QModelIndex moved =
            m_model->index(placeOf[size_t(currentRow)], std::max(currentColumn, 0));
        selection.setCurrentIndex(moved, QItemSelectionModel::NoUpdate);
        if (currentInSight)
            m_outlineView->scrollTo(moved);
    }
    syncSortIndicator();
    updateLocationColumn();
    return true;
}

bool ListViewController::replaceRoots(const std::function<bool()> &setRoots)
{
    QSet<QUrl> selection;
    for (const QList<FileItem> selectedNow = selectedItems(); const FileItem &item : selectedNow)
        selection.insert(item.url());

    // A reload (the folder watcher's, right after New Folder) resets the model, which
    // closes the name editor unsaved. The edit goes on where it was, typed text and all.
    struct OpenRename
    {
        QUrl url;
        QString text;
        int selectionStart;
        int selectionLength;
        int cursor;
        bool hadFocus;
    };
    std::optional<OpenRename> renaming;
    if (m_outlineView->isEditing()) {
        const QModelIndex current = m_outlineView->currentIndex();
        const FileNode *node = m_model->nodeAt(current);
        auto *editor =
            qobject_cast<QLineEdit *>(m_outlineView->indexWidget(current.siblingAtColumn(0)));
        if (node != nullptr && editor != nullptr)
            renaming = OpenRename{node->item.url(),         editor->text(),
                                  editor->selectionStart(), int(editor->selectedText().size()),
                                  editor->cursorPosition(), editor->hasFocus()};
    }

    // Only nodes whose children were read can be open.
    QList<QUrl> expanded;
    for (const FileNode *node : m_model->nodesWithChildren()) {
        if (m_outlineView->isExpanded(m_model->indexForNode(node)))
            expanded.append(node->item.url());
    }

    if (!setRoots())
        return false;
    syncSortIndicator();
    updateLocationColumn();

    // Parents before children, so a folder opened inside another is found once
    // its parent has been read again.
    std::sort(expanded.begin(), expanded.end(), [](const QUrl &a, const QUrl &b) {
        return a.path(QUrl::FullyEncoded).size() < b.path(QUrl::FullyEncoded).size();
    });
    m_foldersToReopen = expanded;
    m_selectionToRestore = selection;
    reopenFolders();
    selectItems(selection);
    if (renaming && m_model->nodeForUrl(renaming->url) != nullptr) {
        beginRename(renaming->url);
        const QModelIndex index = m_model->indexForNode(m_model->nodeForUrl(renaming->url));
        if (auto *editor = qobject_cast<QLineEdit *>(m_outlineView->indexWidget(index))) {
            editor->setText(renaming->text);
            editor->setModified(true); // typed text, kept through later row updates
            if (renaming->selectionLength > 0)
                editor->setSelection(renaming->selectionStart, renaming->selectionLength);
            else
                editor->setCursorPosition(renaming->cursor);
            if (renaming->hadFocus)
                editor->setFocus(Qt::OtherFocusReason);
        }
    } else if (renaming && renaming->hadFocus && !m_outlineView->hasFocus()) {
        // The item named is gone (an undo took it away), and its editor with it: the
        // keyboard stays in the list rather than pass to the next part of the window.
        m_outlineView->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void ListViewController::followAgain(FileNode *top)
{
    if (top == nullptr || !top->children)
        return;
    // The folder and every folder open inside it show again, as they were when it
    // closed: each is read again, its rows following from then on.
    std::vector<FileNode *> shown{top};
    while (!shown.empty()) {
        FileNode *node = shown.back();
        shown.pop_back();
        m_model->readChildrenAgain(node);
        if (!node->children)
            continue;
        for (const std::unique_ptr<FileNode> &child : *node->children) {
            if (child->children && m_outlineView->isExpanded(m_model->indexForNode(child.get())))
                shown.push_back(child.get());
        }
    }
}

void ListViewController::reopenFolders()
{
    // Children are read in the background, so a folder inside another opened
    // one is found only once its parent's rows have arrived; it waits till then.
    QList<QUrl> waiting;
    for (const QUrl &url : std::as_const(m_foldersToReopen)) {
        FileNode *node = m_model->nodeForUrl(url);
        if (node == nullptr) {
            const bool parentPending =
                std::any_of(waiting.cbegin(), waiting.cend(), [&url](const QUrl &folder) {
                    // Encoded, so that no two names decode to one text.
                    return url.path(QUrl::FullyEncoded)
                        .startsWith(folder.path(QUrl::FullyEncoded) + u'/');
                });
            if (parentPending)
                waiting.append(url);
            else if (m_host != nullptr)
                m_host->letGoOfFolderChildren(url); // gone: nobody shows its rows
            continue;
        }
        const QModelIndex index = m_model->indexForNode(node);
        if (node->parent != nullptr && !m_outlineView->isExpanded(index.parent())) {
            if (m_host != nullptr)
                m_host->letGoOfFolderChildren(url);
            continue;
        }
        if (!m_model->loadChildren(node))
            waiting.append(url);
        m_outlineView->expand(index);
    }
    m_foldersToReopen = waiting;
}

QList<FileItem> ListViewController::selectedItems() const
{
    if (!m_selectionSnapshot)
        m_selectionSnapshot = readSelection();
    return *m_selectionSnapshot;
}

namespace {

// The rows from the top of the tree down to `index`: ordering these paths
// lexicographically is the outline's order from top to bottom.
QList<int> rowPath(QModelIndex index)
{
    QList<int> path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

} // namespace

bool ListViewController::selectsAllRows() const
{
    // Every row of the folder and none inside a folder opened in the list: a few ranges.
    RowRuns runs;
    for (const QItemSelectionRange &range : m_outlineView->selectionModel()->selection()) {
        if (!range.isValid())
            continue;
        if (range.parent().isValid())
            return false;
        runs.append({range.top(), range.bottom()});
    }
    runs = mergedRowRuns(runs);
    return runs.size() == 1 && runs.first().first == 0
           && runs.first().second == m_model->rowCount() - 1;
}

QList<FileItem> ListViewController::readSelection() const
{
    // The selection is kept as ranges of rows; walking them costs one step per
    // selected row, where asking for the rows' places on screen cost a layout
    // pass each.
    QHash<QModelIndex, RowRuns> runsByParent;
    for (const QItemSelectionRange &range : m_outlineView->selectionModel()->selection()) {
        if (range.isValid())
            runsByParent[range.parent()].append({range.top(), range.bottom()});
    }
    if (runsByParent.isEmpty())
        return {};
    // Every row of a folder with nothing opened in it: the shown list itself, shared
    // rather than copied record by record (100,000 copies take a fifth of a second).
    if (runsByParent.size() == 1 && !runsByParent.begin().key().isValid()) {
        const RowRuns runs = mergedRowRuns(runsByParent.begin().value());
        if (runs.size() == 1 && runs.first().first == 0
            && runs.first().second == m_model->rowCount() - 1)
            return m_model->rootItems();
    }
    // Folders whose rows are selected, and the folders above them: each is visited
    // right after its own row, so children follow their folder as on screen.
    QHash<QModelIndex, QList<int>> openedBelow;
    for (auto it = runsByParent.begin(); it != runsByParent.end(); ++it) {
        it.value() = mergedRowRuns(it.value());
        for (QModelIndex folder = it.key(); folder.isValid(); folder = folder.parent()) {
            QList<int> &rows = openedBelow[folder.parent()];
            if (rows.contains(folder.row()))
                break;
            rows.append(folder.row());
        }
    }
    for (QList<int> &rows : openedBelow)
        std::sort(rows.begin(), rows.end());

    QList<FileItem> items;
    const std::function<void(const QModelIndex &)> visit = [&](const QModelIndex &parent) {
        const RowRuns runs = runsByParent.value(parent);
        const QList<int> folders = openedBelow.value(parent);
        qsizetype next = 0;
        const auto visitFoldersBefore = [&](int row) {
            for (; next < folders.size() && folders[next] < row; ++next)
                visit(m_model->index(folders[next], 0, parent));
        };
        for (const auto &[first, last] : runs) {
            visitFoldersBefore(first);
            for (int row = first; row <= last; ++row) {
                if (const FileItem *item = m_model->itemAt(row, parent))
                    items.append(*item);
                if (next < folders.size() && folders[next] == row)
                    visit(m_model->index(folders[next++], 0, parent));
            }
        }
        visitFoldersBefore(std::numeric_limits<int>::max());
    };
    if (runsByParent.size() == 1 && !runsByParent.begin().key().isValid())
        items.reserve(std::accumulate(
            runsByParent.begin()->begin(), runsByParent.begin()->end(), qsizetype(0),
            [](qsizetype sum, const auto &run) { return sum + run.second - run.first + 1; }));
    visit(QModelIndex());
    return items;
}

void ListViewController::selectItems(const QSet<QUrl> &urls)
{
    QItemSelectionModel *selectionModel = m_outlineView->selectionModel();
    m_awaitedSelection.clear();
    if (urls.isEmpty() && !selectionModel->hasSelection())
        return;
    QHash<QModelIndex, QList<int>> rowsByParent;
    for (const QUrl &url : urls) {
        const FileNode *node = m_model->nodeForUrl(url);
        if (node == nullptr) {
            // Not listed yet in a folder open here: selected when it comes.
            const FileNode *folder = m_model->nodeForUrl(
                url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
            if (folder != nullptr && (folder->children || folder->isLoadingChildren)
                && m_outlineView->isExpanded(m_model->indexForNode(folder)))
                m_awaitedSelection.insert(url);
            continue;
        }
        const QModelIndex index = m_model->indexForNode(node);
        // A node inside a closed folder has no row.
        bool shown = true;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
            if (!m_outlineView->isExpanded(up)) {
                shown = false;
                break;
            }
        }
        if (shown)
            rowsByParent[index.parent()].append(index.row());
    }
    // One range per run of neighbouring rows: a range per row makes every later
    // question to the selection model cost as much as the selection is long.
    QItemSelection selection;
    QModelIndex lowest;
    QList<int> lowestPath;
    for (auto it = rowsByParent.begin(); it != rowsByParent.end(); ++it) {
        RowRuns runs;
        runs.reserve(it.value().size());
        for (const int row : std::as_const(it.value()))
            runs.append({row, row});
        runs = mergedRowRuns(std::move(runs));
        for (const auto &[first, last] : std::as_const(runs))
            selection.append(
                QItemSelectionRange(m_model->index(first, 0, it.key()),
                                    m_model->index(last, listColumnCount - 1, it.key())));
        const QModelIndex last = m_model->index(runs.last().second, 0, it.key());
        const QList<int> path = rowPath(last);
        if (!lowest.isValid() || lowestPath < path) {
            lowest = last;
            lowestPath = path;
        }
    }
    selectionModel->select(selection,
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (lowest.isValid()) {
        selectionModel->setCurrentIndex(lowest, QItemSelectionModel::NoUpdate);
        m_outlineView->scrollTo(lowest);
    }
}

void ListViewController::selectAllItems()
{
    // One range for the top level and one for each opened folder: the view's own
    // select-all builds its range row by row over every shown row, which for 100,000
    // rows keeps the window waiting.
    QItemSelection selection;
    const auto addChildren = [&](const QModelIndex &parent) {
        const int rows = m_model->rowCount(parent);
        if (rows > 0)
            selection.append(
                QItemSelectionRange(m_model->index(0, 0, parent),
                                    m_model->index(rows - 1, listColumnCount - 1, parent)));
    };
    addChildren(QModelIndex());
    for (const FileNode *node : m_model->nodesWithChildren()) {
        bool shown = true;
        for (QModelIndex up = m_model->indexForNode(node); up.isValid(); up = up.parent()) {
            if (!m_outlineView->isExpanded(up)) {
                shown = false;
                break;
            }
        }
        if (shown)
            addChildren(m_model->indexForNode(node));
    }
    m_outlineView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                           | QItemSelectionModel::Rows);
}

void ListViewController::beginRename(const QUrl &url)
{
    const FileNode *node = m_model->nodeForUrl(url);
    if (node == nullptr)
        return;
    const QModelIndex index = m_model->indexForNode(node);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (!m_outlineView->isExpanded(up))
            return;
    }
    m_outlineView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect
                                                       | QItemSelectionModel::Rows);
    m_outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_outlineView->scrollTo(index);
    // The editor takes focus only when its view has it: whatever command started the
    // rename (a menu, a toolbar button) must leave the keyboard in this view.
    if (isVisible())
        m_outlineView->setFocus(Qt::OtherFocusReason);
    m_outlineView->edit(index);
    // The view selects all of a line editor's text once it is open; only the
    // base name should be, so typing keeps the extension.
    if (auto *editor = qobject_cast<QLineEdit *>(m_outlineView->indexWidget(index))) {
        editor->setSelection(0, baseNameLength(node->item.displayName()));
        if (isVisible())
            editor->setFocus(Qt::OtherFocusReason);
    }
}

void ListViewController::setIconSize(double size)
{
    m_iconSize = size;
    m_delegate->setIconSize(size);
    m_outlineView->setIconSize(QSize(int(size), int(size)));
    // Uniform row heights are measured once; a reset makes the outline measure again.
    m_outlineView->doItemsLayout();
    m_outlineView->viewport()->update();
}

void ListViewController::refreshFolderSizes()
{
    const int section = int(ListColumn::Size);
    if (m_outlineView->header()->isSectionHidden(section))
        return;
    m_outlineView->viewport()->update();
}

void ListViewController::setShowsLocation(bool show, const std::optional<QUrl> &locationRoot)
{
    m_showsLocation = show;
    m_locationRoot = locationRoot;
    m_model->setLocationRoot(locationRoot);
    updateLocationColumn();
}

bool ListViewController::changeFolderChildren(const QUrl &folder,
                                              const QList<FileItem> &children,
                                              const RowChanges &changes)
{
    // Rows that stay keep their selection as they are. A row that moves (a file written
    // anew, in date order) goes and comes: it is selected again where it comes, and
    // stays current when it was.
    QItemSelectionModel &selection = *m_outlineView->selectionModel();
    QSet<QUrl> moving;
    std::optional<QUrl> currentMoving;
    if (const FileNode *node = m_model->nodeForUrl(folder);
        node != nullptr && node->children && !changes.inserted.isEmpty()) {
        const QModelIndex parent = m_model->indexForNode(node);
        const QModelIndex current = selection.currentIndex();
        for (const RowRun &run : changes.removed) {
            for (qsizetype row = run.first;
                 row < run.first + run.count && size_t(row) < node->children->size(); ++row) {
                const bool isCurrent = current.isValid() && current.parent() == parent
                                       && current.row() == row;
                if (!isCurrent && !selection.isRowSelected(int(row), parent))
                    continue;
                const QUrl url = (*node->children)[size_t(row)]->item.url();
                if (selection.isRowSelected(int(row), parent))
                    moving.insert(url);
                if (isCurrent)
                    currentMoving = url;
            }
        }
    }
    if (!m_model->changeFolderChildren(folder, children, changes))
        return false;
    if (!moving.isEmpty() || currentMoving) {
        for (const InsertedRows &run : changes.inserted) {
            for (const FileItem &item : run.items) {
                const QUrl url = item.url();
                if (!moving.contains(url) && url != currentMoving)
                    continue;
                const QModelIndex index = m_model->indexForNode(m_model->nodeForUrl(url));
                if (moving.contains(url))
                    selection.select(index, QItemSelectionModel::Select
                                                | QItemSelectionModel::Rows);
                if (url == currentMoving)
                    selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            }
        }
    }
    childrenArrived();
    return true;
}

void ListViewController::childrenArrived()
{
    // Items asked to be selected before their folder listed them (a rename's new
    // name, selected as soon as the rename is done) are selected once they come.
    if (!m_awaitedSelection.isEmpty()) {
        const bool arrived = std::any_of(
            m_awaitedSelection.cbegin(), m_awaitedSelection.cend(),
            [this](const QUrl &url) { return m_model->nodeForUrl(url) != nullptr; });
        if (arrived) {
            QSet<QUrl> selection = m_awaitedSelection;
            for (const QList<FileItem> selectedNow = selectedItems();
                 const FileItem &item : selectedNow)
                selection.insert(item.url());
            selectItems(selection);
        }
    }
    if (m_foldersToReopen.isEmpty())
        return;
    reopenFolders();
    // Items selected inside folders that were read again come back with them.
    QSet<QUrl> selection = m_selectionToRestore;
    for (const QList<FileItem> selectedNow = selectedItems(); const FileItem &item : selectedNow)
        selection.insert(item.url());
    selectItems(selection);
    if (m_foldersToReopen.isEmpty())
        m_selectionToRestore.clear();
}

void ListViewController::showFolderChildren(const QUrl &folder, const QList<FileItem> &children)
{
    m_model->setFolderChildren(folder, children);
    childrenArrived();
}

QWidget *ListViewController::focusView() const { return m_outlineView; }

void ListViewController::openSelection()
{
    if (m_host == nullptr)
        return;
    const QList<FileItem> items = selectedItems();
    if (!items.isEmpty())
        m_host->openItems(items);
}

void ListViewController::setThumbnailLookup(ThumbnailSource lookup)
{
    m_delegate->setThumbnailSource(std::move(lookup));
}

void ListViewController::thumbnailArrived(const QUrl &url)
{
    const FileNode *node = m_model->nodeForUrl(url);
    if (node == nullptr)
        return;
    m_outlineView->update(m_model->indexForNode(node, int(ListColumn::Name)));
}

void ListViewController::syncSortIndicator()
{
    if (m_host == nullptr)
        return;
    const FileSortOrder order = m_host->sortOrder();
    const int section = int(listColumnForSortKey(order.key));
    const Qt::SortOrder direction = order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    QHeaderView *header = m_outlineView->header();
    if (header->sortIndicatorSection() == section && header->sortIndicatorOrder() == direction)
        return;
    header->setSortIndicator(section, direction);
}

void ListViewController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (section < 0 || section >= listColumnCount || m_host == nullptr)
        return;
    const std::optional<SortKey> key = listColumns()[size_t(section)].sortKey;
    if (!key) {
        // The location column cannot be sorted by: put the indicator back.
        QTimer::singleShot(0, this, &ListViewController::syncSortIndicator);
        return;
    }
    const bool ascending = order == Qt::AscendingOrder;
    const FileSortOrder current = m_host->sortOrder();
    if (current.key == *key && current.ascending == ascending)
        return;
    m_host->setSort(*key, ascending);
}

void ListViewController::updateLocationColumn()
{
    QHeaderView *header = m_outlineView->header();
    const int section = int(ListColumn::Location);
    if (m_showsLocation && header->visualIndex(section) != 1)
        header->moveSection(header->visualIndex(section), 1);
    if (header->isSectionHidden(section) == !m_showsLocation)
        return;
    header->setSectionHidden(section, !m_showsLocation);
    fitColumns();
}

void ListViewController::showHeaderMenu(const QPoint &pos)
{
    QHeaderView *header = m_outlineView->header();
    auto *menu = new QMenu(this);
    // Shown, not waited for: each row acts through its own action.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        const ListColumnInfo &info = listColumns()[size_t(section)];
        if (info.column == ListColumn::Name)
            continue; // the name column can never be hidden
        QAction *action = menu->addAction(FileTreeModel::tr(info.title));
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(section));
        connect(action, &QAction::triggered, this, [this, section](bool checked) {
            m_outlineView->header()->setSectionHidden(section, !checked);
            saveColumnLayout();
            fitColumns();
        });
    }
    menu->popup(header->mapToGlobal(pos));
}

void ListViewController::saveColumnLayout()
{
    if (m_isRestoringLayout || m_settings == nullptr)
        return;
    m_settings->setValue(columnLayoutKey, m_outlineView->header()->saveState());
}

void ListViewController::restoreColumnLayout()
{
    if (m_settings == nullptr)
        return;
    const std::optional<QByteArray> state = m_settings->dataValue(columnLayoutKey);
    if (!state || state->isEmpty())
        return;
    m_isRestoringLayout = true;
    m_outlineView->header()->restoreState(*state);
    m_isRestoringLayout = false;
}

} // namespace Vorel
