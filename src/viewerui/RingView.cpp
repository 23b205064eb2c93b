/*
 * Keeps a level for each bar and paints the bars around a round clip of the artwork. updateLevels
 * blends each new list of bands into the levels left by the previous call, and paintEvent reads
 * the result. Both setters store their data and ask for a repaint. Disc and bars take their radii
 * from geometry, so they follow the shorter side of the widget.
 */
#include "viewerui/RingView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vorel {

RingView::RingView(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(300);
}

RingView::Geometry RingView::geometry(QSizeF size)
{
    // With a shorter side of 300 the disc radius is 106, bars start at 116 and a silent one ends
    // at 120.
    const double radius = std::min(size.width(), size.height()) * 0.5 - 44;
    return {radius, radius + 10, radius + 14, radius + 14 + 34};
}

void RingView::setArtwork(const QImage &artwork)
{
    m_artwork = artwork;
    update();
}

void RingView::updateLevels(const QList<float> &bandLevels)
{
    QList<double> mirrored;
    mirrored.reserve(bandLevels.size() * 2);
    for (float level : bandLevels)
        mirrored.append(level);
    // Bands a, b, c become a, b, c, c, b, a, so the first band sits on both sides of the top.
    for (auto it = bandLevels.crbegin(); it != bandLevels.crend(); ++it)
        mirrored.append(*it);
    // A new band count drops the old levels, which also keeps the index below in range.
    if (m_levels.size() != mirrored.size())
        m_levels = QList<double>(mirrored.size(), 0.0);
    for (qsizetype i = 0; i < mirrored.size(); ++i) {
        const double fresh = mirrored[i];
        const double old = m_levels[i];
        // From 1.0, silence gives 0.86, then about 0.74: the fall goes by calls, not by time.
        m_levels[i] = old < fresh ? fresh : old * fallBack + fresh * (1 - fallBack);
    }
    update();
}

void RingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    const Geometry ring = geometry(size());
    // A shorter side of 88 or less leaves no disc to draw.
    if (!m_artwork.isNull() && ring.discRadius > 0) {
        // The restore below lifts the round clip, which would otherwise hide the bars outside the
        // disc.
        painter.save();
        const QRectF square(centre.x() - ring.discRadius, centre.y() - ring.discRadius,
                            2 * ring.discRadius, 2 * ring.discRadius);
        QPainterPath disc;
        disc.addEllipse(square);
        painter.setClipPath(disc);
        painter.drawImage(square, m_artwork);
        painter.restore();
    }
    if (m_levels.isEmpty())
        return;
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.8);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    const qsizetype count = m_levels.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Bar 0 points up and the bars run counter-clockwise on screen; the y axis of
        // the painter points down, hence the minus on the sine.
        const double angle =
            2 * std::numbers::pi * double(i) / double(count) + std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), -std::sin(angle));
        const double outer = ring.base + m_levels[i] * 34;
        painter.drawLine(centre + ring.inner * direction, centre + outer * direction);
    }
}

} // namespace Vorel
