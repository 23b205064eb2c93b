#pragma once

#include "views/DropVolumes.h"
#include "views/OutlineLayout.h"
#include "views/TypeSelect.h"

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <vector>

class QHeaderView;
class QStyleOptionViewItem;

namespace Vorel {

class ListViewController;

// The list view's outline: rows of one height under a header of columns, folders
// opened in place. The shared file-view keys come first (Tab included, which Qt
// would otherwise spend on focus traversal), then type-select by name; the pane is
// activated when it takes focus, and the window's context menu is shown for the
// clicked or selected items.
//
// Where the rows are is `OutlineLayout`'s arithmetic; this class draws them and answers
// the mouse, the keys and drops.
class FileOutlineView final : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit FileOutlineView(ListViewController &controller, QWidget *parent = nullptr);
    ~FileOutlineView() override;

    // A name editor is open on a row.
    bool isEditing() const { return state() == EditingState; }
    TypeSelectBuffer &typeSelectBuffer() { return m_typeSelect; }

    QHeaderView *header() const { return m_header; }
    void setIndentation(int indentation);
    int indentation() const { return m_rows.indentation(); }
    // The height every row has, from the delegate.
    int rowHeight() const { return m_rows.rowHeight(); }

    bool isExpanded(const QModelIndex &index) const;
    void setExpanded(const QModelIndex &index, bool expanded);
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);

    // The rows as shown: the top-level items with every open folder's items below
    // it. Indexes are of the first column.
    int shownRowCount() const;
    QModelIndex indexAtShownRow(int row) const;
    // -1 when the item is inside a closed folder or not in this view's model.
    int shownRowOf(const QModelIndex &index) const;
    QModelIndex indexBelow(const QModelIndex &index) const;
    QModelIndex indexAbove(const QModelIndex &index) const;

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;
    void selectAll() override;

Q_SIGNALS:
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    int sizeHintForColumn(int column) const override;

    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    Qt::DropAction proposedDropAction(QDropEvent *event);
    void selectCurrentRowIfNothingSelected();
    bool typeSelect(const QKeyEvent *event);

    // The open folders change with every change of the model's rows; what they mean
    // for the rows is worked out again when next asked.
    void forgetLayout();
    void rowsChangedForScreenReader();
    // The layout of this view's model and root.
    const OutlineLayout &rows() const;
    int treeColumn() const;
    // The row at a height in the viewport; -1 above the first and below the last.
    int shownRowAtY(int y) const;
    QRect rowRect(int row) const;
    void updateRow(const QModelIndex &index);
    // The disclosure triangle's square in the row of `index`.
    QRect branchRect(const QModelIndex &index) const;
    bool isExpandable(const QModelIndex &index) const;
    // Toggles the folder whose triangle is at `pos`; false when none is there.
    bool toggleAt(const QPoint &pos);
    void updateScrollRanges();
    void paintRow(QPainter &painter,
                  const QStyleOptionViewItem &base,
                  const QModelIndex &index,
                  int row,
                  const QRect &exposed);
    void paintBranches(QPainter &painter,
                       const QStyleOptionViewItem &option,
                       const QRect &cell,
                       const QModelIndex &index);
    void paintDropIndicator(QPainter &painter);

    ListViewController &m_controller;
    QHeaderView *m_header;
    DropVolumes m_volumes;
    TypeSelectBuffer m_typeSelect;
    // Laid out again for the view's model and root whenever asked.
    mutable OutlineLayout m_rows;
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_dropIndex;
    bool m_pressedOnBranch = false;
    std::vector<QMetaObject::Connection> m_modelConnections;
};

} // namespace Vorel
