#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QModelIndex;

namespace Vorel {

class FileOutlineView;

// What a screen reader is told of the list view: a tree whose cells are the rows'
// columns as shown (open folders' items included), each with its text, whether it
// is selected or the cursor's, and a folder's whether it is open. Qt's own
// interfaces for its item views are not public, so the view has this one, made
// through the factory that installFileOutlineAccessibility puts in place.
class FileOutlineAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit FileOutlineAccessible(FileOutlineView *view);
    ~FileOutlineAccessible() override;

    FileOutlineView *view() const;

    // QAccessibleInterface
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The model column shown at `column` (visible columns in their order), or -1.
    int modelColumn(int column) const;
    int shownColumn(int modelColumn) const;
    // The header of the shown column `column`, which the column's cells name.
    QAccessibleInterface *columnHeader(int column) const;

private:
    // Cells made so far by place, so a screen reader asking twice gets the same one.
    mutable QHash<quint64, QAccessible::Id> m_cells;
    mutable QHash<int, QAccessible::Id> m_headers;
    void forgetCells();
};

// Registers the factory once; views made before and after are all covered.
void installFileOutlineAccessibility();
// The child number a screen reader knows the cell at `index` by, or -1.
int accessibleChildOf(FileOutlineView &view, const QModelIndex &index);

} // namespace Vorel
