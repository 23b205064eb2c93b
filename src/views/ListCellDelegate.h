#pragma once

#include "model/FileItem.h"

#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

namespace Vorel {

class FileTreeModel;

// Draws the list view's cells: the name cell with its icon (or thumbnail), the
// name elided in the middle and the tag dots after it; the other columns as
// secondary text. Also makes the in-place rename editor, which starts with the
// base name selected.
class ListCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // A thumbnail for the item at the icon size, or a null pixmap when none is
    // ready; the owner repaints the row when one arrives.
    using ThumbnailLookup = std::function<QPixmap(const FileItem &item, double size, qreal scale)>;

    ListCellDelegate(FileTreeModel &model, QObject *parent);

    void setIconSize(double size) { m_iconSize = size; }
    double iconSize() const { return m_iconSize; }
    int rowHeight() const;
    void setThumbnailLookup(ThumbnailLookup lookup) { m_thumbnailLookup = std::move(lookup); }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    void paintNameCell(QPainter *painter,
                       const QStyleOptionViewItem &option,
                       const FileItem &item) const;
    QRect textRect(const QRect &cell) const;

    FileTreeModel &m_model;
    double m_iconSize = 16.0;
    ThumbnailLookup m_thumbnailLookup;
};

} // namespace Vorel
