/*
 * Strokes one rounded outline inside a thumbnail's cell, or leaves the painter untouched.
 */
#include "views/SelectionBorder.h"

#include <QPainter>
#include <QPen>

namespace Vorel {

void updateSelectionBorder(QPainter &painter,
                           const QRectF &cell,
                           bool isSelected,
                           const QColor &highlight,
                           qreal width,
                           qreal radius)
{
    if (!isSelected)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(highlight, width));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so a width of 2.0 moves the path in by 1 to keep the stroke within
    // the cell.
    const qreal half = width / 2;
    painter.drawRoundedRect(cell.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

} // namespace Vorel
