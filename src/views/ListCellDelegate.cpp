/*
 * Draws the cells of the list view. Columns other than the name go through Qt's own delegate
 * painting, which calls back into initStyleOption for their colour and elision. For the name cell
 * the style draws just the background, and paintNameCell then adds the image, the name and the tag
 * dots. textRect is shared by painting and the rename editor, so the editor opens over the name.
 */
#include "views/ListCellDelegate.h"

#include "views/FileIcons.h"
#include "views/FileTreeModel.h"
#include "views/ListColumn.h"
#include "views/TagDotsView.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <cmath>

namespace Vorel {

ListCellDelegate::ListCellDelegate(FileTreeModel &model, QObject *parent)
    : FileCellDelegate(16.0, model, parent)
    , m_model(model)
{
}

// Leaves 6 pixels around the icon but never drops below 22: size 16 gives 22, size 32 gives 38.
int ListCellDelegate::rowHeight() const { return int(std::ceil(std::max(iconSize() + 6.0, 22.0))); }

void ListCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base call fills the option from the index, including any text colour of the model's, so
    // the changes below have to follow it to take effect.
    QStyledItemDelegate::initStyleOption(option, index);
    const auto column = ListColumn(index.column());
    // Eliding on the left keeps the end of a location readable.
    option->textElideMode = column == ListColumn::Location ? Qt::ElideLeft : Qt::ElideRight;
    if (column != ListColumn::Name) {
        // Secondary text, unless the row is selected and drawn in the highlight colour.
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
    }
}

// Skips a 2 pixel inset, the icon and a 6 pixel gap: at icon size 16 the text starts 24 from the
// cell's left, and its width shrinks by the same 24.
QRect ListCellDelegate::textRect(const QRect &cell) const
{
    const int icon = int(std::round(iconSize()));
    return QRect(cell.left() + 2 + icon + 6, cell.top(), cell.width() - (2 + icon + 6),
                 cell.height());
}

void ListCellDelegate::paint(QPainter *painter,
                             const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const FileItem *item = m_model.itemFor(index);
    if (item == nullptr)
        return;
    if (ListColumn(index.column()) != ListColumn::Name) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintNameCell(painter, option, *item);
}

void ListCellDelegate::paintNameCell(QPainter *painter,
                                     const QStyleOptionViewItem &option,
                                     const FileItem &item) const
{
    QStyleOptionViewItem opt = option;
    // With text and icon taken out, the style paints the row's background and state without a
    // second name under ours. This happens before the opacity is lowered, so a hidden item's
    // selection keeps its full strength.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setOpacity(item.isHidden ? 0.5 : 1.0);

    const int icon = int(std::round(iconSize()));
    const QRect cell = option.rect;
    const QRect iconRect(cell.left() + 2, cell.top() + (cell.height() - icon) / 2, icon, icon);
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap;
    // Below 32 pixels a thumbnail is asked for only where wantsThumbnail says so. A null result
    // falls through to the plain icon.
    if (hasThumbnails() && (iconSize() >= 32.0 || wantsThumbnail(item)))
        pixmap = thumbnailFor(item, scale);
    if (!pixmap.isNull()) {
        // A thumbnail keeps its aspect ratio inside the icon square.
        QSizeF size = pixmap.deviceIndependentSize();
        size.scale(iconRect.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(iconRect).center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    } else {
        paintItemIcon(*painter, iconRect, item);
    }

    const QList<QColor> dots = TagDotsView::colorsFor(item.tagNames);
    const int dotsWidth = TagDotsView::dotsSize(int(dots.size())).width();
    QRect text = textRect(cell);
    // Room for the dots is set aside before eliding: 4 between name and dots and 4 after them.
    // With dots 20 wide the text gives up 28, so even a name that fills its space leaves them
    // inside the cell.
    text.setRight(text.right() - (dotsWidth > 0 ? dotsWidth + 4 + 4 : 2));
    const QString name =
        option.fontMetrics.elidedText(item.displayName(), Qt::ElideMiddle, text.width());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    painter->setPen(option.palette.color(group, nameRole(item, selected)));
    painter->setFont(option.font);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (dotsWidth > 0) {
        // Measured on the elided name, so the dots follow the text that is actually shown.
        const int nameWidth = option.fontMetrics.horizontalAdvance(name);
        const QRectF dotsRect(text.left() + nameWidth + 4, cell.top(), dotsWidth, cell.height());
        TagDotsView::paintDots(*painter, dotsRect, dots, option.palette.color(QPalette::Base));
    }
    painter->restore();
}

// The width is Qt's own; the height is forced so that it follows the icon size and not the font or
// the column.
QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight());
    return size;
}

const FileItem *ListCellDelegate::itemAt(const QModelIndex &index) const
{
    if (ListColumn(index.column()) != ListColumn::Name)
        return nullptr;
    return m_model.itemFor(index);
}

void ListCellDelegate::setUpEditor(QLineEdit &editor) const { editor.setFrame(true); }

void ListCellDelegate::updateEditorGeometry(QWidget *editor,
                                            const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    QRect rect = textRect(option.rect);
    // Moves only the left edge, so the editor grows by 3: at icon size 16 it starts at 21 while
    // the name is painted at 24. It also covers the tag dots.
    rect.setLeft(rect.left() - 3);
    editor->setGeometry(rect);
}

} // namespace Vorel
