#include "views/FileOutlineView.h"

#include "model/TextFolding.h"
#include "views/FileContentHost.h"
#include "views/FileOutlineAccessible.h"
#include "views/FileTreeModel.h"
#include "views/FileViewKeys.h"
#include "views/ListViewController.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

namespace Vorel {

namespace {

// The header's section sizes, each title measured once. Qt measures every shown title
// again, in a bold font of its own, each time a section is hidden, shown or resized and
// each time the model is reset: a list made with its columns hidden, sized and restored,
// then filled, measured its few titles some seventy times before the window was first
// drawn. A plain title's size depends on its text, the header's font and style and
// whether the sort indicator is shown, never on the section's place, size or visibility.
class OutlineHeader final : public QHeaderView
{
public:
    explicit OutlineHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const QAbstractItemModel *source = model();
        const Qt::Orientation along = orientation();
        // A section with a size, font or image of its own is measured as Qt does.
        if (source == nullptr || logicalIndex < 0
            || source->headerData(logicalIndex, along, Qt::SizeHintRole).isValid()
            || source->headerData(logicalIndex, along, Qt::FontRole).isValid()
            || source->headerData(logicalIndex, along, Qt::DecorationRole).isValid()) {
            return QHeaderView::sectionSizeFromContents(logicalIndex);
        }
        if (m_style != style() || m_font != font() || m_hasSortIndicator != isSortIndicatorShown())
            forgetSizes();
        const QString title = source->headerData(logicalIndex, along, Qt::DisplayRole).toString();
        const auto known = m_sizes.constFind(title);
        if (known != m_sizes.cend())
            return *known;
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        m_sizes.insert(title, size);
        return size;
    }

    void changeEvent(QEvent *event) override
    {
        // A style sheet changes what a title measures without another style or font.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            forgetSizes();
        QHeaderView::changeEvent(event);
    }

private:
    void forgetSizes() const
    {
        m_sizes.clear();
        m_style = style();
        m_font = font();
        m_hasSortIndicator = isSortIndicatorShown();
    }

    mutable QHash<QString, QSize> m_sizes; // by title
    mutable const QStyle *m_style = nullptr;
    mutable QFont m_font;
    mutable bool m_hasSortIndicator = false;
};

} // namespace

FileOutlineView::FileOutlineView(ListViewController &controller, QWidget *parent)
    : QAbstractItemView(parent)
    , m_controller(controller)
    , m_header(new OutlineHeader(this))
    , m_volumes(this)
{
    installFileOutlineAccessibility();
    setAccessibleName(tr("Files"));
    setSelectionBehavior(SelectRows);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_Hover);
    m_header->setSectionsMovable(true);
    m_header->setStretchLastSection(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setFocusPolicy(Qt::NoFocus);
    const auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(m_header, &QHeaderView::sectionResized, this, relayout);
    connect(m_header, &QHeaderView::sectionMoved, this, relayout);
    connect(m_header, &QHeaderView::sectionCountChanged, this, relayout);
    connect(m_header, &QHeaderView::geometriesChanged, this, relayout);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int section) { m_header->resizeSection(section, sizeHintForColumn(section)); });
}

FileOutlineView::~FileOutlineView()
{
    // The header and the model outlive this part of the view: the widget's own
    // destruction hides the header, which reports new geometries.
    m_header->disconnect(this);
    for (const QMetaObject::Connection &connection : m_modelConnections)
        disconnect(connection);
}

// Layout

void FileOutlineView::setModel(QAbstractItemModel *model)
{
    m_rows.collapseAll();
    for (const QMetaObject::Connection &connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    if (model == nullptr)
        return;
    const auto changing = [this] {
        forgetLayout();
        scheduleDelayedItemsLayout();
    };
    const auto changed = [this] {
        forgetLayout();
        scheduleDelayedItemsLayout();
        rowsChangedForScreenReader();
    };
    // Before and after: a question asked between the two (the selection model's) is
    // answered from the rows as they are then.
    m_modelConnections = {
        connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changing),
        connect(model, &QAbstractItemModel::rowsMoved, this, changed),
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing),
        connect(model, &QAbstractItemModel::layoutChanged, this, changed),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing),
    };
}

void FileOutlineView::reset()
{
    m_rows.collapseAll();
    m_hover = QPersistentModelIndex();
    m_dropIndex = QPersistentModelIndex();
    QAbstractItemView::reset();
    rowsChangedForScreenReader();
}

void FileOutlineView::rowsChangedForScreenReader()
{
    // The screen reader's cells are places in the rows as shown, which every change
    // of the rows or of the open folders moves.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

void FileOutlineView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    forgetLayout();
    scheduleDelayedItemsLayout();
    QAbstractItemView::rowsInserted(parent, start, end);
    rowsChangedForScreenReader();
}

void FileOutlineView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    forgetLayout();
    if (m_hover.isValid() && m_hover.parent() == parent && m_hover.row() >= start
        && m_hover.row() <= end)
        m_hover = QPersistentModelIndex();
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void FileOutlineView::forgetLayout() { m_rows.invalidate(); }

const OutlineLayout &FileOutlineView::rows() const
{
    m_rows.setModel(model(), rootIndex());
    return m_rows;
}

int FileOutlineView::shownRowCount() const { return rows().rowCount(); }

QModelIndex FileOutlineView::indexAtShownRow(int row) const { return rows().indexAt(row); }

int FileOutlineView::shownRowOf(const QModelIndex &index) const { return rows().rowOf(index); }

QModelIndex FileOutlineView::indexBelow(const QModelIndex &index) const
{
    const int row = shownRowOf(index);
    return row < 0 ? QModelIndex() : indexAtShownRow(row + 1);
}

QModelIndex FileOutlineView::indexAbove(const QModelIndex &index) const
{
    const int row = shownRowOf(index);
    return row <= 0 ? QModelIndex() : indexAtShownRow(row - 1);
}

int FileOutlineView::treeColumn() const { return m_header->logicalIndex(0); }

void FileOutlineView::setIndentation(int indentation)
{
    if (indentation == m_rows.indentation())
        return;
    m_rows.setIndentation(indentation);
    viewport()->update();
}

void FileOutlineView::doItemsLayout()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first =
        model() != nullptr ? model()->index(0, 0, rootIndex()) : QModelIndex();
    if (QAbstractItemDelegate *delegate = itemDelegate())
        m_rows.setRowHeight(delegate->sizeHint(option, first).height());
    forgetLayout();
    QAbstractItemView::doItemsLayout();
}

void FileOutlineView::updateScrollRanges()
{
    const int viewHeight = viewport()->height();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(rowHeight());
    vertical->setPageStep(viewHeight);
    vertical->setRange(0, rows().scrollRange(viewHeight));
    const int viewWidth = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setSingleStep(20);
    horizontal->setPageStep(viewWidth);
    horizontal->setRange(0, std::max(0, m_header->length() - viewWidth));
}

void FileOutlineView::updateGeometries()
{
    const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    updateScrollRanges();
    QAbstractItemView::updateGeometries();
}

void FileOutlineView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0) {
        const int before = m_header->offset();
        // The header mirrors its sections itself in a right-to-left layout.
        m_header->setOffset(horizontalScrollBar()->value());
        const int after = m_header->offset();
        dx = isRightToLeft() ? after - before : before - after;
    }
    viewport()->scroll(dx, dy);
}

int FileOutlineView::horizontalOffset() const { return m_header->offset(); }

int FileOutlineView::verticalOffset() const { return verticalScrollBar()->value(); }

int FileOutlineView::shownRowAtY(int y) const { return rows().rowAt(qint64(y) + verticalOffset()); }

QRect FileOutlineView::rowRect(int row) const
{
    return QRect(0, m_rows.top(row) - verticalOffset(), viewport()->width(), rowHeight());
}

void FileOutlineView::updateRow(const QModelIndex &index)
{
    const int row = shownRowOf(index);
    if (row >= 0)
        viewport()->update(rowRect(row));
}

QRect FileOutlineView::visualRect(const QModelIndex &index) const
{
    const int row = shownRowOf(index);
    if (row < 0 || m_header->isSectionHidden(index.column()))
        return {};
    const QRect cell(m_header->sectionViewportPosition(index.column()),
                     m_rows.top(row) - verticalOffset(), m_header->sectionSize(index.column()),
                     rowHeight());
    return index.column() == treeColumn() ? m_rows.nameRect(cell, index, isRightToLeft()) : cell;
}

QModelIndex FileOutlineView::indexAt(const QPoint &point) const
{
    const QModelIndex index = indexAtShownRow(shownRowAtY(point.y()));
    if (!index.isValid())
        return {};
    const int column = m_header->logicalIndexAt(point.x());
    return column < 0 ? QModelIndex() : index.siblingAtColumn(column);
}

void FileOutlineView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int row = shownRowOf(index);
    if (row < 0)
        return;
    updateScrollRanges();
    OutlineLayout::Placement placement = OutlineLayout::Placement::Visible;
    switch (hint) {
    case EnsureVisible:
        break;
    case PositionAtTop:
        placement = OutlineLayout::Placement::Top;
        break;
    case PositionAtBottom:
        placement = OutlineLayout::Placement::Bottom;
        break;
    case PositionAtCenter:
        placement = OutlineLayout::Placement::Center;
        break;
    }
    verticalScrollBar()->setValue(
        m_rows.scrolledTo(row, placement, verticalOffset(), viewport()->height()));
    // Sideways only for a cell of another column than the names, which rows select
    // as a whole anyway: keep the cell's start in view.
    if (index.column() != treeColumn() && !m_header->isSectionHidden(index.column())
        && !isRightToLeft()) {
        const int left = m_header->sectionViewportPosition(index.column());
        const int width = m_header->sectionSize(index.column());
        const int viewWidth = viewport()->width();
        QScrollBar *bar = horizontalScrollBar();
        if (left < 0)
            bar->setValue(bar->value() + left);
        else if (left + width > viewWidth)
            bar->setValue(bar->value() + std::min(left, left + width - viewWidth));
    }
}

// Opening and closing folders

bool FileOutlineView::isExpanded(const QModelIndex &index) const
{
    return m_rows.isExpanded(index);
}

void FileOutlineView::setExpanded(const QModelIndex &index, bool expanded)
{
    if (expanded)
        expand(index);
    else
        collapse(index);
}

bool FileOutlineView::isExpandable(const QModelIndex &index) const
{
    return index.isValid() && !(index.flags() & Qt::ItemNeverHasChildren)
           && model()->hasChildren(index.siblingAtColumn(0));
}

void FileOutlineView::expand(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != model() || (index.flags() & Qt::ItemNeverHasChildren)
        || !m_rows.expand(index))
        return;
    const QModelIndex first = index.siblingAtColumn(0);
    if (model()->canFetchMore(first))
        model()->fetchMore(first);
    updateGeometries();
    viewport()->update();
    rowsChangedForScreenReader();
    Q_EMIT expanded(first);
}

void FileOutlineView::collapse(const QModelIndex &index)
{
    if (!m_rows.collapse(index))
        return;
    const QModelIndex first = index.siblingAtColumn(0);
    updateGeometries();
    viewport()->update();
    rowsChangedForScreenReader();
    Q_EMIT collapsed(first);
}

QRect FileOutlineView::branchRect(const QModelIndex &index) const
{
    const int row = shownRowOf(index);
    const int column = treeColumn();
    if (row < 0 || m_header->isSectionHidden(column))
        return {};
    const QRect cell(m_header->sectionViewportPosition(column), m_rows.top(row) - verticalOffset(),
                     m_header->sectionSize(column), rowHeight());
    return m_rows.levelRect(cell, m_rows.depthOf(index), isRightToLeft());
}

bool FileOutlineView::toggleAt(const QPoint &pos)
{
    const QModelIndex index = indexAtShownRow(shownRowAtY(pos.y()));
    if (!isExpandable(index) || !branchRect(index).contains(pos))
        return false;
    setExpanded(index, !isExpanded(index));
    return true;
}

// Selection and the cursor

void FileOutlineView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr || rect.isNull())
        return;
    const OutlineLayout::Rows band = rows().rowsOfBand(qint64(rect.top()) + verticalOffset(),
                                                       qint64(rect.bottom()) + verticalOffset());
    if (band.isEmpty()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    selectionModel()->select(m_rows.selection(band), command);
}

void FileOutlineView::selectAll()
{
    if (selectionModel() == nullptr || selectionMode() == SingleSelection
        || selectionMode() == NoSelection || shownRowCount() == 0)
        return;
    selectionModel()->select(m_rows.selection({0, shownRowCount() - 1}),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRegion FileOutlineView::visualRegionForSelection(const QItemSelection &selection) const
{
    // The band of rows on screen that the ranges touch: a selection of a million rows
    // is still one rectangle to repaint.
    const int offset = verticalOffset();
    const OutlineLayout::Rows band = rows().rowsTouched(
        selection, m_rows.rowsBetween(offset, qint64(offset) + viewport()->height() - 1));
    if (band.isEmpty())
        return {};
    return QRegion(rowRect(band.first).united(rowRect(band.last)));
}

QModelIndex FileOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = shownRowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : treeColumn();
    if (!current.isValid()) {
        // No row chosen yet: End goes to the last row and Page Down a page below the
        // top, as from a cursor on the first row; any other move starts at the first.
        const int viewHeight = viewport()->height();
        int row = 0;
        if (cursorAction == MoveEnd)
            row = m_rows.moved(0, OutlineLayout::Move::End, viewHeight);
        else if (cursorAction == MovePageDown)
            row = m_rows.moved(0, OutlineLayout::Move::PageDown, viewHeight);
        return indexAtShownRow(row).siblingAtColumn(treeColumn());
    }
    int row = shownRowOf(current);
    if (row < 0) {
        // Inside a folder closed since: from the closed folder's row.
        QModelIndex up = current.parent();
        for (; up.isValid() && shownRowOf(up) < 0; up = up.parent()) {
        }
        row = std::max(0, shownRowOf(up));
    }
    // Left closes and Right opens on the side the names start from.
    if (isRightToLeft() && cursorAction == MoveLeft)
        cursorAction = MoveRight;
    else if (isRightToLeft() && cursorAction == MoveRight)
        cursorAction = MoveLeft;
    const QModelIndex first = current.siblingAtColumn(0);
    using Move = OutlineLayout::Move;
    const int viewHeight = viewport()->height();
    switch (cursorAction) {
    case MoveNext:
    case MoveDown:
        row = m_rows.moved(row, Move::Down, viewHeight);
        break;
    case MovePrevious:
    case MoveUp:
        row = m_rows.moved(row, Move::Up, viewHeight);
        break;
    case MovePageDown:
        row = m_rows.moved(row, Move::PageDown, viewHeight);
        break;
    case MovePageUp:
        row = m_rows.moved(row, Move::PageUp, viewHeight);
        break;
    case MoveHome:
        row = m_rows.moved(row, Move::Home, viewHeight);
        break;
    case MoveEnd:
        row = m_rows.moved(row, Move::End, viewHeight);
        break;
    case MoveLeft: {
        // Closes an open folder; from inside one, goes to it.
        if (isExpanded(first)) {
            collapse(first);
            return current;
        }
        const QModelIndex parent = first.parent();
        if (parent.isValid() && parent != rootIndex())
            return parent.siblingAtColumn(column);
        return current;
    }
    case MoveRight: {
        // Opens a closed folder; in an open one, goes to its first item.
        if (!isExpanded(first)) {
            if (isExpandable(first))
                expand(first);
            return current;
        }
        const QModelIndex below = indexAtShownRow(row + 1);
        if (below.isValid() && below.parent() == first)
            return below.siblingAtColumn(column);
        return current;
    }
    }
    return indexAtShownRow(row).siblingAtColumn(column);
}

void FileOutlineView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The whole row shows the focus, not the one cell.
    updateRow(previous);
    updateRow(current);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(accessibleChildOf(*this, current));
        QAccessible::updateAccessibility(&event);
    }
}

int FileOutlineView::sizeHintForColumn(int column) const
{
    // The rows on screen, as a double click on the header's divider asks.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int widest = 0;
    const int offset = verticalOffset();
    const OutlineLayout::Rows shown =
        rows().rowsBetween(offset, qint64(offset) + viewport()->height() - 1);
    for (int row = shown.first; row <= shown.last; ++row) {
        const QModelIndex index = indexAtShownRow(row).siblingAtColumn(column);
        int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
        if (column == treeColumn())
            width += m_rows.indentOf(index);
        widest = std::max(widest, width);
    }
    return std::max(widest, m_header->sectionSizeHint(column));
}

// Painting

void FileOutlineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    base.showDecorationSelected =
        style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, this);
    const QRect exposed = event->rect();
    const int offset = verticalOffset();
    const int count = shownRowCount();
    const OutlineLayout::Rows shown =
        m_rows.rowsBetween(qint64(exposed.top()) + offset, qint64(exposed.bottom()) + offset);
    for (int row = shown.first; row <= shown.last; ++row)
        paintRow(painter, base, indexAtShownRow(row), row, exposed);
    // Below the last row the stripes go on to the bottom.
    if (alternatingRowColors()) {
        QStyleOptionViewItem stripe = base;
        for (int row = std::max(shown.first, count);
             m_rows.top(row) - offset <= exposed.bottom() && row < count + 10000; ++row) {
            stripe.rect = rowRect(row);
            stripe.features.setFlag(QStyleOptionViewItem::Alternate, row & 1);
            stripe.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &stripe, &painter, this);
        }
    }
    paintDropIndicator(painter);
}

void FileOutlineView::paintRow(QPainter &painter,
                               const QStyleOptionViewItem &base,
                               const QModelIndex &index,
                               int row,
                               const QRect &exposed)
{
    if (!index.isValid())
        return;
    const int y = m_rows.top(row) - verticalOffset();
    const int height = rowHeight();
    const QModelIndex current = currentIndex();
    const bool isCurrentRow = current.isValid() && current.siblingAtColumn(0) == index;
    const bool isHovered = m_hover.isValid() && QModelIndex(m_hover).siblingAtColumn(0) == index;
    const bool isSelected = selectionModel() != nullptr && selectionModel()->isSelected(index);
    const bool editorHasFocus = isCurrentRow && isEditing();
    const bool showsFocus = isCurrentRow && (hasFocus() || editorHasFocus);
    const int tree = treeColumn();

    QStyleOptionViewItem option = base;
    option.features.setFlag(QStyleOptionViewItem::Alternate, alternatingRowColors() && (row & 1));
    option.state.setFlag(QStyle::State_MouseOver, isHovered);
    option.state.setFlag(QStyle::State_Selected, isSelected);
    if (editorHasFocus)
        option.state |= QStyle::State_Active;
    if (isExpandable(index))
        option.state |= QStyle::State_Children;
    if (isExpanded(index))
        option.state |= QStyle::State_Open;
    QPalette::ColorGroup group = QPalette::Disabled;
    if (option.state & QStyle::State_Enabled)
        group = option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
    option.palette.setCurrentColorGroup(group);

    int firstVisual = -1;
    int lastVisual = -1;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        if (m_header->isSectionHidden(m_header->logicalIndex(visual)))
            continue;
        if (firstVisual < 0)
            firstVisual = visual;
        lastVisual = visual;
    }
    for (int visual = firstVisual; visual >= 0 && visual <= lastVisual; ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(column))
            continue;
        const int x = m_header->sectionViewportPosition(column);
        const int width = m_header->sectionSize(column);
        QRect cell(x, y, width, height);
        if (!cell.intersects(exposed))
            continue;
        QStyleOptionViewItem cellOption = option;
        if (firstVisual == lastVisual)
            cellOption.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        else if (visual == firstVisual)
            cellOption.viewItemPosition = QStyleOptionViewItem::Beginning;
        else if (visual == lastVisual)
            cellOption.viewItemPosition = QStyleOptionViewItem::End;
        else
            cellOption.viewItemPosition = QStyleOptionViewItem::Middle;
        if (column == tree) {
            QStyleOptionViewItem branchOption = cellOption;
            branchOption.rect = m_rows.indentRect(cell, index, isRightToLeft());
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &branchOption, &painter, this);
            paintBranches(painter, branchOption, cell, index);
            cell = m_rows.nameRect(cell, index, isRightToLeft());
        }
        cellOption.rect = cell;
        const QModelIndex cellIndex = index.siblingAtColumn(column);
        itemDelegateForIndex(cellIndex)->paint(&painter, cellOption, cellIndex);
    }

    if (showsFocus && currentIndex().isValid()) {
        // The row's focus frame, as wide as the columns, after the names' indent.
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor =
            option.palette.color(isSelected ? QPalette::Highlight : QPalette::Window);
        const int start = option.showDecorationSelected
                              ? 0
                              : m_header->sectionPosition(tree) + m_rows.indentOf(index);
        QRect frame(start - m_header->offset(), y, m_header->length() - start, height);
        focus.rect = QStyle::visualRect(layoutDirection(), viewport()->rect(), frame);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter);
    }
}

void FileOutlineView::paintBranches(QPainter &painter,
                                    const QStyleOptionViewItem &option,
                                    const QRect &cell,
                                    const QModelIndex &index)
{
    // The item's own triangle next to it, then a level further out for each folder
    // it is in, which draws its line on when more items of that folder follow.
    QStyleOption branch;
    branch.QStyleOption::operator=(option);
    const int depth = m_rows.depthOf(index);
    const QStyle::State common = option.state
                                 & (QStyle::State_Enabled | QStyle::State_Active
                                    | QStyle::State_Selected | QStyle::State_MouseOver);
    QModelIndex at = index;
    for (int level = depth; level >= 1 && at.isValid(); --level) {
        branch.rect = m_rows.levelRect(cell, level, isRightToLeft());
        QStyle::State state = common;
        if (at.row() < model()->rowCount(at.parent()) - 1)
            state |= QStyle::State_Sibling;
        if (level == depth) {
            state |= QStyle::State_Item;
            if (isExpandable(at))
                state |= QStyle::State_Children;
            if (isExpanded(at))
                state |= QStyle::State_Open;
        }
        branch.state = state;
        if (!branch.rect.isEmpty())
            style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, &painter, this);
        at = at.parent();
    }
}

void FileOutlineView::paintDropIndicator(QPainter &painter)
{
    if (state() != DraggingState || !showDropIndicator() || !m_dropIndex.isValid())
        return;
    const int row = shownRowOf(m_dropIndex);
    if (row < 0)
        return;
    QRect rect = rowRect(row);
    const QRect name = visualRect(QModelIndex(m_dropIndex).siblingAtColumn(treeColumn()));
    if (isRightToLeft())
        rect.setRight(name.right());
    else
        rect.setLeft(name.left());
    switch (dropIndicatorPosition()) {
    case OnItem:
        break;
    case AboveItem:
        rect.setHeight(0);
        break;
    case BelowItem:
        rect.setTop(rect.bottom() + 1);
        rect.setHeight(0);
        break;
    case OnViewport:
        return;
    }
    QStyleOption option;
    option.initFrom(this);
    option.rect = rect;
    style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
}

// Events

bool FileOutlineView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab goes to the other pane before Qt spends it on focus traversal; with one
        // pane it does traverse.
        if (key->key() == Qt::Key_Tab && state() != EditingState
            && handleFileViewKey(key, m_controller.host(), {}))
            return true;
    }
    return QAbstractItemView::event(event);
}

bool FileOutlineView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const QModelIndex now =
            event->type() == QEvent::HoverLeave
                ? QModelIndex()
                : indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        const QModelIndex row = now.siblingAtColumn(0);
        if (row != m_hover) {
            updateRow(m_hover);
            m_hover = row;
            updateRow(row);
        }
        break;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent *event)
{
    // A key the name editor let through (Return, which it hands on after taking it) is
    // the editor's: it renames and never opens, also when the folder changed while the
    // editor was open and the view no longer counts itself as editing.
    if (isFromChildEditor(*this)) {
        event->ignore();
        return;
    }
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
    QAbstractItemView::keyPressEvent(event);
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
    // The list takes what is typed, punctuation included: "a-3" is not "a3".
    const std::optional<QString> character =
        TypeSelectBuffer::typedCharacter(event, TypeSelectBuffer::Characters::Printable);
    if (!character)
        return false;
    const QString folded = foldedForMatching(m_typeSelect.append(*character));
    FileTreeModel *tree = m_controller.model();
    if (!tree || folded.isEmpty())
        return true;
    const int count = shownRowCount();
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = indexAtShownRow(row);
        const FileItem *item = tree->itemAt(index.row(), index.parent());
        if (!item || !typeSelectMatches(*item, folded))
            continue;
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                     | QItemSelectionModel::Rows);
        scrollTo(index);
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
    QAbstractItemView::closeEditor(editor, hint);
    if (keyboardWasThere && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void FileOutlineView::focusInEvent(QFocusEvent *event)
{
    if (FileContentHost *host = m_controller.host())
        host->activatePane();
    const bool hadCurrent = currentIndex().isValid();
    QAbstractItemView::focusInEvent(event);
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

void FileOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A press on a triangle opens or closes its folder and chooses nothing.
    m_pressedOnBranch = event->button() == Qt::LeftButton && toggleAt(event->position().toPoint());
    if (!m_pressedOnBranch)
        QAbstractItemView::mousePressEvent(event);
}

void FileOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_pressedOnBranch, false))
        return;
    QAbstractItemView::mouseReleaseEvent(event);
}

void FileOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a quick pair on a triangle toggles nothing more.
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAtShownRow(shownRowAtY(pos.y()));
    if (isExpandable(index) && branchRect(index).contains(pos))
        return;
    QAbstractItemView::mouseDoubleClickEvent(event);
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
    QAbstractItemView::dragEnterEvent(event);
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
    QAbstractItemView::dragMoveEvent(event);
    const Qt::DropAction action = proposedDropAction(event);
    // The row a drop goes onto, or the line between rows, is marked.
    const QModelIndex before = m_dropIndex;
    const QModelIndex index = indexAt(event->position().toPoint()).siblingAtColumn(0);
    m_dropIndex =
        action != Qt::IgnoreAction && dropIndicatorPosition() != OnViewport ? index : QModelIndex();
    if (before != m_dropIndex) {
        updateRow(before);
        updateRow(m_dropIndex);
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    updateRow(m_dropIndex);
    m_dropIndex = QPersistentModelIndex();
    QAbstractItemView::dragLeaveEvent(event);
}

void FileOutlineView::dropEvent(QDropEvent *event)
{
    updateRow(m_dropIndex);
    m_dropIndex = QPersistentModelIndex();
    const Qt::DropAction action = proposedDropAction(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    QAbstractItemView::dropEvent(event);
}

} // namespace Vorel
