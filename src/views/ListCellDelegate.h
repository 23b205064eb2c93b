#pragma once

#include "views/FileCellDelegate.h"

namespace Vorel {

class FileTreeModel;

// Draws the list view's cells: the name cell with its icon (or thumbnail), the
// name elided in the middle and the tag dots after it; the other columns as
// secondary text. Also makes the in-place rename editor, which starts with the
// base name selected.
class ListCellDelegate final : public FileCellDelegate
{
    Q_OBJECT
public:
    ListCellDelegate(FileTreeModel &model, QObject *parent);

    int rowHeight() const;

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // The name cell's item; none for the other columns.
    const FileItem *itemAt(const QModelIndex &index) const override;
    void setUpEditor(QLineEdit &editor) const override;

private:
    void paintNameCell(QPainter *painter,
                       const QStyleOptionViewItem &option,
                       const FileItem &item) const;
    QRect textRect(const QRect &cell) const;

    FileTreeModel &m_model;
};

} // namespace Vorel
