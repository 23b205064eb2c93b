/*
 * Shared drawing helpers for item cells: one fits a thumbnail or icon into a square, the other
 * breaks a name into lines and shortens it from the middle when it needs too many. Neither keeps
 * any state between calls.
 */
#include "views/ItemPainting.h"

#include "views/FileIcons.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

namespace Vorel {

void paintItemImage(QPainter &painter,
                    const QRectF &square,
                    const FileItem &item,
                    const QPixmap &thumbnail)
{
    if (thumbnail.isNull()) {
        paintItemIcon(painter, square.toAlignedRect(), item);
        return;
    }
    QSizeF size = thumbnail.deviceIndependentSize();
    // Scales up as well as down: 200 by 100 in a 96 square becomes 96 by 48, with 24 free above
    // and below.
    size.scale(square.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(square.center());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, thumbnail, QRectF(thumbnail.rect()));
    painter.restore();
}

namespace {

// Stops one line past `stopAfter`, which is enough to tell the caller that the text doesn't fit
// without laying out the rest. A word too long for a line is broken anywhere.
QStringList wrapped(const QString &text, const QFont &font, int width, int stopAfter)
{
    QTextLayout layout(text);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line has no extent until it gets a width, so this comes before its start and length
        // are read.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
        if (lines.size() > stopAfter)
            break;
    }
    layout.endLayout();
    return lines;
}

} // namespace

QStringList wrappedName(const QString &name, const QFont &font, int width, int maxLines)
{
    if (width <= 0 || maxLines <= 0)
        return {};
    QStringList lines = wrapped(name, font, width, maxLines);
    if (lines.size() <= maxLines)
        return lines;
    // The longest middle-elided form that still fits.
    const QString ellipsis(QChar(0x2026));
    QString best = ellipsis;
    qsizetype low = 1;
    // The whole name has already failed, so at least one character has to go.
    qsizetype high = name.size() - 1;
    while (low <= high) {
        const qsizetype kept = (low + high) / 2;
        // The start gets the odd character: keeping 5 of "abcdefghij" gives "abc…ij". If no
        // candidate fits, the lone ellipsis stays.
        const qsizetype head = (kept + 1) / 2;
        QString candidate = name.left(head) + ellipsis + name.right(kept - head);
        if (wrapped(candidate, font, width, maxLines).size() <= maxLines) {
            best = std::move(candidate);
            low = kept + 1;
        } else {
            high = kept - 1;
        }
    }
    return wrapped(best, font, width, maxLines);
}

} // namespace Vorel
