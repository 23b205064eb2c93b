#include "widgets/FocusReturn.h"

#include <QApplication>
#include <QDialog>

namespace Vorel {

namespace {

QWidget *homeOf(QWidget *widget)
{
    for (QWidget *up = widget; up != nullptr; up = up->parentWidget()) {
        if (dynamic_cast<FocusHome *>(up) != nullptr)
            return up;
    }
    return nullptr;
}

} // namespace

FocusReturn::FocusReturn(QWidget *window)
    : m_widget(QApplication::focusWidget())
{
    m_home = homeOf(m_widget);
    if (!m_home)
        m_home = homeOf(window);
    if (!m_home)
        m_home = homeOf(QApplication::activeWindow());
}

void FocusReturn::restore() const
{
    // A widget in a window that is not active yet (the alert's window still has the
    // keyboard) becomes that window's focus widget and gets the keyboard once it is.
    if (m_widget && m_widget->isVisible() && m_widget->isEnabled()
        && m_widget->focusPolicy() != Qt::NoFocus) {
        m_widget->setFocus(Qt::OtherFocusReason);
        activate(m_widget->window());
        return;
    }
    if (auto *home = dynamic_cast<FocusHome *>(m_home.data())) {
        home->focusHome();
        activate(m_home->window());
    }
}

void FocusReturn::activate(QWidget *window)
{
    // The window the alert came from gets the keyboard back even where no window
    // manager hands it on (a bare X server leaves it with the root window, and then
    // no shortcut of the menus fires); a desktop's own manager does the same anyway.
    if (window && window->isVisible() && !window->isActiveWindow())
        window->activateWindow();
}

void FocusReturn::whenFinished(QDialog &dialog, QWidget *window)
{
    // Read before the dialog shows, which takes the focus.
    const FocusReturn focus(window);
    QObject::connect(&dialog, &QDialog::finished, &dialog, [focus] { focus.restore(); });
}

void FocusReturn::show(QDialog &dialog, QWidget *window)
{
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    whenFinished(dialog, window);
    if (dialog.windowModality() == Qt::ApplicationModal)
        dialog.show();
    else
        dialog.open();
}

} // namespace Vorel
