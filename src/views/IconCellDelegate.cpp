/*
 * Lays out and draws one cell of the icon grid and places the name editor over it. The geometry
 * runs one way: gridStep is the area the view hands over, cellRect takes the gaps off it, iconRect
 * places the image in what remains, and the name and tag dots hang below the image. Painting and
 * editor placement both start from cellRect and iconRect, so they move together when the icon size
 * changes. The item comes from the model by row, the drop target and emphasis from the view.
 */
#include "views/IconCellDelegate.h"

#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"
#include "views/TagDotsView.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace Vorel {

namespace {

constexpr int horizontalGap = 6;
constexpr int verticalGap = 10;

} // namespace

// The view becomes the delegate's parent and so owns it; the model is held by reference and has to
// outlive any painting.
IconCellDelegate::IconCellDelegate(FileItemListModel &model, FileCollectionView &view)
    : FileCellDelegate(96.0, model, &view)
    , m_model(model)
    , m_view(view)
{
}

QSize IconCellDelegate::cellSize(double size)
{
    // At size 64 the edge gives 80, which the minimum raises to 84, with a height of 112; at 96
    // the cell is 112 by 144.
    const int edge = int(std::round(size));
    return {std::max(edge + 16, 84), edge + 48};
}

QSize IconCellDelegate::gridStep(double size)
{
    return cellSize(size) + QSize(horizontalGap, verticalGap);
}

// Half of each gap goes on either side, so the cell starts 3 right of and 5 below the step's
// corner. Its size comes from iconSize(), not from the step, so the two agree only while the
// view's grid size was set from the same icon size.
QRect IconCellDelegate::cellRect(const QRect &step) const
{
    const QSize cell = cellSize(iconSize());
    return {step.left() + horizontalGap / 2, step.top() + verticalGap / 2, cell.width(),
            cell.height()};
}

QRectF IconCellDelegate::iconRect(const QRect &cell) const
{
    const double size = iconSize();
    return {cell.left() + (cell.width() - size) / 2.0, cell.top() + 4.0, size, size};
}

// The same step that IconViewController::setIconSize gives the view as its grid size; the two have
// to stay equal.
QSize IconCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return gridStep(iconSize());
}

void IconCellDelegate::paint(QPainter *painter,
                             const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const FileItem *item = m_model.itemAt(index.row());
    if (item == nullptr)
        return;
    const QRect cell = cellRect(option.rect);
    const QRectF icon = iconRect(cell);
    const bool selected = option.state & QStyle::State_Selected;
    const bool dropTarget = m_view.dropTargetRow() == index.row();
    const QPalette::ColorGroup group =
        m_view.isEmphasised() ? QPalette::Active : QPalette::Inactive;
    const QPalette &palette = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The opacity holds until restore(), so it also thins the highlights: a hidden, selected item
    // gets its 0.1 backdrop at 0.055.
    painter->setOpacity(item->isHidden ? 0.55 : 1.0);
    if (selected || dropTarget) {
        // A drop target wins over a selection and uses the active colours even when the view isn't
        // emphasised, because a drag may come from elsewhere.
        QColor behind = dropTarget ? palette.color(QPalette::Active, QPalette::Highlight)
                                   : palette.color(group, QPalette::WindowText);
        behind.setAlphaF(dropTarget ? 0.3f : 0.1f);
        QPainterPath path;
        path.addRoundedRect(icon.adjusted(-3, -3, 3, 3), 6, 6);
        painter->fillPath(path, behind);
    }

    const qreal scale = m_view.devicePixelRatioF();
    paintItemImage(*painter, icon, *item, thumbnailFor(*item, scale));

    const QFont font = option.font;
    const QFontMetrics metrics(font);
    const int textWidth = cell.width() - 4;
    const QStringList lines = wrappedName(item->displayName(), font, textWidth, 2);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // QRectF's bottom is the true edge, so at size 96 the name starts 4 + 96 + 6 = 106 below the
    // cell's top.
    const int nameTop = int(std::ceil(icon.bottom())) + 6;
    // Fits the widest line rather than the cell, with 2 pixels to spare at each side and 1 above
    // and below.
    const QRect nameBox(cell.left() + (cell.width() - widest) / 2 - 2, nameTop - 1, widest + 4,
                        metrics.height() * int(lines.size()) + 2);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(nameBox), 4, 4);
        painter->fillPath(path, palette.color(group, QPalette::Highlight));
    }
    painter->setFont(font);
    painter->setPen(palette.color(group, nameRole(*item, selected)));
    // The lines are already broken, so each is drawn in its own rectangle, exactly as wide as the
    // width they were wrapped to.
    for (int line = 0; line < int(lines.size()); ++line) {
        const QRect lineRect(cell.left() + 2, nameTop + line * metrics.height(), textWidth,
                             metrics.height());
        painter->drawText(lineRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                          lines[line]);
    }

    const QList<QColor> dots = TagDotsView::colorsFor(item->tagNames);
    if (!dots.isEmpty()) {
        const QSize size = TagDotsView::dotsSize(int(dots.size()));
        // QRect's bottom is its last pixel row, so adding 2 leaves one clear row between the name
        // box and the dots.
        const QRectF dotsRect(cell.left() + (cell.width() - size.width()) / 2.0,
                              nameBox.bottom() + 2, size.width(), size.height());
        TagDotsView::paintDots(*painter, dotsRect, dots, palette.color(QPalette::Base));
    }
    painter->restore();
}

const FileItem *IconCellDelegate::itemAt(const QModelIndex &index) const
{
    return m_model.itemAt(index.row());
}

void IconCellDelegate::setUpEditor(QLineEdit &editor) const
{
    editor.setAlignment(Qt::AlignHCenter);
}

void IconCellDelegate::updateEditorGeometry(QWidget *editor,
                                            const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    const QRect cell = cellRect(option.rect);
    // Starts 3 pixels above where paint puts the name.
    const int top = int(std::ceil(iconRect(cell).bottom())) + 3;
    const int height = editor->sizeHint().height();
    // Wider than the cell where a long name needs it, centred under the icon.
    const int width = std::max(cell.width(), 160);
    editor->setGeometry(cell.center().x() - width / 2, top, width, height);
}

} // namespace Vorel
