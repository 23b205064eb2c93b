#include "views/FileCollectionView.h"

#include "views/DropRules.h"
#include "views/FileContentHost.h"
#include "views/FileItemListModel.h"
#include "views/FileViewKeys.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <limits>

namespace Vorel {

FileCollectionView::FileCollectionView(FileCollectionController &controller, QWidget *parent)
    : QListView(parent)
    , m_controller(controller)
    , m_volumes(this)
{
    setAccessibleName(tr("Files"));
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setMovement(Static);
    setUniformItemSizes(true);
    // Laid out in slices between events, so a folder of 100,000 items shows at once.
    setLayoutMode(Batched);
    setBatchSize(2000);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
}

FileItemListModel *FileCollectionView::fileModel() const
{
    return qobject_cast<FileItemListModel *>(model());
}

bool FileCollectionView::isEmphasised() const { return hasFocus() && isActiveWindow(); }

bool FileCollectionView::event(QEvent *event)
{
    // Tab goes to the other pane before Qt spends it on focus traversal; with one pane
    // it does traverse.
    if (event->type() == QEvent::KeyPress && state() != EditingState) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && handleFileViewKey(key, m_controller.host(), {}))
            return true;
    }
    return QListView::event(event);
}

void FileCollectionView::keyPressEvent(QKeyEvent *event)
{
    // A key the name editor let through is the editor's: Return renames, never opens.
    if (isFromChildEditor(*this)) {
        event->ignore();
        return;
    }
    if (state() == EditingState) {
        QListView::keyPressEvent(event);
        return;
    }
    const auto typeSelect = [this](const QString &character) {
        const QString prefix = m_typeSelect.append(character);
        if (!prefix.isEmpty())
            m_controller.typeSelect(prefix);
    };
    // A Space within type-select's pause is part of the name being typed.
    if (event->key() == Qt::Key_Space && m_typeSelect.isTyping()) {
        if (const std::optional<QString> character = TypeSelectBuffer::typedCharacter(event)) {
            typeSelect(*character);
            return;
        }
    }
    if (handleFileViewKey(event, m_controller.host(), [this] { m_controller.openSelectedItems(); }))
        return;
    if (m_controller.handleViewKey(event))
        return;
    if (const std::optional<QString> character = TypeSelectBuffer::typedCharacter(event)) {
        typeSelect(*character);
        return;
    }
    // A hyphen or an underscore is not taken, yet it was typed as part of a name: the
    // keys after it would spell another one.
    if (TypeSelectBuffer::typedCharacter(event, TypeSelectBuffer::Characters::Printable))
        m_typeSelect.refuse();
    QListView::keyPressEvent(event);
}

void FileCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        m_controller.openOnDoubleClick();
}

void FileCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->pos()
                           : visualRect(currentIndex()).center();
    popUpFileMenu(m_controller.contextMenuAtPoint(pos), viewport()->mapToGlobal(pos));
}

void FileCollectionView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // An editor that closes while an alert has the keyboard (its commit raised the alert)
    // does not have focus, so the stock handling leaves the window's keyboard with
    // nothing, and the window hands it to the first widget of its tab chain (the
    // toolbar) when the alert goes. The keyboard stays in this view instead.
    const bool keyboardWasThere = editor && editor->window()->focusWidget() == editor;
    QListView::closeEditor(editor, hint);
    if (keyboardWasThere && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void FileCollectionView::focusInEvent(QFocusEvent *event)
{
    if (FileContentHost *host = m_controller.host())
        host->activatePane();
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    // Focus makes the first item the cursor item without selecting it, so the first Down
    // went to the second item. With nothing chosen yet there is no cursor item: the first
    // moving key starts at the top and selects what it lands on.
    if (!hadCurrent && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    viewport()->update(); // the selection turns emphasised
}

void FileCollectionView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void FileCollectionView::setDropRow(int row)
{
    if (row == m_dropRow)
        return;
    const int old = m_dropRow;
    m_dropRow = row;
    if (old >= 0)
        update(model()->index(old, 0));
    if (row >= 0)
        update(model()->index(row, 0));
}

void FileCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    m_volumes.clear();
    if (readFileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QUrl target = m_controller.dropTargetAt(pos);
    const Qt::DropAction action = m_volumes.proposedAction(event, target);
    // Scrolling near the edges is the stock view's.
    QAbstractItemView::dragMoveEvent(event);
    if (action == Qt::IgnoreAction) {
        setDropRow(-1);
        event->ignore();
        return;
    }
    // A cell is highlighted only when the drop goes into it, not into the pane's folder.
    const QModelIndex index = indexAt(pos);
    setDropRow(index.isValid() && index.data(FileItemListModel::UrlRole).toUrl() == target
                   ? index.row()
                   : -1);
    event->setDropAction(action);
    event->accept();
}

void FileCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropRow(-1);
    QListView::dragLeaveEvent(event);
}

void FileCollectionView::dropEvent(QDropEvent *event)
{
    setDropRow(-1);
    const QUrl target = m_controller.dropTargetAt(event->position().toPoint());
    const Qt::DropAction action = m_volumes.proposedAction(event, target);
    FileContentHost *host = m_controller.host();
    if (action == Qt::IgnoreAction || host == nullptr) {
        event->ignore();
        return;
    }
    const bool taken =
        host->acceptDroppedURLs(readFileUrls(event->mimeData()), target, action == Qt::CopyAction);
    if (!taken) {
        event->ignore();
        return;
    }
    // The transfer removes the sources itself: the dragging view must not remove rows.
    event->setDropAction(action == Qt::MoveAction ? Qt::TargetMoveAction : action);
    event->accept();
}

QRegion FileCollectionView::visualRegionForSelection(const QItemSelection &selection) const
{
    // More than any viewport shows; below it the stock answer is exact and cheap.
    constexpr qsizetype LargeSelection = 4096;
    qsizetype rows = 0;
    for (const QItemSelectionRange &range : selection) {
        rows += range.height();
        if (rows > LargeSelection)
            return QRegion(viewport()->rect());
    }
    return QListView::visualRegionForSelection(selection);
}

QList<std::pair<int, int>> selectedRuns(const QItemSelectionModel &selection)
{
    QList<std::pair<int, int>> runs;
    for (const QItemSelectionRange &range : selection.selection()) {
        if (range.isValid() && !range.parent().isValid())
            runs.append({range.top(), range.bottom()});
    }
    return mergedRowRuns(std::move(runs));
}

QList<std::pair<int, int>> mergedRowRuns(QList<std::pair<int, int>> runs)
{
    std::sort(runs.begin(), runs.end());
    QList<std::pair<int, int>> merged;
    for (const auto &run : std::as_const(runs)) {
        if (!merged.isEmpty() && run.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, run.second);
        else
            merged.append(run);
    }
    return merged;
}

QList<int> selectedRows(const QItemSelectionModel &selection)
{
    QList<std::pair<int, int>> runs;
    for (const QItemSelectionRange &range : selection.selection()) {
        if (range.isValid() && !range.parent().isValid())
            runs.append({range.top(), range.bottom()});
    }
    std::sort(runs.begin(), runs.end());
    QList<int> rows;
    int next = std::numeric_limits<int>::min();
    for (const auto &[first, last] : std::as_const(runs)) {
        for (int row = std::max(first, next); row <= last; ++row)
            rows.append(row);
        next = std::max(next, last + 1);
    }
    return rows;
}

bool selectsAllRowsIn(const QItemSelectionModel &selection, qsizetype rowCount)
{
    // Ranges that together cover every row, in any order: rows are counted, not listed.
    QList<std::pair<int, int>> runs;
    for (const QItemSelectionRange &range : selection.selection()) {
        if (range.isValid() && !range.parent().isValid())
            runs.append({range.top(), range.bottom()});
    }
    std::sort(runs.begin(), runs.end());
    int next = 0;
    for (const auto &[first, last] : std::as_const(runs)) {
        if (first > next)
            break;
        next = std::max(next, last + 1);
    }
    return rowCount > 0 && next >= rowCount;
}

QList<FileItem> selectedItemsIn(const QItemSelectionModel &selection, const QList<FileItem> &items)
{
    if (selectsAllRowsIn(selection, items.size()))
        return items;
    return itemsAtRows(items, selectedRows(selection));
}

QItemSelection selectionOfRows(const QAbstractItemModel &model, QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (qsizetype at = 0; at < rows.size();) {
        qsizetype end = at;
        while (end + 1 < rows.size() && rows[end + 1] <= rows[end] + 1)
            ++end;
        selection.append(QItemSelectionRange(model.index(rows[at], 0), model.index(rows[end], 0)));
        at = end + 1;
    }
    return selection;
}

QList<FileItem> itemsAtRows(const QList<FileItem> &items, const QList<int> &rows)
{
    if (rows.size() == items.size() && !rows.isEmpty() && rows.first() == 0
        && rows.last() == int(items.size()) - 1)
        return items; // everything: shared, not copied item by item
    QList<FileItem> picked;
    picked.reserve(rows.size());
    for (const int row : rows) {
        if (row >= 0 && row < int(items.size()))
            picked.append(items[row]);
    }
    return picked;
}

void popUpFileMenu(QMenu *menu, const QPoint &globalPos)
{
    if (menu == nullptr)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->popup(globalPos);
}

} // namespace Vorel
