/*
 * Presents the outline view to assistive technology as a tree that also answers as a table of
 * shown rows and columns. QAccessible gets the view's FileOutlineAccessible from the factory; that
 * object makes cells and headers on request, registers them with QAccessible and keeps their ids,
 * so a repeated request gives the same object. Cells and headers store positions only and go back
 * through the view and modelColumn for their content. Column numbers come in two kinds, the
 * position among shown columns and the model's own number, and must be converted where they meet.
 * A model change drops the kept cells and headers.
 */
#include "views/FileOutlineAccessible.h"

#include "views/FileOutlineView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace Vorel {

namespace {

// Gives null when the interface that answers for the view is of another class, so callers test the
// result.
FileOutlineAccessible *outlineOf(FileOutlineView *view)
{
    return dynamic_cast<FileOutlineAccessible *>(QAccessible::queryAccessibleInterface(view));
}

// What a header and a cell share: a leaf of the view, with no object of its own.
class OutlinePart : public QAccessibleInterface
{
public:
    explicit OutlinePart(FileOutlineView *view)
        : m_view(view)
    {
    }

    // With no QObject behind it, QAccessible can't track a part by object; this is why cellAt and
    // columnHeader register parts by id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

protected:
    // Turns null when the view is destroyed, so a part still held by a client can report itself
    // invalid.
    QPointer<FileOutlineView> m_view;
};

// The header of a shown column, as a reader names the column a cell is in. It is no
// child of the table: the cells' numbers stay the rows' and columns' own.
class OutlineColumnHeader final : public OutlinePart
{
public:
    OutlineColumnHeader(FileOutlineView *view, int column)
        : OutlinePart(view)
        , m_column(column)
    {
    }

    // Turns false when too few columns stay shown: position 2 has no column once only two are
    // left.
    bool isValid() const override { return m_view && logicalColumn() >= 0; }
    QString text(QAccessible::Text t) const override
    {
        const int column = logicalColumn();
        if (t != QAccessible::Name || column < 0 || m_view->model() == nullptr)
            return {};
        return m_view->model()->headerData(column, Qt::Horizontal).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const int column = logicalColumn();
        if (column < 0)
            return {};
        const QHeaderView *header = m_view->header();
        // sectionViewportPosition already takes horizontal scrolling into account, so the rect
        // only needs mapping from the header's viewport to the screen.
        const QRect rect(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                         header->height());
        return QRect(header->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = m_view && m_view->header()->isHidden();
        return state;
    }

private:
    // Converted at each call, so after sections are moved or hidden the header names the column
    // now at its position.
    int logicalColumn() const
    {
        FileOutlineAccessible *table = m_view ? outlineOf(m_view.data()) : nullptr;
        return table != nullptr ? table->modelColumn(m_column) : -1;
    }

    const int m_column;
};

// A cell of the view at a shown row and column; what it holds is looked up when
// asked, so rows that come and go leave it pointing at whatever is shown there.
class OutlineCell final : public OutlinePart, public QAccessibleTableCellInterface
{
public:
    OutlineCell(FileOutlineView *view, int row, int column)
        : OutlinePart(view)
        , m_row(row)
        , m_column(column)
    {
    }

    // The row is compared with the upper end only, since cellAt makes no cell for a negative row.
    bool isValid() const override
    {
        return m_view && m_row < m_view->shownRowCount() && outline() != nullptr
               && outline()->modelColumn(m_column) >= 0;
    }

    QString text(QAccessible::Text t) const override
    {
        const QModelIndex cell = index();
        if (!cell.isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            // The test is for a valid value, not a filled one: an empty accessible text from the
            // model still wins over the display text.
            return cell.data(Qt::AccessibleTextRole).isValid()
                       ? cell.data(Qt::AccessibleTextRole).toString()
                       : cell.data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            if (cell.data(Qt::AccessibleDescriptionRole).isValid())
                return cell.data(Qt::AccessibleDescriptionRole).toString();
            // The row's first cell, where a reader lands, tells the rest of the row.
            return m_column == 0 ? rowDescription(cell) : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const QModelIndex cell = index();
        if (!cell.isValid())
            return {};
        const QRect rect = m_view->visualRect(cell);
        return QRect(m_view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QModelIndex cell = index();
        if (!cell.isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.multiSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection
                                || m_view->selectionMode() == QAbstractItemView::MultiSelection;
        state.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        state.focusable = true;
        QItemSelectionModel *selection = m_view->selectionModel();
        state.selected = selection != nullptr && selection->isSelected(cell);
        // Row and parent are compared but not the column, so while the view has focus every cell
        // of the current row reports itself focused.
        const QModelIndex current = m_view->currentIndex();
        state.focused = current.isValid() && current.row() == cell.row()
                        && current.parent() == cell.parent() && m_view->hasFocus();
        // Only the first shown cell carries the expansion state, so a row isn't announced as
        // expandable once per column. That cell may belong to another model column after a move,
        // while the children are asked for at model column 0.
        if (m_column == 0 && m_view->model()->hasChildren(cell.siblingAtColumn(0))
            && !(cell.flags() & Qt::ItemNeverHasChildren)) {
            state.expandable = true;
            state.expanded = m_view->isExpanded(cell);
            state.collapsed = !state.expanded;
        }
        // An index without a visible place gets an empty rect, which intersects nothing, so it
        // counts as offscreen too.
        const QRect shown = m_view->visualRect(cell);
        state.offscreen = !m_view->viewport()->rect().intersects(shown);
        state.invisible = state.offscreen;
        return state;
    }
    // The cast to the exact base matters: the caller turns the void pointer back into a
    // QAccessibleTableCellInterface, and as the second base it lies at another address than the
    // object itself.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface *>(this)
                   : nullptr;
    }

    bool isSelected() const override
    {
        const QModelIndex cell = index();
        return cell.isValid() && m_view->selectionModel()->isSelected(cell);
    }
    // The table makes and keeps the header, so the list holds a borrowed pointer.
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        FileOutlineAccessible *table = outline();
        QAccessibleInterface *header = table != nullptr ? table->columnHeader(m_column) : nullptr;
        return header != nullptr ? QList<QAccessibleInterface *>{header}
                                 : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override
    {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }

private:
    FileOutlineAccessible *outline() const { return m_view ? outlineOf(m_view.data()) : nullptr; }
    // What the first cell adds to its name, so that moving to a row tells the whole
    // row: the other shown columns, each after its header ("Kind: Folder, Size: --").
    QString rowDescription(const QModelIndex &cell) const
    {
        FileOutlineAccessible *table = outline();
        if (table == nullptr)
            return {};
        QStringList parts;
        for (int shown = 0; shown < table->columnCount(); ++shown) {
            const int column = table->modelColumn(shown);
            // Both sides are model columns here; comparing the cell's column with the shown
            // position would skip the wrong one after columns are moved.
            if (column < 0 || column == cell.column())
                continue;
            const QString value = cell.siblingAtColumn(column).data(Qt::DisplayRole).toString();
            // An empty value is left out together with its header, so a reader doesn't speak a
            // column name with nothing after it.
            if (value.isEmpty())
                continue;
            const QString header = m_view->model()->headerData(column, Qt::Horizontal).toString();
            parts.append(header.isEmpty() ? value : header + QStringLiteral(": ") + value);
        }
        return parts.join(QStringLiteral(", "));
    }
    // Text, rect, state and selection start from this lookup. It gives an invalid index when the
    // view is gone or the column is no longer shown, and siblingAtColumn passes on an invalid row
    // index, so one validity test in the caller covers these cases.
    QModelIndex index() const
    {
        if (!m_view)
            return {};
        FileOutlineAccessible *table = outline();
        const int column = table != nullptr ? table->modelColumn(m_column) : -1;
        if (column < 0)
            return {};
        return m_view->indexAtShownRow(m_row).siblingAtColumn(column);
    }

    // Counted over the view's shown rows across parents, unlike the row of a QModelIndex, which
    // counts within one parent.
    const int m_row;
    const int m_column;
};

// QAccessible offers the object's class name and then those of its base classes, so a subclass of
// the view is matched at its base. Null leaves the object to other factories; a returned interface
// belongs to QAccessible.
QAccessibleInterface *makeOutlineInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(FileOutlineView::staticMetaObject.className())) {
        if (auto *view = qobject_cast<FileOutlineView *>(object))
            return new FileOutlineAccessible(view);
    }
    return nullptr;
}

} // namespace

FileOutlineAccessible::FileOutlineAccessible(FileOutlineView *view)
    : QAccessibleWidget(view, QAccessible::Tree)
{
}

// The registered parts have no QObject whose destruction would remove them, so the table must
// release them itself.
FileOutlineAccessible::~FileOutlineAccessible() { forgetCells(); }

FileOutlineView *FileOutlineAccessible::view() const
{
    return static_cast<FileOutlineView *>(widget());
}

// Deleting by id destroys the interface as well as its registration, so pointers handed out
// earlier must not be used afterwards. The hashes are emptied too, or cellAt and columnHeader
// would look up ids that no longer exist.
void FileOutlineAccessible::forgetCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
    for (const QAccessible::Id id : std::as_const(m_headers))
        QAccessible::deleteAccessibleInterface(id);
    m_headers.clear();
}

// Keyed by shown position, so moving a section needs no change to the kept headers: each one
// converts its position when asked.
QAccessibleInterface *FileOutlineAccessible::columnHeader(int column) const
{
    if (column < 0 || column >= columnCount())
        return nullptr;
    if (const auto it = m_headers.constFind(column); it != m_headers.cend())
        return QAccessible::accessibleInterface(*it);
    auto *header = new OutlineColumnHeader(view(), column);
    // Registration hands the header to QAccessible; the id kept here is what forgetCells needs to
    // delete it.
    m_headers.insert(column, QAccessible::registerAccessibleInterface(header));
    return header;
}

QAccessible::Role FileOutlineAccessible::role() const { return QAccessible::Tree; }

QAccessible::State FileOutlineAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiSelectable = view()->selectionMode() == QAbstractItemView::ExtendedSelection
                            || view()->selectionMode() == QAbstractItemView::MultiSelection;
    state.extSelectable = view()->selectionMode() == QAbstractItemView::ExtendedSelection;
    return state;
}

// Walks the sections in visual order and counts the ones not hidden. With logical sections 0, 2, 1
// from left to right and 2 hidden, position 1 gives logical 1 and position 2 gives -1. A negative
// position never matches and gives -1 as well.
int FileOutlineAccessible::modelColumn(int column) const
{
    const QHeaderView *header = view()->header();
    int shown = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        if (shown++ == column)
            return logical;
    }
    return -1;
}

// The inverse of modelColumn: counts the shown sections to the left of the given one. With the
// order 0, 2, 1 and 2 hidden, model column 1 has one shown section before it and gives 1, while
// the hidden column 2 gives -1.
int FileOutlineAccessible::shownColumn(int modelColumn) const
{
    const QHeaderView *header = view()->header();
    if (modelColumn < 0 || modelColumn >= header->count() || header->isSectionHidden(modelColumn))
        return -1;
    int shown = 0;
    for (int visual = 0; visual < header->visualIndex(modelColumn); ++visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            ++shown;
    }
    return shown;
}

int FileOutlineAccessible::columnCount() const
{
    const QHeaderView *header = view()->header();
    return header->count() - header->hiddenSectionCount();
}

int FileOutlineAccessible::rowCount() const { return view()->shownRowCount(); }

int FileOutlineAccessible::childCount() const
{
    // Multiplied in 64 bits and then capped: 1,000,000,000 rows of 3 columns make 3,000,000,000,
    // more than an int holds.
    const qint64 count = qint64(rowCount()) * columnCount();
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

// The range check comes before the lookup, so a kept cell whose row or column has dropped out of
// the shown range isn't handed out.
QAccessibleInterface *FileOutlineAccessible::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    // Row in the upper 32 bits and column in the lower, so no two places share a key: row 2,
    // column 3 gives 2 * 4294967296 + 3 = 8589934595.
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    if (const auto it = m_cells.constFind(key); it != m_cells.cend())
        return QAccessible::accessibleInterface(*it);
    auto *cell = new OutlineCell(view(), row, column);
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// Children are numbered row by row: with 3 columns, child 7 is row 2, column 1. No shown column
// means no children, and the early return also keeps the division from a zero divisor. An index
// past the end is turned down by cellAt.
QAccessibleInterface *FileOutlineAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    return cellAt(index / columns, index % columns);
}

// The inverse of child: row 2, column 1 of 3 columns gives 7. The role test sorts out column
// headers, which are not children, and the table test sorts out cells of another view.
int FileOutlineAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (child == nullptr || child->role() != QAccessible::TreeItem)
        return -1;
    // tableCellInterface is not a const method, hence the cast; the cell is only read.
    auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
    if (cell == nullptr || cell->table() != this)
        return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

// Takes screen coordinates. The hit index is translated to a shown row and shown column, and a -1
// from either makes cellAt return null.
QAccessibleInterface *FileOutlineAccessible::childAt(int x, int y) const
{
    const QPoint pos = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(pos);
    if (!index.isValid())
        return nullptr;
    return cellAt(view()->shownRowOf(index), shownColumn(index.column()));
}

void *FileOutlineAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString FileOutlineAccessible::columnDescription(int column) const
{
    const int logical = modelColumn(column);
    if (logical < 0 || view()->model() == nullptr)
        return {};
    return view()->model()->headerData(logical, Qt::Horizontal).toString();
}

// Adds up range heights without visiting the rows. A range lies under a single parent, so its top
// row is asked on behalf of the others.
int FileOutlineAccessible::selectedRowCount() const
{
    QItemSelectionModel *selection = view()->selectionModel();
    if (selection == nullptr)
        return 0;
    qint64 count = 0;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.isValid() && view()->shownRowOf(range.topLeft()) >= 0)
            count += range.height();
    }
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

int FileOutlineAccessible::selectedCellCount() const
{
    const qint64 count = qint64(selectedRowCount()) * columnCount();
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

QList<int> FileOutlineAccessible::selectedRows() const
{
    QList<int> rows;
    QItemSelectionModel *selection = view()->selectionModel();
    if (selection == nullptr)
        return rows;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (!range.isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // Unlike in selectedRowCount, each row is looked up, because its shown position is
            // needed and not just the number.
            const int shown = view()->shownRowOf(view()->model()->index(row, 0, range.parent()));
            if (shown >= 0)
                rows.append(shown);
        }
    }
    // The selection keeps its ranges in no particular row order, so the result is sorted to run
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Makes and registers the cells that don't exist yet, so the cost grows with the selection: 1,000
// rows of 4 shown columns give 4,000 objects, kept until forgetCells.
QList<QAccessibleInterface *> FileOutlineAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    const int columns = columnCount();
    for (const int row : selectedRows()) {
        for (int column = 0; column < columns; ++column)
            cells.append(cellAt(row, column));
    }
    return cells;
}

bool FileOutlineAccessible::isRowSelected(int row) const
{
    const QModelIndex index = view()->indexAtShownRow(row);
    return index.isValid() && view()->selectionModel()->isSelected(index);
}

bool FileOutlineAccessible::selectRow(int row)
{
    const QModelIndex index = view()->indexAtShownRow(row);
    if (!index.isValid())
        return false;
    // With single selection the new row must replace the old one; in the other modes it is added
    // to what is selected. The Rows flag extends the choice to the whole row.
    const bool single = view()->selectionMode() == QAbstractItemView::SingleSelection;
    view()->selectionModel()->select(
        index, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select)
                   | QItemSelectionModel::Rows);
    return true;
}

// Leaves other rows selected. True means that the row exists, not that it was selected before.
bool FileOutlineAccessible::unselectRow(int row)
{
    const QModelIndex index = view()->indexAtShownRow(row);
    if (!index.isValid())
        return false;
    view()->selectionModel()->select(index,
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// The kind and range of the change are ignored: the kept parts are all dropped and made again when
// next asked for.
void FileOutlineAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // Cells are places, not items; the ones past the new end would answer nothing.
    forgetCells();
}

// The initializer of a function's static runs once, so repeated calls install nothing more. The
// call belongs before the first accessibility query of a view, since QAccessible keeps the
// interface it first made for an object.
void installFileOutlineAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(makeOutlineInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

// Uses the same numbering as FileOutlineAccessible::child: row 4, shown column 2 of 3 columns
// gives 4 * 3 + 2 = 14. The result is -1 when the index has no shown row or column, or when
// another kind of interface answers for the view.
int accessibleChildOf(FileOutlineView &view, const QModelIndex &index)
{
    auto *outline =
        dynamic_cast<FileOutlineAccessible *>(QAccessible::queryAccessibleInterface(&view));
    if (outline == nullptr)
        return -1;
    const int row = view.shownRowOf(index);
    const int column = outline->shownColumn(index.column());
    if (row < 0 || column < 0)
        return -1;
    return row * outline->columnCount() + column;
}

} // namespace Vorel
