#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace Vorel {

// The selection border of a thumbnail item: a rounded line of `width` in `highlight`
// drawn just inside `cell` when the item is selected; nothing when it is not, so the
// item's own background shows through. Shared by every strip of thumbnails.
void updateSelectionBorder(QPainter &painter,
                           const QRectF &cell,
                           bool isSelected,
                           const QColor &highlight,
                           qreal width = 2.0,
                           qreal radius = 4.0);

} // namespace Vorel
