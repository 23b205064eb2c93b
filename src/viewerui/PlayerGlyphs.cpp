/*
 * Draws the bars' symbols in code, as strokes and fills on a transparent pixmap. One 24 by 24 grid
 * serves every size: the painter is scaled to it once, so coordinates, pen width and font size in
 * the cases are all grid units. Each case starts from the same outline pen and empty brush and
 * changes them for itself. makeGlyphButton puts the finished icon on a button from
 * makePlayerButton.
 */
#include "viewerui/PlayerGlyphs.h"

#include "viewerui/PlayerButtons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Vorel {

QIcon playerGlyphIcon(PlayerGlyph glyph, int size)
{
    // Two pixels per point: a size of 36 gives a 72 pixel square that still counts as 36 points,
    // so the symbol stays sharp on a 2x screen.
    const qreal scale = 2.0;
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 36 points one grid unit is 1.5 points, and the 2 unit pen draws 3 points wide.
    painter.scale(size / 24.0, size / 24.0);
    const QColor ink(255, 255, 255, 235);
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case PlayerGlyph::play: {
        QPainterPath path;
        path.moveTo(7, 4.5);
        path.lineTo(19.5, 12);
        path.lineTo(7, 19.5);
        path.closeSubpath();
        // The pen stays on, so its round joins soften the corners and widen the triangle by 1 unit
        // all round.
        painter.setBrush(ink);
        painter.drawPath(path);
        break;
    }
    case PlayerGlyph::pause:
        // Without the pen the bars keep their 3 unit gap, from 10.5 to 13.5; an outline would take
        // 1 unit from each side.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(6, 5, 4.5, 14), 1, 1);
        painter.drawRoundedRect(QRectF(13.5, 5, 4.5, 14), 1, 1);
        break;
    case PlayerGlyph::back10:
    case PlayerGlyph::forward10: {
        const bool isForward = glyph == PlayerGlyph::forward10;
        // An open circle with its arrow head at the top, pointing the skip's way.
        const QRectF circle(3.5, 4.5, 17, 17);
        // Angles are sixteenths of a degree, counterclockwise from three o'clock. Forward runs
        // clockwise from 100 over the top and round to 140, back mirrors it from 80 to 40, and
        // each leaves a 40 degree gap.
        painter.drawArc(circle, isForward ? 100 * 16 : 80 * 16, isForward ? -320 * 16 : 320 * 16);
        const QPointF tip(12, 4.5);
        const qreal dir = isForward ? 1 : -1;
        painter.drawLine(tip, tip + QPointF(-2.5 * dir, -2.5));
        painter.drawLine(tip, tip + QPointF(-2.5 * dir, 2.5));
        QFont font = QApplication::font();
        font.setPixelSize(8);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(circle, Qt::AlignCenter, u"10"_s);
        break;
    }
    case PlayerGlyph::speaker: {
        QPainterPath body;
        body.moveTo(3, 9);
        body.lineTo(7, 9);
        body.lineTo(12, 4.5);
        body.lineTo(12, 19.5);
        body.lineTo(7, 15);
        body.lineTo(3, 15);
        body.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(body);
        // The waves need the pen again: each spans 60 degrees above and below the horizontal,
        // bulging to the right.
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(9, 8, 8, 8), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(8, 4.5, 14, 15), -60 * 16, 120 * 16);
        break;
    }
    case PlayerGlyph::captions: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3.5, 3.5);
        painter.drawPath(bubble);
        painter.drawLine(QPointF(8, 17), QPointF(7, 21));
        painter.drawLine(QPointF(7, 21), QPointF(12, 17));
        painter.drawLine(QPointF(7, 9), QPointF(17, 9));
        painter.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
        break;
    }
    case PlayerGlyph::ellipsis:
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (qreal x : {7.5, 12.0, 16.5})
            painter.drawEllipse(QPointF(x, 12), 1.5, 1.5);
        break;
    case PlayerGlyph::fullScreen:
        painter.drawLine(QPointF(10.5, 10.5), QPointF(4.5, 4.5));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(4.5, 10));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(10, 4.5));
        painter.drawLine(QPointF(13.5, 13.5), QPointF(19.5, 19.5));
        painter.drawLine(QPointF(19.5, 19.5), QPointF(19.5, 14));
        painter.drawLine(QPointF(19.5, 19.5), QPointF(14, 19.5));
        break;
    case PlayerGlyph::pictureInPicture:
        // A screen with a small picture in its lower right corner.
        painter.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 1.5, 1.5);
        // Ends at 18.5 by 16.5, 1 unit inside the frame's stroke.
        painter.fillRect(QRectF(12, 12, 6.5, 4.5), painter.pen().color());
        break;
    case PlayerGlyph::share:
        // A tray with an arrow leaving it upwards.
        painter.drawLine(QPointF(12, 3.5), QPointF(12, 14));
        painter.drawLine(QPointF(12, 3.5), QPointF(8.5, 7));
        painter.drawLine(QPointF(12, 3.5), QPointF(15.5, 7));
        painter.drawPolyline(QPolygonF{QPointF(8.5, 10.5), QPointF(5.5, 10.5), QPointF(5.5, 20.5),
                                       QPointF(18.5, 20.5), QPointF(18.5, 10.5),
                                       QPointF(15.5, 10.5)});
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

QToolButton *makeGlyphButton(QWidget *parent, PlayerGlyph glyph, int size, const QString &tip)
{
    QToolButton *button = makePlayerButton(parent, playerGlyphIcon(glyph, size), tip);
    // Without this the style's own icon size would apply, whatever size was drawn.
    button->setIconSize(QSize(size, size));
    return button;
}

} // namespace Vorel
