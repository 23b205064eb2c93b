/*
 * Stops the caret's blinking by setting the application's cursor flash time to zero after a quiet
 * spell, and restores it at the next input. An application-wide event filter restarts a
 * single-shot timer, whose timeout calls rest(); wake() undoes that.
 */
#include "widgets/CaretBlinkLimit.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace Vorel {

CaretBlinkLimit::CaretBlinkLimit(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeout);
    connect(&m_timer, &QTimer::timeout, this, &CaretBlinkLimit::rest);
    qApp->installEventFilter(this);
    m_timer.start();
}

CaretBlinkLimit::~CaretBlinkLimit()
{
    m_timer.stop();
    // With the application already gone, there is no filter to remove or flash time to restore.
    if (!qApp)
        return;
    qApp->removeEventFilter(this);
    wake();
}

bool CaretBlinkLimit::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        wake();
        m_timer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkLimit::rest()
{
    // The editors follow the application's flash time as it changes: a time of zero
    // stops their timers and leaves the caret drawn.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time already zero is left alone: saving it would be indistinguishable from not
    // resting.
    if (isResting() || flashTime <= 0)
        return;
    m_restingFlashTime = flashTime;
    QApplication::setCursorFlashTime(0);
}

void CaretBlinkLimit::wake()
{
    if (!isResting())
        return;
    QApplication::setCursorFlashTime(m_restingFlashTime);
    m_restingFlashTime = 0;
}

} // namespace Vorel
