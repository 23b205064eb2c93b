/*
 * Keeps the order in which windows were first shown, through an event filter on the application,
 * and signals on events that may change the list, which windows() works out afresh at each call.
 */
#include "app/WindowList.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace Vorel {

namespace {

// Dialogs, menus and tooltips are windows to Qt too; comparing the exact type leaves them out.
bool isListed(const QWidget &widget)
{
    return widget.isWindow() && widget.windowType() == Qt::Window && widget.isVisible();
}

} // namespace

WindowList &WindowList::shared()
{
    // Lives as long as the application object: it filters the application's events.
    static WindowList *list = [] {
        auto *made = new WindowList();
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *list;
}

WindowList::WindowList() { QCoreApplication::instance()->installEventFilter(this); }

QList<QWidget *> WindowList::windows() const
{
    QList<QWidget *> shown;
    for (const QPointer<QWidget> &window : m_order) {
        if (window && isListed(*window))
            shown.append(window);
    }
    // Windows shown before the list existed come last, in no particular order.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (isListed(*widget) && !shown.contains(widget))
            shown.append(widget);
    }
    return shown;
}

bool WindowList::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowTitleChange:
    case QEvent::WindowActivate:
        break;
    default:
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return false;
    // A window hidden and shown again keeps its first place; entries of destroyed windows have
    // turned null and are dropped here.
    if (event->type() == QEvent::Show && !m_order.contains(widget)) {
        m_order.removeAll(nullptr);
        m_order.append(widget);
    }
    // Sent before the widget handles the event: at Close a visible window is still listed, and its
    // Hide, if it does close, signals again.
    Q_EMIT changed();
    return false;
}

} // namespace Vorel
