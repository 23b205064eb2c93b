#pragma once

#include <QPointer>

class QDialog;
class QWidget;

namespace Vorel {

class BrowserWindowController;

// Where the keyboard goes when an alert, prompt or popup closes: back to the widget that
// had it (an open rename editor included), or, when that widget is gone or hidden, to the
// file view of the window's active pane. Left to the window system, focus lands on the
// first widget of the tab chain (the toolbar), and the next key acts on something the
// user is not looking at.
class FocusReturn final
{
public:
    // Reads where the focus is now. `window` names the browser window when the focus is
    // not inside one (an alert asked for by a job whose window is known).
    explicit FocusReturn(QWidget *window = nullptr);

    void restore() const;

    // Restores the focus when `dialog` finishes, however it is closed.
    static void whenFinished(QDialog &dialog, QWidget *window = nullptr);

private:
    QPointer<QWidget> m_widget;
    QPointer<BrowserWindowController> m_browser;
};

} // namespace Vorel
