#pragma once

#include "model/FileItem.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace Vorel {

class BrowserWindowController;

// The floating preview of the selection: one per application, a tool window that
// never takes focus, so the arrow keys keep moving the folder view's selection under
// it. It shows the active pane's selection of the browser window that opened it, one
// item at a time with "2 of 5" and previous and next buttons when several are
// selected, and nothing when none is.
class QuickLookPanel final : public QWidget
{
    Q_OBJECT
public:
    // The panel, made on first use.
    static QuickLookPanel &shared();
    // The panel when it has been made, else null: windows that only tell it about
    // changes never make it.
    static QuickLookPanel *existing();

    // Hides the panel when it shows; else shows it on `window`'s selection.
    void toggle(BrowserWindowController &window);
    // The selection or active pane of `window` changed: shown again when the panel is
    // on screen for that window.
    void windowSelectionChanged(BrowserWindowController &window);
    // `window` took the focus: when the panel is on screen it shows that window's selection.
    void windowBecameKey(BrowserWindowController &window);
    // `window` is closing: the panel hides when it shows that window's selection.
    void windowClosing(BrowserWindowController &window);

    BrowserWindowController *controller() const { return m_controller; }
    const QList<FileItem> &items() const { return m_items; }
    int currentIndex() const { return m_index; }
    // The view of the item shown, none when nothing is selected.
    QWidget *previewView() const { return m_view; }
    QString counterText() const;

    void showPrevious();
    void showNext();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit QuickLookPanel();
    void reload();
    void showItem();

    QPointer<BrowserWindowController> m_controller;
    QList<FileItem> m_items;
    int m_index = 0;
    QWidget *m_view = nullptr;
    QVBoxLayout *m_content = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
};

} // namespace Vorel
