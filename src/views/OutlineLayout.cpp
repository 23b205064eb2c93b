/*
 * Converts between shown row numbers, model indexes and pixel positions of an outline. Queries
 * about rows first go through `ensureCurrent`, which rebuilds the row count and the per-parent
 * lists of disclosed folders when `m_isCurrent` is false. Changing the root or the open folders
 * only clears that flag, so several changes in a row cost one rebuild. `indexAt` walks down those
 * lists from the root and `rowOf` walks up them, each undoing the other; scrolling, cursor moves
 * and selection ranges build on these two and on the fixed row height.
 */
#include "views/OutlineLayout.h"

#include <QAbstractItemModel>
#include <QSet>
#include <algorithm>
#include <limits>

namespace Vorel {

void OutlineLayout::setModel(const QAbstractItemModel *model, const QModelIndex &root)
{
    if (model == m_model && root == m_root)
        return;
    // The open folders are left alone: those not reached from the new root are skipped when the
    // rows are laid out, and show open again if the root goes back.
    m_model = model;
    m_root = root;
    m_isCurrent = false;
}

// `rowAt`, `rowsBetween` and `pageRows` divide by the height, so it must not be 0. Row numbers
// don't depend on it, so the layout stays current.
void OutlineLayout::setRowHeight(int height) { m_rowHeight = std::max(1, height); }

// Open folders

bool OutlineLayout::isExpanded(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    // Entries are stored with column 0, so an index of another column must be brought there before
    // comparing.
    const QModelIndex first = index.siblingAtColumn(0);
    return std::any_of(m_expanded.cbegin(), m_expanded.cend(),
                       [&first](const QPersistentModelIndex &open) { return open == first; });
}

bool OutlineLayout::expand(const QModelIndex &index)
{
    if (!index.isValid() || isExpanded(index))
        return false;
    m_expanded.emplace_back(index.siblingAtColumn(0));
    m_isCurrent = false;
    return true;
}

bool OutlineLayout::collapse(const QModelIndex &index)
{
    if (!isExpanded(index))
        return false;
    const QModelIndex first = index.siblingAtColumn(0);
    // Only this folder's entry goes. Folders open inside it stay in the list, hidden, and are open
    // again when it is expanded.
    std::erase_if(m_expanded,
                  [&first](const QPersistentModelIndex &open) { return open == first; });
    m_isCurrent = false;
    return true;
}

void OutlineLayout::collapseAll()
{
    m_expanded.clear();
    m_isCurrent = false;
}

// The rows as shown

void OutlineLayout::ensureCurrent() const
{
    if (m_isCurrent)
        return;
    // Set before the null check, so a layout without a model counts as laid out, with no rows. The
    // lists built below hold plain indexes, which a model change makes stale: `invalidate` has to
    // follow such a change.
    m_isCurrent = true;
    m_disclosed.clear();
    m_rowCount = 0;
    if (m_model == nullptr)
        return;
    const QModelIndex root = m_root;
    // The open folders whose every parent is open, deepest first, so that each
    // folder's count of shown rows is complete before its parent adds it in.
    QSet<QModelIndex> open;
    // A persistent index turns invalid when the model removes its row; such entries are passed
    // over.
    for (const QPersistentModelIndex &index : m_expanded) {
        if (index.isValid())
            open.insert(index);
    }
    std::vector<std::pair<int, QModelIndex>> shown;
    for (const QModelIndex &index : std::as_const(open)) {
        int depth = 0;
        QModelIndex up = index.parent();
        // Climbs while each parent is open. A closed parent stops the climb short of the root, so
        // the test after the loop drops the folder.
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
    // With 10 top-level rows, folder A holding 3 items and folder B in A holding 5, B comes first
    // and adds 5 to A; A then counts 3 + 5 = 8 and adds that to the root, for 18 rows in total.
    for (const auto &[depth, index] : shown) {
        const qint64 count = m_model->rowCount(index) + below.value(index);
        below[index.parent()] += count;
        m_disclosed[index.parent()].push_back(
            {index.row(), index, int(std::min<qint64>(count, std::numeric_limits<int>::max()))});
    }
    // `indexAt`, `rowOf` and `selection` stop at the first folder past their row, which needs the
    // lists in row order.
    for (std::vector<Disclosed> &folders : m_disclosed)
        std::sort(folders.begin(), folders.end(),
                  [](const Disclosed &a, const Disclosed &b) { return a.row < b.row; });
    const qint64 total = m_model->rowCount(root) + below.value(root);
    // Capping at half the int range leaves room for sums such as `row + 1`.
    m_rowCount = int(std::min<qint64>(total, std::numeric_limits<int>::max() / 2));
}

const std::vector<OutlineLayout::Disclosed> &
OutlineLayout::disclosedUnder(const QModelIndex &parent) const
{
    // Static, so that a reference can be returned for a parent with no open folders.
    static const std::vector<Disclosed> none;
    const auto it = m_disclosed.constFind(parent);
    return it == m_disclosed.cend() ? none : *it;
}

int OutlineLayout::rowCount() const
{
    ensureCurrent();
    return m_rowCount;
}

QModelIndex OutlineLayout::indexAt(int row) const
{
    ensureCurrent();
    if (row < 0 || row >= m_rowCount || m_model == nullptr)
        return {};
    QModelIndex parent = m_root;
    int offset = row; // within the rows shown under `parent`
    // Each pass handles one folder level. With A at top-level row 2 showing 3 items, row 4 falls
    // within A and becomes offset 4 - 3 = 1, A's second item; row 7 lies past A, so 7 - 3 gives
    // top-level row 4.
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
            return m_model->index(offset - skipped, 0, parent);
    }
}

int OutlineLayout::rowOf(const QModelIndex &index) const
{
    ensureCurrent();
    if (!index.isValid() || index.model() != m_model)
        return -1;
    const QModelIndex root = m_root;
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
        // The row within its parent, plus what the open folders before it show. The item's own
        // rows come after it, hence `>=` in the break.
        int within = at.row();
        for (const Disclosed &folder : disclosedUnder(parent)) {
            if (folder.row >= at.row())
                break;
            within += folder.shownBelow;
        }
        // The extra 1 is the parent folder's own row. A's second item gives 1 + 1, then A adds 2:
        // row 4.
        row += within + (parent != root ? 1 : 0);
        at = parent;
    }
    // The climb ended without meeting the root, so the item lies outside it.
    if (at != root)
        return -1;
    return row < m_rowCount ? row : -1;
}

int OutlineLayout::depthOf(const QModelIndex &index) const
{
    // Needs no current layout: it climbs the model's parents, whether or not the item is shown.
    int depth = 1;
    const QModelIndex root = m_root;
    for (QModelIndex up = index.parent(); up.isValid() && up != root; up = up.parent())
        ++depth;
    return depth;
}

QItemSelection OutlineLayout::selection(Rows rows) const
{
    QItemSelection selection;
    if (m_model == nullptr)
        return selection;
    const int first = std::max(rows.first, 0);
    const int last = std::min(rows.last, rowCount() - 1);
    // One range per run of neighbouring rows of one folder: a run ends at the folder's
    // last row or at an open folder with rows below it, whose rows come next.
    for (int row = first; row <= last;) {
        const QModelIndex index = indexAt(row);
        const QModelIndex parent = index.parent();
        // If A at top-level row 2 of 10 shows 3 items, rows 0 to 7 become three ranges: top-level
        // 0 to 2, A's items 0 to 2, then top-level 3 to 4.
        int runEnd = m_model->rowCount(parent) - 1;
        for (const Disclosed &folder : disclosedUnder(parent)) {
            if (folder.row >= index.row() && folder.shownBelow > 0) {
                runEnd = std::min(runEnd, folder.row);
                break;
            }
        }
        const int take = std::min(runEnd - index.row() + 1, last - row + 1);
        if (take <= 0)
            break; // the model changed under the layout; never loop
        const int lastColumn = m_model->columnCount(parent) - 1;
        selection.append(
            QItemSelectionRange(index, m_model->index(index.row() + take - 1, lastColumn, parent)));
        row += take;
    }
    return selection;
}

OutlineLayout::Rows OutlineLayout::rowsTouched(const QItemSelection &selection, Rows within) const
{
    // Starts inverted, so the first range met sets both ends and an untouched band reads as empty.
    Rows band{std::numeric_limits<int>::max(), -1};
    if (within.isEmpty())
        return {};
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        const int first = rowOf(range.topLeft());
        const int last = rowOf(range.bottomRight());
        if (first < 0 || last < 0)
            continue;
        if (last < within.first || first > within.last)
            continue;
        band.first = std::min(band.first, std::max(first, within.first));
        band.last = std::max(band.last, std::min(last, within.last));
        // The band can't grow past `within`, so the remaining ranges need no look.
        if (band == within)
            break;
    }
    return band.isEmpty() ? Rows{} : band;
}

// Along the rows

int OutlineLayout::rowAt(qint64 y) const
{
    // Division rounds toward zero, so without this a height just above the first row would land in
    // row 0.
    if (y < 0)
        return -1;
    const qint64 row = y / m_rowHeight;
    return row < rowCount() ? int(row) : -1;
}

OutlineLayout::Rows OutlineLayout::rowsBetween(qint64 top, qint64 bottom) const
{
    const qint64 first = std::max<qint64>(0, top / m_rowHeight);
    const qint64 last = std::min<qint64>(rowCount() - 1, bottom / m_rowHeight);
    return {int(std::min<qint64>(first, std::numeric_limits<int>::max())), int(last)};
}

OutlineLayout::Rows OutlineLayout::rowsOfBand(qint64 top, qint64 bottom) const
{
    // A band may be given from its lower end to its upper one.
    if (bottom < top)
        std::swap(top, bottom);
    const int count = rowCount();
    if (count == 0 || top >= height())
        return {};
    return {std::max(0, rowAt(top)), bottom >= height() ? count - 1 : std::max(0, rowAt(bottom))};
}

// At least one row, so a page move still advances in a view lower than a row.
int OutlineLayout::pageRows(int viewHeight) const { return std::max(1, viewHeight / m_rowHeight); }

int OutlineLayout::moved(int row, Move move, int viewHeight) const
{
    const int last = rowCount() - 1;
    if (last < 0)
        return -1;
    switch (move) {
    case Move::Down:
        // A `row` of -1, for no current row, goes to row 0.
        return std::clamp(row + 1, 0, last);
    case Move::Up:
        return std::clamp(row - 1, 0, last);
    case Move::PageDown:
        return std::clamp(row + pageRows(viewHeight), 0, last);
    case Move::PageUp:
        return std::clamp(row - pageRows(viewHeight), 0, last);
    case Move::Home:
        return 0;
    case Move::End:
        return last;
    }
    return row;
}

// The result isn't held to the scroll range: with rows of 22 and a view of 100, `Bottom` for row 0
// gives 22 - 100 = -78.
int OutlineLayout::scrolledTo(int row, Placement placement, int offset, int viewHeight) const
{
    const int rowTop = top(row);
    switch (placement) {
    case Placement::Visible:
        // Visible scrolls the least distance that works, and not at all when the row is fully in
        // view.
        if (rowTop < offset)
            return rowTop;
        if (rowTop + m_rowHeight > offset + viewHeight)
            return rowTop + m_rowHeight - viewHeight;
        return offset;
    case Placement::Top:
        return rowTop;
    case Placement::Bottom:
        return rowTop + m_rowHeight - viewHeight;
    case Placement::Center:
        return rowTop - (viewHeight - m_rowHeight) / 2;
    }
    return offset;
}

int OutlineLayout::scrollRange(int viewHeight) const
{
    // Content lower than the view gives 0 rather than a negative range.
    return int(std::clamp<qint64>(height() - viewHeight, 0, std::numeric_limits<int>::max()));
}

// Across the column of names

QRect OutlineLayout::indentRect(const QRect &cell,
                                const QModelIndex &index,
                                bool isRightToLeft) const
{
    const int indent = std::min(cell.width(), indentOf(index));
    return isRightToLeft
               ? QRect(cell.left() + cell.width() - indent, cell.top(), indent, cell.height())
               : QRect(cell.left(), cell.top(), indent, cell.height());
}

QRect OutlineLayout::nameRect(const QRect &cell, const QModelIndex &index, bool isRightToLeft) const
{
    // Capped at the cell's width, so a deep item in a narrow column gets an empty name rectangle,
    // not one of negative width.
    const int indent = std::min(cell.width(), indentOf(index));
    QRect name = cell;
    if (isRightToLeft)
        name.setRight(name.right() - indent);
    else
        name.setLeft(name.left() + indent);
    return name;
}

QRect OutlineLayout::levelRect(const QRect &cell, int level, bool isRightToLeft) const
{
    // `right()` is the last pixel inside, hence the + 1. Right to left, a cell of 200 from x = 0
    // with an indentation of 20 puts level 1 at 180 and level 2 at 160.
    const int x = isRightToLeft ? cell.right() + 1 - level * m_indentation
                                : cell.left() + (level - 1) * m_indentation;
    return QRect(x, cell.top(), m_indentation, cell.height()).intersected(cell);
}

} // namespace Vorel
