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
#include <limits>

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
    forgetLayout();
    m_expanded.clear();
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
    forgetLayout();
    m_expanded.clear();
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

void FileOutlineView::forgetLayout() { m_isLayoutCurrent = false; }

void FileOutlineView::ensureLayout() const
{
    if (m_isLayoutCurrent)
        return;
    m_isLayoutCurrent = true;
    m_disclosed.clear();
    m_shownRows = 0;
    QAbstractItemModel *itemModel = model();
    if (itemModel == nullptr)
        return;
    const QModelIndex root = rootIndex();
    // The open folders whose every parent is open, deepest first, so that each
    // folder's count of shown rows is complete before its parent adds it in.
    QSet<QModelIndex> open;
    for (const QPersistentModelIndex &index : m_expanded) {
        if (index.isValid())
            open.insert(index);
    }
    std::vector<std::pair<int, QModelIndex>> shown;
    for (const QModelIndex &index : std::as_const(open)) {
        int depth = 0;
        QModelIndex up = index.parent();
        for (; up.isValid() && up != root; up = up.parent()) {
            if (!open.contains(up))
                break;
            ++depth;
        }
        if (up == root)
            shown.emplace_back(depth, index);
    }
    std::sort(shown.begin(), shown.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    QHash<QModelIndex, qint64> below;
    for (const auto &[depth, index] : shown) {
        const qint64 count = itemModel->rowCount(index) + below.value(index);
        below[index.parent()] += count;
        m_disclosed[index.parent()].push_back(
            {index.row(), index, int(std::min<qint64>(count, std::numeric_limits<int>::max()))});
    }
    for (std::vector<Disclosed> &folders : m_disclosed)
        std::sort(folders.begin(), folders.end(),
                  [](const Disclosed &a, const Disclosed &b) { return a.row < b.row; });
    const qint64 total = itemModel->rowCount(root) + below.value(root);
    m_shownRows = int(std::min<qint64>(total, std::numeric_limits<int>::max() / 2));
}

const std::vector<FileOutlineView::Disclosed> &
FileOutlineView::disclosedUnder(const QModelIndex &parent) const
{
    static const std::vector<Disclosed> none;
    const auto it = m_disclosed.constFind(parent);
    return it == m_disclosed.cend() ? none : *it;
}

int FileOutlineView::shownRowCount() const
{
    ensureLayout();
    return m_shownRows;
}

QModelIndex FileOutlineView::indexAtShownRow(int row) const
{
    ensureLayout();
    if (row < 0 || row >= m_shownRows || model() == nullptr)
        return {};
    QModelIndex parent = rootIndex();
    int offset = row; // within the rows shown under `parent`
    for (;;) {
        int skipped = 0; // rows of open folders above `offset`
        bool descended = false;
        for (const Disclosed &folder : disclosedUnder(parent)) {
            const int at = folder.row + skipped;
            if (offset < at)
                break;
            if (offset == at)
                return folder.index;
            if (offset <= at + folder.shownBelow) {
                parent = folder.index;
                offset -= at + 1;
                descended = true;
                break;
            }
            skipped += folder.shownBelow;
        }
        if (!descended)
            return model()->index(offset - skipped, 0, parent);
    }
}

int FileOutlineView::shownRowOf(const QModelIndex &index) const
{
    ensureLayout();
    if (!index.isValid() || index.model() != model())
        return -1;
    const QModelIndex root = rootIndex();
    int row = 0;
    QModelIndex at = index.siblingAtColumn(0);
    while (at.isValid() && at != root) {
        const QModelIndex parent = at.parent();
        if (parent != root) {
            // Shown only when its folder is listed as open under a shown parent.
            const std::vector<Disclosed> &siblings = disclosedUnder(parent.parent());
            const bool isShown =
                std::any_of(siblings.cbegin(), siblings.cend(),
                            [&parent](const Disclosed &folder) { return folder.index == parent; });
            if (!isShown)
                return -1;
        }
        int within = at.row();
        for (const Disclosed &folder : disclosedUnder(parent)) {
            if (folder.row >= at.row())
                break;
            within += folder.shownBelow;
        }
        row += within + (parent != root ? 1 : 0);
        at = parent;
    }
    if (at != root)
        return -1;
    return row < m_shownRows ? row : -1;
}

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

int FileOutlineView::depthOf(const QModelIndex &index) const
{
    // Top-level rows have their triangle's room too.
    int depth = 1;
    const QModelIndex root = rootIndex();
    for (QModelIndex up = index.parent(); up.isValid() && up != root; up = up.parent())
        ++depth;
    return depth;
}

int FileOutlineView::treeColumn() const { return m_header->logicalIndex(0); }

void FileOutlineView::setIndentation(int indentation)
{
    if (indentation == m_indentation)
        return;
    m_indentation = indentation;
    viewport()->update();
}

void FileOutlineView::doItemsLayout()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first =
        model() != nullptr ? model()->index(0, 0, rootIndex()) : QModelIndex();
    if (QAbstractItemDelegate *delegate = itemDelegate())
        m_rowHeight = std::max(1, delegate->sizeHint(option, first).height());
    forgetLayout();
    QAbstractItemView::doItemsLayout();
}

void FileOutlineView::updateScrollRanges()
{
    const int viewHeight = viewport()->height();
    const qint64 height = qint64(shownRowCount()) * m_rowHeight;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(m_rowHeight);
    vertical->setPageStep(viewHeight);
    vertical->setRange(
        0, int(std::clamp<qint64>(height - viewHeight, 0, std::numeric_limits<int>::max())));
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

int FileOutlineView::shownRowAtY(int y) const
{
    const qint64 content = qint64(y) + verticalOffset();
    if (content < 0)
        return -1;
    const qint64 row = content / m_rowHeight;
    return row < shownRowCount() ? int(row) : -1;
}

QRect FileOutlineView::rowRect(int row) const
{
    return QRect(0, row * m_rowHeight - verticalOffset(), viewport()->width(), m_rowHeight);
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
    int x = m_header->sectionViewportPosition(index.column());
    int width = m_header->sectionSize(index.column());
    if (index.column() == treeColumn()) {
        const int indent = std::min(width, depthOf(index) * m_indentation);
        width -= indent;
        if (!isRightToLeft())
            x += indent;
    }
    return QRect(x, row * m_rowHeight - verticalOffset(), width, m_rowHeight);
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
    const int viewHeight = viewport()->height();
    const int top = row * m_rowHeight;
    const int offset = verticalOffset();
    int target = offset;
    switch (hint) {
    case EnsureVisible:
        if (top < offset)
            target = top;
        else if (top + m_rowHeight > offset + viewHeight)
            target = top + m_rowHeight - viewHeight;
        break;
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + m_rowHeight - viewHeight;
        break;
    case PositionAtCenter:
        target = top - (viewHeight - m_rowHeight) / 2;
        break;
    }
    verticalScrollBar()->setValue(target);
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
    if (!index.isValid())
        return false;
    const QModelIndex first = index.siblingAtColumn(0);
    return std::any_of(m_expanded.cbegin(), m_expanded.cend(),
                       [&first](const QPersistentModelIndex &open) { return open == first; });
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
        || isExpanded(index))
        return;
    const QModelIndex first = index.siblingAtColumn(0);
    m_expanded.emplace_back(first);
    forgetLayout();
    if (model()->canFetchMore(first))
        model()->fetchMore(first);
    updateGeometries();
    viewport()->update();
    rowsChangedForScreenReader();
    Q_EMIT expanded(first);
}

void FileOutlineView::collapse(const QModelIndex &index)
{
    if (!index.isValid() || !isExpanded(index))
        return;
    const QModelIndex first = index.siblingAtColumn(0);
    std::erase_if(m_expanded,
                  [&first](const QPersistentModelIndex &open) { return open == first; });
    forgetLayout();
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
    const int x = m_header->sectionViewportPosition(column);
    const int width = m_header->sectionSize(column);
    const int indent = depthOf(index) * m_indentation;
    const int y = row * m_rowHeight - verticalOffset();
    const QRect rect = isRightToLeft()
                           ? QRect(x + width - indent, y, m_indentation, m_rowHeight)
                           : QRect(x + indent - m_indentation, y, m_indentation, m_rowHeight);
    return rect.intersected(QRect(x, y, width, m_rowHeight));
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

QItemSelection FileOutlineView::shownRowsSelection(int first, int last) const
{
    QItemSelection selection;
    if (model() == nullptr)
        return selection;
    first = std::max(first, 0);
    last = std::min(last, shownRowCount() - 1);
    // One range per run of neighbouring rows of one folder: a run ends at the folder's
    // last row or at an open folder with rows below it, whose rows come next.
    for (int row = first; row <= last;) {
        const QModelIndex index = indexAtShownRow(row);
        const QModelIndex parent = index.parent();
        int runEnd = model()->rowCount(parent) - 1;
        for (const Disclosed &folder : disclosedUnder(parent)) {
            if (folder.row >= index.row() && folder.shownBelow > 0) {
                runEnd = std::min(runEnd, folder.row);
                break;
            }
        }
        const int take = std::min(runEnd - index.row() + 1, last - row + 1);
        if (take <= 0)
            break; // the model changed under the layout; never loop
        const int lastColumn = model()->columnCount(parent) - 1;
        selection.append(
            QItemSelectionRange(index, model()->index(index.row() + take - 1, lastColumn, parent)));
        row += take;
    }
    return selection;
}

void FileOutlineView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr || rect.isNull())
        return;
    int top = shownRowAtY(std::min(rect.top(), rect.bottom()));
    int bottom = shownRowAtY(std::max(rect.top(), rect.bottom()));
    if (top < 0 && bottom < 0) {
        // Above the first row is never reached; both below the last one is nothing.
        const qint64 topY = qint64(std::min(rect.top(), rect.bottom())) + verticalOffset();
        if (topY >= 0 || shownRowCount() == 0) {
            if (command & QItemSelectionModel::Clear)
                selectionModel()->clear();
            return;
        }
    }
    if (top < 0)
        top = 0;
    if (bottom < 0)
        bottom = shownRowCount() - 1;
    selectionModel()->select(shownRowsSelection(top, bottom), command);
}

void FileOutlineView::selectAll()
{
    if (selectionModel() == nullptr || selectionMode() == SingleSelection
        || selectionMode() == NoSelection || shownRowCount() == 0)
        return;
    selectionModel()->select(shownRowsSelection(0, shownRowCount() - 1),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRegion FileOutlineView::visualRegionForSelection(const QItemSelection &selection) const
{
    // The band of rows on screen that the ranges touch: a selection of a million rows
    // is still one rectangle to repaint.
    const int firstShown = std::max(0, verticalOffset() / m_rowHeight);
    const int lastShown = firstShown + viewport()->height() / m_rowHeight + 1;
    int top = std::numeric_limits<int>::max();
    int bottom = -1;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        // The rows of open folders inside the range lie between its ends too.
        const int first = shownRowOf(range.topLeft());
        const int last = shownRowOf(range.bottomRight());
        if (first < 0 || last < 0)
            continue;
        if (last < firstShown || first > lastShown)
            continue;
        top = std::min(top, std::max(first, firstShown));
        bottom = std::max(bottom, std::min(last, lastShown));
        if (top == firstShown && bottom == lastShown)
            break;
    }
    if (bottom < top)
        return {};
    const QRect band = rowRect(top).united(rowRect(bottom));
    return QRegion(band);
}

QModelIndex FileOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = shownRowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : treeColumn();
    if (!current.isValid())
        return indexAtShownRow(0).siblingAtColumn(treeColumn());
    int row = shownRowOf(current);
    if (row < 0) {
        // Inside a folder closed since: from the closed folder's row.
        QModelIndex up = current.parent();
        for (; up.isValid() && shownRowOf(up) < 0; up = up.parent()) {
        }
        row = std::max(0, shownRowOf(up));
    }
    const int page = std::max(1, viewport()->height() / m_rowHeight);
    // Left closes and Right opens on the side the names start from.
    if (isRightToLeft() && cursorAction == MoveLeft)
        cursorAction = MoveRight;
    else if (isRightToLeft() && cursorAction == MoveRight)
        cursorAction = MoveLeft;
    const QModelIndex first = current.siblingAtColumn(0);
    switch (cursorAction) {
    case MoveNext:
    case MoveDown:
        row = std::min(row + 1, count - 1);
        break;
    case MovePrevious:
    case MoveUp:
        row = std::max(row - 1, 0);
        break;
    case MovePageDown:
        row = std::min(row + page, count - 1);
        break;
    case MovePageUp:
        row = std::max(row - page, 0);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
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
    const int first = std::max(0, verticalOffset() / m_rowHeight);
    const int last = std::min(shownRowCount() - 1, first + viewport()->height() / m_rowHeight);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexAtShownRow(row).siblingAtColumn(column);
        int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
        if (column == treeColumn())
            width += depthOf(index) * m_indentation;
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
    const int first = std::max(0, (exposed.top() + offset) / m_rowHeight);
    const int last = std::min(count - 1, (exposed.bottom() + offset) / m_rowHeight);
    for (int row = first; row <= last; ++row)
        paintRow(painter, base, indexAtShownRow(row), row, exposed);
    // Below the last row the stripes go on to the bottom.
    if (alternatingRowColors()) {
        QStyleOptionViewItem stripe = base;
        for (int row = std::max(first, count);
             row * m_rowHeight - offset <= exposed.bottom() && row < count + 10000; ++row) {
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
    const int y = row * m_rowHeight - verticalOffset();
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
        QRect cell(x, y, width, m_rowHeight);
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
            const int indent = std::min(width, depthOf(index) * m_indentation);
            const QRect branches = isRightToLeft()
                                       ? QRect(x + width - indent, y, indent, m_rowHeight)
                                       : QRect(x, y, indent, m_rowHeight);
            QStyleOptionViewItem branchOption = cellOption;
            branchOption.rect = branches;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &branchOption, &painter, this);
            paintBranches(painter, branchOption, cell, index);
            if (isRightToLeft())
                cell.setRight(cell.right() - indent);
            else
                cell.setLeft(cell.left() + indent);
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
                              : m_header->sectionPosition(tree) + depthOf(index) * m_indentation;
        QRect frame(start - m_header->offset(), y, m_header->length() - start, m_rowHeight);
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
    const int depth = depthOf(index);
    const QStyle::State common = option.state
                                 & (QStyle::State_Enabled | QStyle::State_Active
                                    | QStyle::State_Selected | QStyle::State_MouseOver);
    QModelIndex at = index;
    for (int level = depth; level >= 1 && at.isValid(); --level) {
        const int x = isRightToLeft() ? cell.right() + 1 - level * m_indentation
                                      : cell.left() + (level - 1) * m_indentation;
        branch.rect = QRect(x, cell.top(), m_indentation, cell.height()).intersected(cell);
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
