#pragma once

#include "model/FileItem.h"
#include "views/DropVolumes.h"
#include "views/TypeSelect.h"

#include <QItemSelection>
#include <QListView>
#include <QPointer>

class QKeyEvent;
class QMenu;

namespace Vorel {

class FileContentHost;
class FileItemListModel;

// What the icon view and the gallery answer their collection view.
class FileCollectionController
{
public:
    virtual FileContentHost *host() const = 0;
    virtual void openSelectedItems() = 0;
    // The menu for a secondary click at `pos` (viewport coordinates), or none.
    virtual QMenu *contextMenuAtPoint(const QPoint &pos) = 0;
    // Selects the first item whose name begins with `prefix`.
    virtual void typeSelect(const QString &prefix) = 0;
    // The folder a drop at `pos` goes into; empty where nothing may be dropped.
    virtual QUrl dropTargetAt(const QPoint &pos) const = 0;
    // A double click on an item: the selection opens, unless the view says otherwise.
    virtual void openOnDoubleClick() { openSelectedItems(); }
    // A key after the shared file-view keys and before type-select; true when taken.
    virtual bool handleViewKey(const QKeyEvent *event)
    {
        Q_UNUSED(event);
        return false;
    }

protected:
    ~FileCollectionController() = default;
};

// The list view of the icon grid and the gallery strip, and the base of each column's
// list in the column view (ColumnListView): the shared file-view keys first, then
// type-select, double click on an item opens, the context menu at the point, focus makes
// the pane active, and file URLs dropped onto a folder cell or the background go to the
// controller's target.
class FileCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit FileCollectionView(FileCollectionController &controller, QWidget *parent = nullptr);

    // Room between the cells and the view's edges.
    void setEdgeInsets(int left, int top, int right, int bottom)
    {
        setViewportMargins(left, top, right, bottom);
    }
    FileItemListModel *fileModel() const;
    TypeSelectBuffer &typeSelectBuffer() { return m_typeSelect; }
    // An in-place name editor is open.
    bool isEditing() const { return state() == EditingState; }
    // The row a drag hovers as its target, -1 when none: drawn highlighted.
    int dropTargetRow() const { return m_dropRow; }
    // The view has the keyboard in the active window: selections draw emphasised.
    bool isEmphasised() const;

    // Type-select is the view's own (one-second pause, names folded); the stock
    // search would select by its own rules as well.
    void keyboardSearch(const QString &) override {}

    // The stock answer measures every selected cell when the cells wrap: seconds for
    // a million. A selection of more rows than a screen holds repaints the viewport.
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setDropRow(int row);

    FileCollectionController &m_controller;
    TypeSelectBuffer m_typeSelect;
    DropVolumes m_volumes;
    int m_dropRow = -1;
};

// The selected rows of a flat view, ascending, read from its ranges: a selection
// of 100,000 rows is a few ranges, where the indexes would be 100,000 objects.
QList<int> selectedRows(const QItemSelectionModel &selection);
// The selected rows of a flat view as runs [first, last], ascending and apart.
QList<std::pair<int, int>> selectedRuns(const QItemSelectionModel &selection);
// Runs of rows [first, last] in any order as runs ascending and apart: runs that touch
// or overlap are joined.
QList<std::pair<int, int>> mergedRowRuns(QList<std::pair<int, int>> runs);
// `rows` (any order, repeats allowed) as one range per run of neighbours.
QItemSelection selectionOfRows(const QAbstractItemModel &model, QList<int> rows);
// The items at `rows`, skipping rows outside the list.
QList<FileItem> itemsAtRows(const QList<FileItem> &items, const QList<int> &rows);
// The selected ones of `items`, the rows of a flat view. Every row selected gives `items`
// itself, shared, without listing a million rows first: menus ask this many times over.
QList<FileItem> selectedItemsIn(const QItemSelectionModel &selection, const QList<FileItem> &items);
// Whether the selection of a flat view covers all its `rowCount` rows (and there are some),
// read from its ranges.
bool selectsAllRowsIn(const QItemSelectionModel &selection, qsizetype rowCount);

// Shows `menu` at `globalPos` and lets it delete itself; an empty one is dropped.
void popUpFileMenu(QMenu *menu, const QPoint &globalPos);

} // namespace Vorel
