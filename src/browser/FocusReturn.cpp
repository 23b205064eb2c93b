#include "browser/FocusReturn.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"

#include <QApplication>
#include <QDialog>

namespace Vorel {

namespace {

BrowserWindowController *browserOf(QWidget *widget)
{
    for (QWidget *up = widget; up != nullptr; up = up->parentWidget()) {
        if (auto *browser = qobject_cast<BrowserWindowController *>(up))
            return browser;
        // A frame holds its windows as tabs; the one shown is the one acted on.
        if (auto *frame = qobject_cast<BrowserFrame *>(up))
            return frame->currentPage();
    }
    return nullptr;
}

} // namespace

FocusReturn::FocusReturn(QWidget *window)
    : m_widget(QApplication::focusWidget())
{
    m_browser = browserOf(m_widget);
    if (!m_browser)
        m_browser = browserOf(window);
    if (!m_browser)
        m_browser = browserOf(QApplication::activeWindow());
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
    if (m_browser)
        m_browser->focusActivePane();
}

void FocusReturn::whenFinished(QDialog &dialog, QWidget *window)
{
    // Read before the dialog shows, which takes the focus.
    const FocusReturn focus(window);
    QObject::connect(&dialog, &QDialog::finished, &dialog, [focus] { focus.restore(); });
}

} // namespace Vorel
