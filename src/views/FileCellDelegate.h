#pragma once

#include "model/FileItem.h"
#include "views/ItemPainting.h"

#include <QPalette>
#include <QStyledItemDelegate>

class QLineEdit;

namespace Vorel {

// What the cells of the icon grid, the list and the gallery strip share: the icon
// size, the thumbnails, the colour of a name, and the in-place name editor, which
// starts with the base name selected and keeps what the user typed.
class FileCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    FileCellDelegate(double iconSize, const QAbstractItemModel &model, QObject *parent);

    void setIconSize(double size) { m_iconSize = size; }
    double iconSize() const { return m_iconSize; }
    void setThumbnailSource(ThumbnailSource source) { m_thumbnails = std::move(source); }

    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The item whose name the cell at `index` shows; none for other cells.
    virtual const FileItem *itemAt(const QModelIndex &index) const = 0;
    // Gives a new name editor its look.
    virtual void setUpEditor(QLineEdit &editor) const;
    bool hasThumbnails() const { return bool(m_thumbnails); }
    // The item's thumbnail at the icon size, or a null pixmap when none is ready;
    // the owner repaints the cell when one arrives.
    QPixmap thumbnailFor(const FileItem &item, qreal scale) const;
    // The colour of a name: a name shown with escapes ("caf\xE9") is not the text it
    // looks like, and the secondary colour sets it apart from its look-alikes.
    static QPalette::ColorRole nameRole(const FileItem &item, bool selected);

private:
    double m_iconSize;
    ThumbnailSource m_thumbnails;
};

} // namespace Vorel
