#include "views/ColumnListView.h"

#include <QAccessible>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace Vorel {

ColumnListView::ColumnListView(FileCollectionController &controller, QWidget *parent)
    : FileCollectionView(controller, parent)
{
}

int ColumnListView::rowCount() const
{
    if (model() == nullptr || model()->columnCount(rootIndex()) <= 0)
        return 0;
    return model()->rowCount(rootIndex());
}

QSize ColumnListView::rowSize() const
{
    if (!m_rowSize.isValid()) {
        const int rows = rowCount();
        const QModelIndex sample =
            rows > 0 ? model()->index(rows - 1, modelColumn(), rootIndex()) : QModelIndex();
        const QAbstractItemDelegate *delegate =
            sample.isValid() ? itemDelegateForIndex(sample) : nullptr;
        if (delegate == nullptr)
            return {0, 1};
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        m_rowSize = delegate->sizeHint(option, sample);
        m_rowSize.setHeight(std::max(m_rowSize.height(), 1));
    }
    return m_rowSize;
}

int ColumnListView::rowAtContentY(qint64 y) const
{
    const int rows = rowCount();
    if (y < 0 || rows == 0)
        return -1;
    const qint64 row = y / rowSize().height();
    return row < rows ? int(row) : -1;
}

void ColumnListView::settleLayout() const
{
    // The stock list runs a pending layout from its const queries in the same way.
    const_cast<ColumnListView *>(this)->executeDelayedItemsLayout();
}

QRect ColumnListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()
        || index.column() != modelColumn())
        return {};
    settleLayout();
    const QSize size = rowSize();
    const qint64 top = qint64(index.row()) * size.height() - verticalOffset();
    return {-horizontalOffset(), int(top), std::max(size.width(), viewport()->width()),
            size.height()};
}

QModelIndex ColumnListView::indexAt(const QPoint &point) const
{
    settleLayout();
    if (point.x() + horizontalOffset() < 0)
        return {};
    const int row = rowAtContentY(qint64(point.y()) + verticalOffset());
    if (row < 0)
        return {};
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void ColumnListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (index.parent() != rootIndex() || index.column() != modelColumn())
        return;
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    if (above)
        hint = PositionAtTop;
    else if (below)
        hint = PositionAtBottom;
    if (hint == EnsureVisible)
        return;
    QScrollBar *bar = verticalScrollBar();
    if (scrollsByRow()) {
        // As many whole rows as fit above and with the row, at least the row itself.
        const int row = index.row();
        const int fitting = std::min(row + 1, std::max(1, area.height() / rect.height()));
        if (hint == PositionAtTop)
            bar->setValue(row);
        else if (hint == PositionAtBottom)
            bar->setValue(row - fitting + 1);
        else if (hint == PositionAtCenter)
            bar->setValue(row - fitting / 2);
        return;
    }
    int value = bar->value();
    if (hint == PositionAtTop)
        value += rect.top();
    else if (hint == PositionAtBottom)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    bar->setValue(value);
}

void ColumnListView::doItemsLayout()
{
    m_rowSize = QSize();
    // Not the stock list's layout, which would place every row: only the scroll bars and
    // the editors follow the new rows.
    QAbstractItemView::doItemsLayout();
}

QModelIndex ColumnListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    settleLayout();
    const int rows = rowCount();
    const auto at = [this](int row) { return model()->index(row, modelColumn(), rootIndex()); };
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return rows > 0 ? at(0) : QModelIndex();
    const int row = current.row();
    const int height = rowSize().height();
    const int shown = viewport()->height();
    // A page moves to the row a screen's worth of whole rows away, the current one counted,
    // as the stock list does; a row taller than the screen moves one row.
    const int page = std::max(shown / height - 1, 0);
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return row > 0 ? at(row - 1) : current;
    case MoveDown:
    case MoveNext:
        return row + 1 < rows ? at(row + 1) : current;
    case MovePageUp:
        if (height >= shown)
            return moveCursor(MoveUp, modifiers);
        return at(std::max(row - page, 0));
    case MovePageDown:
        if (height >= shown)
            return moveCursor(MoveDown, modifiers);
        return at(std::min(row + page, rows - 1));
    case MoveHome:
        return at(0);
    case MoveEnd:
        return at(rows - 1);
    case MoveLeft:
    case MoveRight:
        break; // one column: nothing beside the row
    }
    return current;
}

void ColumnListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr)
        return;
    settleLayout();
    const int dx = horizontalOffset();
    const qint64 dy = verticalOffset();
    const auto rowAt = [&](const QPoint &point) {
        return point.x() + dx >= 0 ? rowAtContentY(point.y() + dy) : -1;
    };
    const auto enabled = [this](int row) {
        return (model()->index(row, modelColumn(), rootIndex()).flags() & Qt::ItemIsEnabled) != 0;
    };
    int first = -1;
    int last = -1;
    if (rect.width() == 1 && rect.height() == 1) {
        first = last = rowAt(rect.topLeft());
    } else if (state() == DragSelectingState) {
        // Every row the band touches.
        const int rows = rowCount();
        const qint64 top = std::max<qint64>(rect.top() + dy, 0);
        const qint64 bottom =
            std::min<qint64>(rect.bottom() + dy, qint64(rows) * rowSize().height() - 1);
        if (rect.right() + dx >= 0 && rows > 0 && top <= bottom) {
            first = rowAtContentY(top);
            last = rowAtContentY(bottom);
        }
    } else {
        // From the row the selection began on to the one the keys or the click went to.
        const int from = rowAt(rect.topLeft());
        const int to = rowAt(rect.bottomRight());
        if (from >= 0 && to >= 0 && enabled(from) && enabled(to)) {
            first = std::min(from, to);
            last = std::max(from, to);
        }
    }
    QItemSelection selection;
    if (first >= 0 && last >= 0 && (first != last || enabled(first)))
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(last, modelColumn(), rootIndex()));
    selectionModel()->select(selection, command);
}

int ColumnListView::horizontalOffset() const
{
    return 0; // the rows are as wide as the column
}

int ColumnListView::verticalOffset() const
{
    const int value = verticalScrollBar()->value();
    return scrollsByRow() ? value * rowSize().height() : value;
}

void ColumnListView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx);
    m_delayedScroll.stop(); // the user scrolled: the clicked row stays where it went
    const int pixels = scrollsByRow() ? dy * rowSize().height() : dy;
    scrollDirtyRegion(0, pixels);
    viewport()->scroll(0, pixels);
}

void ColumnListView::updateGeometries()
{
    const int rows = rowCount();
    QScrollBar *bar = verticalScrollBar();
    horizontalScrollBar()->setRange(0, 0);
    if (geometry().isEmpty() || rows <= 0) {
        bar->setRange(0, 0);
    } else {
        const int height = rowSize().height();
        const qint64 contents = qint64(rows) * height;
        const int shown = viewport()->height();
        if (scrollsByRow()) {
            // A value per row; the last page shows the last rows whole.
            const int page = contents <= shown ? rows + 1 : shown / height;
            bar->setSingleStep(1);
            bar->setPageStep(page);
            bar->setRange(0, rows - page);
        } else {
            bar->setSingleStep(height);
            bar->setPageStep(shown);
            bar->setRange(
                0, int(std::clamp<qint64>(contents - shown, 0, std::numeric_limits<int>::max())));
        }
    }
    QAbstractItemView::updateGeometries();
}

void ColumnListView::paintEvent(QPaintEvent *event)
{
    if (itemDelegate() == nullptr)
        return;
    const int rows = rowCount();
    if (rows == 0)
        return;
    const int height = rowSize().height();
    const qint64 offset = verticalOffset();
    const qint64 top = std::max<qint64>(event->rect().top() + offset, 0);
    const qint64 bottom =
        std::min<qint64>(event->rect().bottom() + offset, qint64(rows) * height - 1);
    if (top > bottom)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    const QItemSelectionModel *selection = selectionModel();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const bool alternate = alternatingRowColors();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const int width = viewport()->width();
    // The column's delegate draws no hover, so the row under the mouse is not looked up.
    for (int row = int(top / height), last = int(bottom / height); row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = QRect(0, int(qint64(row) * height - offset), width, height);
        option.state = state;
        if (selection != nullptr && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
            if (!itemEnabled)
                option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal
                                                            : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        if (alternate) {
            option.features.setFlag(QStyleOptionViewItem::Alternate, (row & 1) != 0);
            const QStyle::State drawn = option.state;
            option.state &= ~QStyle::State_Selected;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            option.state = drawn;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ColumnListView::mousePressEvent(QMouseEvent *event)
{
    // The stock view scrolls a clicked row into view a moment later, after a double
    // click could have come; its own timer would outlive a scroll by the user, which the
    // stock list stops in its scrolling, so this view keeps that timer itself.
    m_delayedScroll.stop();
    const bool scrolls = hasAutoScroll();
    m_pressedIndex = indexAt(event->position().toPoint());
    setAutoScroll(false);
    FileCollectionView::mousePressEvent(event);
    setAutoScroll(scrolls);
    if (scrolls && m_pressedIndex.isValid() && (m_pressedIndex.flags() & Qt::ItemIsEnabled))
        m_delayedScroll.start(QApplication::doubleClickInterval() + 100, this);
}

void ColumnListView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_delayedScroll.timerId()) {
        FileCollectionView::timerEvent(event);
        return;
    }
    m_delayedScroll.stop();
    if (m_pressedIndex.isValid() && m_pressedIndex == currentIndex())
        scrollTo(m_pressedIndex);
}

void ColumnListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The stock list names the row by its place in its own layout, which this view
    // does not keep: a row's place is its number.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(current.row());
        QAccessible::updateAccessibility(&focused);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void ColumnListView::selectionChanged(const QItemSelection &selected,
                                      const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        // The first row of each, as the stock list tells; read from the ranges, not from
        // a list of every row.
        const auto firstRow = [](const QItemSelection &ranges) {
            for (const QItemSelectionRange &range : ranges) {
                if (range.isValid())
                    return range.top();
            }
            return -1;
        };
        if (const int row = firstRow(selected); row >= 0) {
            QAccessibleEvent added(this, QAccessible::SelectionAdd);
            added.setChild(row);
            QAccessible::updateAccessibility(&added);
        }
        if (const int row = firstRow(deselected); row >= 0) {
            QAccessibleEvent removed(this, QAccessible::SelectionRemove);
            removed.setChild(row);
            QAccessible::updateAccessibility(&removed);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

} // namespace Vorel
