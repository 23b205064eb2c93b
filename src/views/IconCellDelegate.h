#pragma once

#include "views/FileCellDelegate.h"

namespace Vorel {

class FileCollectionView;
class FileItemListModel;

// Draws the icon grid's cells: the icon or thumbnail with a rounded highlight behind
// it, the name in at most two lines elided in the middle, and the tag dots; hidden
// items at 0.55 opacity. Also makes the in-place name editor.
class IconCellDelegate final : public FileCellDelegate
{
    Q_OBJECT
public:
    IconCellDelegate(FileItemListModel &model, FileCollectionView &view);

    // The cell for icon size `size`: width size + 16 but at least 84, height size + 48.
    static QSize cellSize(double size);
    // A cell with the gaps to its neighbours (6 across, 10 down).
    static QSize gridStep(double size);

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    const FileItem *itemAt(const QModelIndex &index) const override;
    void setUpEditor(QLineEdit &editor) const override;

private:
    QRect cellRect(const QRect &step) const;
    QRectF iconRect(const QRect &cell) const;

    FileItemListModel &m_model;
    FileCollectionView &m_view;
};

} // namespace Vorel
