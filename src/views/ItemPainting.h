#pragma once

#include "model/FileItem.h"

#include <QPixmap>
#include <QStringList>
#include <functional>

class QFont;
class QPainter;
class QRectF;

namespace Vorel {

// A thumbnail for an item at a size in pixels for a screen scale, or a null pixmap
// when none is ready; the owner repaints the item's cell when one arrives.
using ThumbnailSource = std::function<QPixmap(const FileItem &item, double size, qreal scale)>;

// Draws `thumbnail` kept in its aspect ratio inside `square`, or the item's icon
// when there is none.
void paintItemImage(QPainter &painter,
                    const QRectF &square,
                    const FileItem &item,
                    const QPixmap &thumbnail);

// `name` wrapped into at most `maxLines` lines of `width`; a longer name loses
// characters from its middle (an ellipsis in their place), so its start and its
// extension both stay readable.
QStringList wrappedName(const QString &name, const QFont &font, int width, int maxLines);

} // namespace Vorel
