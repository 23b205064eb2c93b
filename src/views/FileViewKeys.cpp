#include "views/FileViewKeys.h"

#include "views/FileContentHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace Vorel {

bool handleFileViewKey(const QKeyEvent *event,
                       FileContentHost *host,
                       const std::function<void()> &openSelection)
{
    if (host == nullptr)
        return false;
    // The keypad flag is dropped so keypad arrows and Enter count as plain keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_O:
    case Qt::Key_Down:
        if (modifiers != Qt::ControlModifier)
            return false;
        if (openSelection)
            openSelection();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter opens, as on every Linux desktop; F2 (a menu key) renames.
        if (modifiers != Qt::NoModifier)
            return false;
        if (openSelection)
            openSelection();
        return true;
    case Qt::Key_Up:
        if (modifiers != Qt::ControlModifier)
            return false;
        host->goToEnclosingFolder();
        return true;
    case Qt::Key_Tab:
        // With one pane Tab moves on through the window, as everywhere else.
        return modifiers == Qt::NoModifier && host->focusOtherPane();
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier)
            return false;
        host->toggleQuickLook();
        return true;
    case Qt::Key_Escape:
        // The panel does not take the focus, so its Escape arrives here.
        return modifiers == Qt::NoModifier && host->hideQuickLook();
    default:
        return false;
    }
}

bool isFromChildEditor(const QWidget &view)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus != nullptr && focus != &view && view.isAncestorOf(focus);
}

} // namespace Vorel
