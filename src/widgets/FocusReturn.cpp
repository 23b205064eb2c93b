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
        return;
    }
    if (auto *home = dynamic_cast<FocusHome *>(m_home.data()))
        home->focusHome();
}

void FocusReturn::whenFinished(QDialog &dialog, QWidget *window)
{
    // Read before the dialog shows, which takes the focus.
    const FocusReturn focus(window);
    QObject::connect(&dialog, &QDialog::finished, &dialog, [focus] { focus.restore(); });
}

} // namespace Vorel
