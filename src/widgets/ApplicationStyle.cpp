/*
 * Draws a few standard icons with QPainter and forces menus to scroll, leaving every other icon
 * and hint to the underlying style. A request reaches standardIcon(), which wraps a new engine in
 * a QIcon; the engine then paints on demand, straight onto a painter or through pixmap(). Both
 * engines read the application palette while painting, so a later colour change shows at the next
 * paint. They scale their shapes from a grid 16 units wide.
 */
#include "widgets/ApplicationStyle.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>

namespace Vorel {

namespace {

// An icon drawn at whatever size is asked, never read from a file.
class DrawnIconEngine : public QIconEngine
{
public:
    // Renders through the subclass's paint(), so a subclass supplies only the drawing and clone().
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined; the shapes cover only part of it, so the rest has
        // to be made transparent first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
};

// The overflow button's "»", pointing where the hidden buttons are, in the text colour.
class OverflowIconEngine final : public DrawnIconEngine
{
public:
    // The direction is the way the chevrons point: down and left are turned in paint(), and other
    // values draw them pointing right.
    explicit OverflowIconEngine(Qt::ArrowType direction)
        : m_direction(direction)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        // Only Disabled has a colour of its own; Normal, Active and Selected share the active
        // group's.
        const QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        const qreal side = std::min(rect.width(), rect.height());
        const QPointF centre = QRectF(rect).center();
        // The painter belongs to the caller, so the pen, hints and transform changed here are put
        // back by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(centre);
        // The path is drawn pointing right. With y growing downwards a positive angle turns
        // clockwise, so 90 degrees points it down.
        if (m_direction == Qt::DownArrow)
            painter->rotate(90);
        else if (m_direction == Qt::LeftArrow)
            painter->rotate(180);
        // In a 16-pixel rectangle the unit is 1: the first chevron runs from x = -4 to its tip at
        // -0.5, the second from 0 to 3.5, both 7 high. At 32 pixels these lengths double.
        const qreal unit = side / 16.0;
        QPainterPath path;
        for (const qreal x : {-3.0, 1.0}) {
            path.moveTo(x * unit - unit, -3.5 * unit);
            path.lineTo(x * unit + 2.5 * unit, 0);
            path.lineTo(x * unit - unit, 3.5 * unit);
        }
        // The line never gets thinner than one unit of the painter: at side 8 the scaled width
        // would be 0.7, so 1.0 is used.
        painter->setPen(QPen(colour, std::max<qreal>(1.0, 1.4 * unit), Qt::SolidLine, Qt::RoundCap,
                             Qt::RoundJoin));
        painter->drawPath(path);
        painter->restore();
    }

    // QIcon takes a copy of its engine when a shared icon has to detach; the copy must keep the
    // direction.
    QIconEngine *clone() const override { return new OverflowIconEngine(m_direction); }

private:
    Qt::ArrowType m_direction;
};

// The search field's clear button: a cross in a filled circle.
class ClearIconEngine final : public DrawnIconEngine
{
public:
    // Fills the circle first and then erases the cross from it, so the order of the two steps
    // matters.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        // The opacity set here replaces the palette colour's own: 0.75 in Active mode, 0.5 in the
        // others, Disabled included.
        colour.setAlphaF(mode == QIcon::Active ? 0.75 : 0.5);
        const qreal side = std::min(rect.width(), rect.height());
        const QPointF centre = QRectF(rect).center();
        const qreal unit = side / 16.0;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Without an outline the circle keeps its radius of 6.5 units, 13 of the 16 across.
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(centre, 6.5 * unit, 6.5 * unit);
        // The cross is cut out of the circle, so it shows whatever lies beneath.
        painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Under DestinationOut only the source's opacity counts: opaque black erases fully, and
        // its colour is never seen.
        painter->setPen(QPen(Qt::black, std::max<qreal>(1.0, 1.5 * unit), Qt::SolidLine, Qt::RoundCap));
        // The arms reach 2.6 units each way along both axes, about 3.7 from the centre, well
        // within the circle's 6.5.
        const qreal arm = 2.6 * unit;
        painter->drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter->drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
        painter->restore();
    }

    QIconEngine *clone() const override { return new ClearIconEngine; }
};

} // namespace

// Answers for the one hint whatever the option or widget; the rest go to the base style.
int ApplicationStyle::styleHint(StyleHint hint,
                                const QStyleOption *option,
                                const QWidget *widget,
                                QStyleHintReturn *returnData) const
{
    if (hint == SH_Menu_Scrollable)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon ApplicationStyle::standardIcon(StandardPixmap which,
                                     const QStyleOption *option,
                                     const QWidget *widget) const
{
    // The bar's overflow button sits at the end of the reading direction, so it points left in a
    // right-to-left layout.
    if (which == SP_ToolBarHorizontalExtensionButton) {
        // The option describes what is being drawn and comes first, then the widget, then the
        // application's default; both pointers may be null.
        const Qt::LayoutDirection direction = option ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        return QIcon(new OverflowIconEngine(direction == Qt::RightToLeft ? Qt::LeftArrow
                                                                         : Qt::RightArrow));
    }
    if (which == SP_LineEditClearButton)
        return QIcon(new ClearIconEngine);
    // A vertical bar overflows downwards in either layout direction, so nothing is looked up.
    if (which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new OverflowIconEngine(Qt::DownArrow));
    return QProxyStyle::standardIcon(which, option, widget);
}

} // namespace Vorel
