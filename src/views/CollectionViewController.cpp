/*
 * Keeps a list's selection, current item and scroll position in step with its model, and passes
 * opens, menus and renames to the host. Selections set here and model changes made in place run
 * with m_isSelecting raised, so a view's selection handlers can tell them from the user's own. An
 * in-place change that returns false has not put the new items on show; replaceItems is the
 * wholesale path, carrying the selection over by URL.
 */
#include "views/CollectionViewController.h"

#include "views/FileCollectionView.h"
#include "views/FileContentHost.h"
#include "views/FileItemListModel.h"
#include "views/TypeSelect.h"

#include <QPointer>
#include <QScrollBar>
#include <algorithm>

namespace Vorel {

CollectionViewController::CollectionViewController(QWidget *parent)
    : QWidget(parent)
{
}

// Rows may come in any order: for 7, 3, 5 row 3 becomes current. An empty list clears the
// selection but leaves the current item and the scroll position alone. The flag is already down
// when the current item changes, so handlers of that change see isSelecting() as false.
void CollectionViewController::selectRows(FileCollectionView &list,
                                          const QList<int> &rows,
                                          QAbstractItemView::ScrollHint hint)
{
    m_isSelecting = true;
    list.selectionModel()->select(selectionOfRows(*list.model(), rows),
                                  QItemSelectionModel::ClearAndSelect);
    m_isSelecting = false;
    if (!rows.isEmpty()) {
        const int lowest = *std::min_element(rows.cbegin(), rows.cend());
        const QModelIndex index = list.model()->index(lowest, 0);
        // NoUpdate moves the current item without touching the selection just made.
        list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        list.scrollTo(index, hint);
    }
}

void CollectionViewController::selectAllRows(FileCollectionView &list)
{
    const int rows = list.model()->rowCount();
    m_isSelecting = true;
    list.selectionModel()->select(
        QItemSelection(list.model()->index(0, 0), list.model()->index(rows - 1, 0)),
        QItemSelectionModel::ClearAndSelect);
    m_isSelecting = false;
}

// The rows come in the set's iteration order, which is unspecified, so callers must not take them
// as sorted.
QList<int> CollectionViewController::rowsFor(const FileItemListModel &model, const QSet<QUrl> &urls)
{
    QList<int> rows;
    rows.reserve(urls.size());
    for (const QUrl &url : urls) {
        const int row = model.rowForUrl(url);
        if (row >= 0)
            rows.append(row);
    }
    return rows;
}

QList<FileItem> CollectionViewController::selectedItemsOf(const FileCollectionView &list,
                                                          const FileItemListModel &model)
{
    return selectedItemsIn(*list.selectionModel(), model.items());
}

void CollectionViewController::replaceItems(FileCollectionView &list,
                                            FileItemListModel &model,
                                            const QList<FileItem> &items)
{
    // URLs are noted before setItems, because afterwards the same row number may belong to another
    // item.
    QSet<QUrl> selection;
    for (const int row : selectedRows(*list.selectionModel()))
        selection.insert(model.items()[row].url());
    model.setItems(items);
    selectItems(selection);
}

bool CollectionViewController::reorderModelItems(FileCollectionView &list,
                                                 FileItemListModel &model,
                                                 const QList<FileItem> &items,
                                                 const std::vector<int> &placeOf)
{
    // An open name editor would be given the name of the row's new item: the list is
    // shown anew instead, as a reload would.
    if (list.isEditing())
        return false;
    QItemSelectionModel &selection = *list.selectionModel();
    // The selected runs are read before the move, since the callback below clears the selection.
    const QList<std::pair<int, int>> runs = selectedRuns(selection);
    const QModelIndex current = selection.currentIndex();
    const bool currentInSight =
        current.isValid() && list.viewport()->rect().intersects(list.visualRect(current));
    m_isSelecting = true;
    // The selection's ranges would not survive their rows' move: they are set anew.
    const bool moved =
        model.takeReordered(items, placeOf, [&selection] { selection.clearSelection(); });
    if (moved) {
        QItemSelection kept;
        for (const auto &[first, last] : movedRuns(runs, placeOf))
            kept.append(QItemSelectionRange(model.index(first, 0), model.index(last, 0)));
        selection.select(kept, QItemSelectionModel::ClearAndSelect);
    }
    m_isSelecting = false;
    // The current index is asked for again: the plain index taken before the move still carries
    // the old row.
    if (moved && currentInSight)
        list.scrollTo(selection.currentIndex(), QAbstractItemView::EnsureVisible);
    return moved;
}

namespace {

// Both ends of a run count, so runs 2 to 4 and 7 to 7 give 3 + 1 = 4.
qsizetype selectedCount(const QItemSelectionModel &selection)
{
    qsizetype count = 0;
    for (const auto &[first, last] : selectedRuns(selection))
        count += last - first + 1;
    return count;
}

// The first item at the top of the view's viewport (at its left in a strip), if any:
// looked for along two lines through the first row of cells in sight.
QModelIndex itemAtTop(const FileCollectionView &list)
{
    const QRect area = list.viewport()->rect();
    const bool isAcross = list.flow() == QListView::LeftToRight;
    const QSize cell = list.gridSize().isValid() ? list.gridSize() : QSize(32, 32);
    const int length = isAcross ? area.width() : area.height();
    // The first line lies 2 pixels in from the edge; the second, half a cell deep, finds items
    // that leave the edge blank. With cells 100 high in a left-to-right flow, the lines are at y =
    // 2 and y = 50.
    for (const int depth : {2, (isAcross ? cell.height() : cell.width()) / 2}) {
        for (int along = 2; along < length; along += 4) {
            const QPoint point = isAcross ? QPoint(along, depth) : QPoint(depth, along);
            if (const QModelIndex index = list.indexAt(point); index.isValid())
                return index;
        }
    }
    return {};
}

} // namespace

bool CollectionViewController::changeModelItems(FileCollectionView &list,
                                                FileItemListModel &model,
                                                const QList<FileItem> &items,
                                                const RowChanges &changes,
                                                bool &selectionLost)
{
    // Reset first, so that a reorder or a refused change reports no loss.
    selectionLost = false;
    if (changes.isReorder())
        return reorderModelItems(list, model, items, changes.placeOf);
    QItemSelectionModel &selection = *list.selectionModel();
    const qsizetype selectedBefore = selectedCount(selection);
    // The persistent index follows its item through insertions and removals, while topRow keeps
    // the old number for comparison. If the item itself is removed, the index turns invalid and no
    // scrolling is done.
    const QPersistentModelIndex top = itemAtTop(list);
    const int topRow = top.row();
    const QPoint topPlace = top.isValid() ? list.visualRect(top).topLeft() : QPoint();
    // Selected rows that go leave the selection; the view's handlers hear of it after
    // the steps, not between them.
    m_isSelecting = true;
    const bool changed = model.takeChanges(items, changes);
    m_isSelecting = false;
    if (!changed)
        return false;
    // With five rows selected before and two of them removed, 3 < 5 reports the loss.
    selectionLost = selectedCount(selection) < selectedBefore;
    // Rows that came or went above the item at the top would move what is in sight:
    // the view scrolls with them.
    if (top.isValid() && top.row() != topRow) {
        // The layout must run now, or visualRect would not yet give the item's new place.
        list.doItemsLayout();
        // An item at y = 10 with two 24-pixel rows inserted above it is now at 58; adding the
        // difference of 48 to the scroll bar brings it back to 10.
        const QPoint moved = list.visualRect(top).topLeft() - topPlace;
        if (list.flow() == QListView::LeftToRight && !list.isWrapping()) {
            if (list.horizontalScrollMode() == QAbstractItemView::ScrollPerPixel)
                list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->value()
                                                     + moved.x());
            else
                list.scrollTo(top, QAbstractItemView::PositionAtTop);
        } else if (list.verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + moved.y());
        } else {
            // Here the bar does not count in pixels, so the measured distance cannot be added to
            // it; the item is put at the top edge instead.
            list.scrollTo(top, QAbstractItemView::PositionAtTop);
        }
    }
    return true;
}

int CollectionViewController::typeSelectRow(const FileItemListModel &model, const QString &prefix)
{
    return typeSelectMatch(model.items(), prefix);
}

// An item that has left the model since its thumbnail was asked for has no row and is skipped.
void CollectionViewController::repaintItem(FileCollectionView &list,
                                           const FileItemListModel &model,
                                           const QUrl &url)
{
    const int row = model.rowForUrl(url);
    if (row >= 0)
        list.update(model.index(row, 0));
}

void CollectionViewController::openItems(const QList<FileItem> &items)
{
    if (!items.isEmpty() && m_host != nullptr)
        m_host->openItems(items);
}

// Gives null when no host is set, so callers must check before showing the menu.
QMenu *CollectionViewController::contextMenuFor(const QList<FileItem> &items)
{
    if (m_host == nullptr)
        return nullptr;
    return m_host->contextMenuForItems(items, this);
}

void CollectionViewController::promptRename(const FileItem &item)
{
    if (!m_renamePrompter || window() == nullptr || !window()->isVisible())
        return;
    // The answer may come after this view is gone or its host has been cleared, so both are
    // checked then. The name goes to the host set at that moment, with the item captured by value.
    QPointer<CollectionViewController> self(this);
    m_renamePrompter(item, window(), [self, item](const QString &name) {
        if (self != nullptr && self->m_host != nullptr)
            self->m_host->commitRename(item, name);
    });
}

} // namespace Vorel
