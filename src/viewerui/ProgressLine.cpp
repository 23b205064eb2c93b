/*
 * Paints a playback fraction as a bar and turns left-button presses and drags into seeks. Both
 * mouse handlers go through seekTo, which alone calls the callback; setProgress only repaints, so
 * reporting a position never triggers a seek.
 */
#include "viewerui/ProgressLine.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace Vorel {

ProgressLine::ProgressLine(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(16);
    setCursor(Qt::PointingHandCursor);
}

void ProgressLine::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

double ProgressLine::fractionAt(double x, double width)
{
    return std::clamp(width > 1 ? x / width : x, 0.0, 1.0);
}

void ProgressLine::seekTo(double x)
{
    const double fraction = fractionAt(x, width());
    // Stored before the callback runs, so a setProgress with the same fraction from inside it
    // returns early.
    m_progress = fraction;
    update();
    if (m_onSeek)
        m_onSeek(fraction);
}

void ProgressLine::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void ProgressLine::mouseMoveEvent(QMouseEvent *event)
{
    // A move event's button() is always NoButton, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

void ProgressLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Centres the 4-pixel bar: at height 16, y is 6.
    const double y = height() / 2.0 - 2;
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, y, width(), 4), 2, 2);
    QColor played = palette().color(QPalette::WindowText);
    played.setAlphaF(0.55);
    painter.setBrush(played);
    painter.drawRoundedRect(QRectF(0, y, width() * m_progress, 4), 2, 2);
}

} // namespace Vorel
