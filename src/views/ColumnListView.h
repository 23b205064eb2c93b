#pragma once

#include "views/FileCollectionView.h"

#include <QBasicTimer>
#include <QPersistentModelIndex>

namespace Vorel {

// The list of one column of the column view: a row per item, top to bottom, every row
// as tall as the first one measured and as wide as the column. A row's place follows
// from its number, so nothing is kept per row: the stock list keeps the position of
// every row, writes them all anew when rows arrive or are re-sorted and copies them to
// size its scroll bar and to scroll to a row, megabytes written and read on the main
// thread for a folder of a million items. Keys, selection by mouse and by keys, scrolling
// by rows and hit-testing answer as the stock list in that layout does.
class ColumnListView final : public FileCollectionView
{
    Q_OBJECT
public:
    explicit ColumnListView(FileCollectionController &controller, QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // Measures the rows again: the delegate's row height may have changed.
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

private:
    int rowCount() const;
    // Every row's size, measured on the last row as the stock list does; at least 1 high.
    QSize rowSize() const;
    // Scroll bar values count rows, not pixels, unless the style asks for pixels.
    bool scrollsByRow() const { return verticalScrollMode() == ScrollPerItem; }
    // The row whose band holds `y` (content coordinates), -1 outside the rows.
    int rowAtContentY(qint64 y) const;
    // The stock list lays out a change of rows in a later event, and anything that asks
    // where a row is runs that layout first.
    void settleLayout() const;

    mutable QSize m_rowSize;
    // A click scrolls its row into view after the double-click time, unless the user
    // scrolls meanwhile.
    QBasicTimer m_delayedScroll;
    QPersistentModelIndex m_pressedIndex;
};

} // namespace Vorel
