#include "views/FileOutlineView.h"

#include "model/TextFolding.h"
#include "views/FileContentHost.h"
#include "views/FileTreeModel.h"
#include "views/FileViewKeys.h"
#include "views/ListViewController.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>

namespace Vorel {

FileOutlineView::FileOutlineView(ListViewController &controller, QWidget *parent)
    : QTreeView(parent)
    , m_controller(controller)
    , m_volumes(this)
{
}

bool FileOutlineView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == 0
            && state() != EditingState) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (state() != EditingState) {
        // A Space within type-select's pause is part of the name being typed.
        if (event->key() == Qt::Key_Space && m_typeSelect.isTyping() && typeSelect(event))
            return;
        if (handleFileViewKey(event, m_controller.host(), [this] { m_controller.openSelection(); }))
            return;
        if (typeSelect(event))
            return;
    }
    const bool hadSelection = selectionModel()->hasSelection();
    QTreeView::keyPressEvent(event);
    // The view moves only its cursor when it cannot go further (Home on the first row,
    // Down on a folder of one item), so a cursor row shown without a selection would
    // stay unselected and Delete would act on nothing.
    static const QSet<int> movingKeys{Qt::Key_Home, Qt::Key_End,    Qt::Key_Up,
                                      Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!hadSelection && movingKeys.contains(event->key()) && modifiers == Qt::NoModifier)
        selectCurrentRowIfNothingSelected();
}

bool FileOutlineView::typeSelect(const QKeyEvent *event)
{
    // The stock search looks in the column of the current cell: after a click on a size,
    // "7" went to a file whose size begins with 7. Names are what is typed, in every
    // column, over the rows as shown (open folders' items included).
    const std::optional<QString> character = TypeSelectBuffer::typedCharacter(event);
    if (!character)
        return false;
    const QString folded = foldedForMatching(m_typeSelect.append(*character));
    FileTreeModel *tree = m_controller.model();
    if (!tree || folded.isEmpty())
        return true;
    for (QModelIndex row = tree->index(0, 0, rootIndex()); row.isValid(); row = indexBelow(row)) {
        const FileItem *item = tree->itemAt(row.row(), row.parent());
        if (!item || !typeSelectMatches(*item, folded))
            continue;
        const QModelIndex name = row.siblingAtColumn(0);
        selectionModel()->setCurrentIndex(name, QItemSelectionModel::ClearAndSelect
                                                    | QItemSelectionModel::Rows);
        scrollTo(name);
        break;
    }
    return true;
}

void FileOutlineView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // An editor that closes while an alert has the keyboard (its commit raised the alert)
    // does not have focus, so the stock handling leaves the window's keyboard with
    // nothing, and the window hands it to the first widget of its tab chain (the
    // toolbar) when the alert goes. The keyboard stays in this view instead.
    const bool keyboardWasThere = editor && editor->window()->focusWidget() == editor;
    QTreeView::closeEditor(editor, hint);
    if (keyboardWasThere && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void FileOutlineView::focusInEvent(QFocusEvent *event)
{
    if (FileContentHost *host = m_controller.host())
        host->activatePane();
    const bool hadCurrent = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    // Focus makes the first row the cursor row without selecting it, so the first Down
    // went to the second row. With nothing chosen yet there is no cursor row: the first
    // moving key starts at the top and selects what it lands on.
    if (!hadCurrent && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void FileOutlineView::selectCurrentRowIfNothingSelected()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || selectionModel()->hasSelection())
        return;
    selectionModel()->select(current,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FileOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        clearSelection();
    else if (!selectionModel()->isRowSelected(index.row(), index.parent()))
        selectionModel()->select(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FileContentHost *host = m_controller.host();
    if (host == nullptr)
        return;
    QMenu *menu = host->contextMenuForItems(m_controller.selectedItems(), this);
    if (menu == nullptr)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->popup(event->globalPos());
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    m_volumes.clear();
    QTreeView::dragEnterEvent(event);
}

Qt::DropAction FileOutlineView::proposedDropAction(QDropEvent *event)
{
    // Onto a folder row targets that folder; between rows, onto a file row or
    // onto the background targets the pane's folder.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onItem = index.isValid() && dropIndicatorPosition() == OnItem;
    const QUrl target = m_controller.model()->dropTarget(
        onItem ? -1 : 0, onItem ? index.sibling(index.row(), 0) : QModelIndex());
    return m_volumes.proposedAction(event, target);
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeView::dragMoveEvent(event);
    const Qt::DropAction action = proposedDropAction(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent *event)
{
    const Qt::DropAction action = proposedDropAction(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    QTreeView::dropEvent(event);
}

} // namespace Vorel
