#pragma once

#include <QHash>
#include <QItemSelection>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QRect>
#include <vector>

class QAbstractItemModel;

namespace Vorel {

// Where an outline's rows are, apart from any widget: the items under a root with every
// open folder's items below it, each row of one height, a name indented by its depth.
//
// The rows are laid out by arithmetic: row n is at n times the row height, and the item
// in a row is found through the open folders alone. A layout that keeps a record per row
// costs tens of megabytes of fresh memory at a million rows, which the first show of a
// large folder spent most of its time on.
//
// Heights are in the content: 0 is the top of the first row, whatever the scroll offset.
class OutlineLayout final
{
public:
    // Shown rows, first to last; none when the last is before the first.
    struct Rows
    {
        int first = 0;
        int last = -1;
        bool isEmpty() const { return last < first; }
        bool operator==(const Rows &) const = default;
    };
    // The cursor's moves that go by rows alone.
    enum class Move
    {
        Down,
        Up,
        PageDown,
        PageUp,
        Home,
        End
    };
    // Where a row scrolled to comes to stand in a view.
    enum class Placement
    {
        Visible,
        Top,
        Bottom,
        Center
    };

    // The model and the item whose children are the top-level rows. A change of either
    // lays the rows out again when next asked; the open folders stay open.
    void setModel(const QAbstractItemModel *model, const QModelIndex &root);
    // The model's rows changed: they are laid out again when next asked.
    void invalidate() { m_isCurrent = false; }

    int rowHeight() const { return m_rowHeight; }
    // At least 1.
    void setRowHeight(int height);
    int indentation() const { return m_indentation; }
    void setIndentation(int indentation) { m_indentation = indentation; }

    // The open folders, kept by the model as rows come and go. An index of any column
    // stands for its row.
    bool isExpanded(const QModelIndex &index) const;
    // False when the folder was open already (or closed already), or is not an item.
    bool expand(const QModelIndex &index);
    bool collapse(const QModelIndex &index);
    void collapseAll();

    // The rows as shown; the indexes are of the first column.
    int rowCount() const;
    QModelIndex indexAt(int row) const;
    // -1 when the item is inside a closed folder or not in this layout's model.
    int rowOf(const QModelIndex &index) const;
    // 1 for a top-level row: it has its triangle's room too.
    int depthOf(const QModelIndex &index) const;
    // The rows as ranges of whole rows, one per run of neighbouring rows of one folder.
    QItemSelection selection(Rows rows) const;
    // The band of `within` that the ranges' rows touch (the rows of open folders inside
    // a range lie between its ends too).
    Rows rowsTouched(const QItemSelection &selection, Rows within) const;

    // Along the rows.
    qint64 height() const { return qint64(rowCount()) * m_rowHeight; }
    int top(int row) const { return row * m_rowHeight; }
    // The row at a height; -1 above the first and below the last.
    int rowAt(qint64 y) const;
    // The rows a band of heights shows (its bottom included), within the rows there are;
    // when there are none, the first is where the band starts all the same.
    Rows rowsBetween(qint64 top, qint64 bottom) const;
    // The rows a band drawn over the rows takes: from the first row when it starts above
    // them, to the last when it ends below; none when it lies below the last.
    Rows rowsOfBand(qint64 top, qint64 bottom) const;
    // The rows a page of a view's height moves by.
    int pageRows(int viewHeight) const;
    // The row a move from `row` reaches, within the rows there are.
    int moved(int row, Move move, int viewHeight) const;
    // The scroll offset that places `row` in a view of that height scrolled to `offset`.
    int scrolledTo(int row, Placement placement, int offset, int viewHeight) const;
    // The largest scroll offset.
    int scrollRange(int viewHeight) const;

    // Across the column of names, whose cell is `cell` in the row of `index`.
    int indentOf(const QModelIndex &index) const { return depthOf(index) * m_indentation; }
    // The triangles' room at the name's start, within the cell.
    QRect indentRect(const QRect &cell, const QModelIndex &index, bool isRightToLeft) const;
    // The cell without that room.
    QRect nameRect(const QRect &cell, const QModelIndex &index, bool isRightToLeft) const;
    // The square of one level of the indent, 1 the outermost, within the cell: an item's
    // triangle is at its depth, the lines of the folders it is in further out.
    QRect levelRect(const QRect &cell, int level, bool isRightToLeft) const;

private:
    // An open folder whose rows are shown, under a parent whose rows are shown.
    struct Disclosed
    {
        int row;
        QModelIndex index;
        // Rows shown below it: its items and those of the folders open inside it.
        int shownBelow;
    };

    void ensureCurrent() const;
    const std::vector<Disclosed> &disclosedUnder(const QModelIndex &parent) const;

    const QAbstractItemModel *m_model = nullptr;
    QPersistentModelIndex m_root;
    int m_rowHeight = 22;
    int m_indentation = 20;
    // Few: the folders the user opened.
    std::vector<QPersistentModelIndex> m_expanded;
    mutable bool m_isCurrent = false;
    mutable int m_rowCount = 0;
    mutable QHash<QModelIndex, std::vector<Disclosed>> m_disclosed;
};

} // namespace Vorel
