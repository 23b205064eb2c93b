#pragma once

#include <QPointer>

class QDialog;
class QWidget;

namespace Vorel {

// A window that knows where its keyboard belongs when the widget that had it is gone,
// such as a browser window's active pane.
class FocusHome
{
public:
    virtual ~FocusHome() = default;
    virtual void focusHome() = 0;
};

// Where the keyboard goes when an alert, prompt or popup closes: back to the widget that
// had it (an open rename editor included), or, when that widget is gone or hidden, to the
// home of the window that had it (a browser window's active pane). Left to the window system, focus
// lands on the first widget of the tab chain (the toolbar), and the next key acts on something the
// user is not looking at.
class FocusReturn final
{
public:
    // Reads where the focus is now. `window` names the window when the focus is not
    // inside one with a home (an alert asked for by a job whose window is known).
    explicit FocusReturn(QWidget *window = nullptr);

    void restore() const;

    // Restores the focus when `dialog` finishes, however it is closed.
    static void whenFinished(QDialog &dialog, QWidget *window = nullptr);

    // Shows `dialog` without waiting for it, deleted once closed, with the focus
    // restored as whenFinished does. An application-modal dialog stays so:
    // QDialog::open() would make it modal to its parent window only.
    static void show(QDialog &dialog, QWidget *window = nullptr);

private:
    static void activate(QWidget *window);
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_home; // a FocusHome
};

} // namespace Vorel
