/*
 * Holds a start and an end time on a drawn track and lets the mouse and the keys move them. A
 * mouse position becomes a time in timeForX, goes through moveHandle, which holds the other handle
 * still, and ends in setRange, which clamps, stores, repaints and emits the signal. Painting goes
 * the other way, from the stored times to pixels through xForTime.
 */
#include "viewerui/TrimRangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdlib>

namespace Vorel {

namespace {

constexpr int handleWidth = 12;
constexpr int trackHeight = 28;

} // namespace

// A duration under `minimumSpan` is raised to it, so 40 gives a range of 0 to 100 and the clamps
// in setRange have valid bounds. `m_end` reads `m_duration`, so that member must stay declared
// first.
TrimRangeSlider::TrimRangeSlider(qint64 duration, QWidget *parent)
    : QWidget(parent)
    , m_duration(std::max<qint64>(duration, minimumSpan))
    , m_end(m_duration)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TrimRangeSlider::sizeHint() const { return {480, trackHeight + 8}; }

QSize TrimRangeSlider::minimumSizeHint() const { return {120, trackHeight + 8}; }

void TrimRangeSlider::setRange(qint64 start, qint64 end)
{
    // The start is settled first, then the end against the new start. With a duration of 10000,
    // setRange(9990, 9995) gives 9900 and 10000.
    start = std::clamp<qint64>(start, 0, m_duration - minimumSpan);
    end = std::clamp<qint64>(end, start + minimumSpan, m_duration);
    // An unchanged range emits nothing, so a slot that sets the same range again does not loop.
    if (start == m_start && end == m_end)
        return;
    m_start = start;
    m_end = end;
    update();
    Q_EMIT rangeChanged(m_start, m_end);
}

QRect TrimRangeSlider::trackRect() const
{
    // One handle width stays free on each side, because the handles are drawn outside the times
    // they mark. The width of at least 1 keeps timeForX from dividing by zero.
    return QRect(handleWidth, (height() - trackHeight) / 2, std::max(1, width() - 2 * handleWidth),
                 trackHeight);
}

int TrimRangeSlider::xForTime(qint64 time) const
{
    const QRect track = trackRect();
    return track.left() + int(double(time) / double(m_duration) * track.width());
}

qint64 TrimRangeSlider::timeForX(int x) const
{
    const QRect track = trackRect();
    // Positions beyond the track count as its ends. In a widget 480 wide the track is 456, so x =
    // 240 gives 228 / 456, half the duration.
    const double fraction = std::clamp(double(x - track.left()) / track.width(), 0.0, 1.0);
    return qint64(fraction * double(m_duration));
}

void TrimRangeSlider::moveHandle(Handle handle, qint64 time)
{
    // The moving handle stops at the other one instead of pushing it. With 0 to 5000, dragging the
    // start to 7000 gives 4900; setRange alone would move the end to 7100.
    if (handle == Handle::start)
        setRange(std::min(time, m_end - minimumSpan), m_end);
    else if (handle == Handle::end)
        setRange(m_start, std::max(time, m_start + minimumSpan));
}

void TrimRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect track = trackRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    painter.drawRoundedRect(track, 4, 4);

    const int left = xForTime(m_start);
    const int right = xForTime(m_end);
    const QColor accent = palette().color(QPalette::Highlight);
    // The kept part, framed by its two handles.
    QRect kept(left - handleWidth, track.top() - 2, right - left + 2 * handleWidth,
               track.height() + 4);
    // The accent plate is a handle wider on both sides than the kept part; the inner rectangle
    // then covers its middle, which leaves the handles and a thin frame.
    painter.setBrush(accent);
    painter.drawRoundedRect(kept, 5, 5);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(QRect(left, track.top() + 2, right - left, track.height() - 4));

    // Grips on the handles.
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 2));
    for (int x : {left - handleWidth / 2, right + handleWidth / 2})
        painter.drawLine(x, track.top() + 8, x, track.bottom() - 8);
    if (hasFocus()) {
        painter.setPen(QPen(accent.darker(140), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const int x = m_focused == Handle::start ? left - handleWidth : right;
        painter.drawRect(QRect(x, track.top() - 3, handleWidth, track.height() + 5));
    }
}

void TrimRangeSlider::mousePressEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    // Distances run to the middle of each drawn handle, half a width outside its time. A tie goes
    // to the start.
    const int toStart = std::abs(x - (xForTime(m_start) - handleWidth / 2));
    const int toEnd = std::abs(x - (xForTime(m_end) + handleWidth / 2));
    m_dragged = toStart <= toEnd ? Handle::start : Handle::end;
    m_focused = m_dragged;
    moveHandle(m_dragged, timeForX(x));
    // The focus frame may have changed handles even when the times stayed the same.
    update();
}

void TrimRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragged != Handle::none)
        moveHandle(m_dragged, timeForX(event->position().toPoint().x()));
}

// `m_focused` stays, so the arrow keys go on moving the handle last dragged.
void TrimRangeSlider::mouseReleaseEvent(QMouseEvent *) { m_dragged = Handle::none; }

void TrimRangeSlider::keyPressEvent(QKeyEvent *event)
{
    // Tab-free keyboard use: Up and Down pick the handle, Left and Right move it a
    // tenth of a second (a second with Shift).
    const qint64 step = event->modifiers() & Qt::ShiftModifier ? 1000 : 100;
    const qint64 at = m_focused == Handle::start ? m_start : m_end;
    switch (event->key()) {
    case Qt::Key_Left:
        // No bounds check is needed here: from a start of 50, Left asks for -50 and setRange makes
        // it 0.
        moveHandle(m_focused, at - step);
        break;
    case Qt::Key_Right:
        moveHandle(m_focused, at + step);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_focused = m_focused == Handle::start ? Handle::end : Handle::start;
        update();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace Vorel
