/*
 * Keeps one floating preview in step with the browser window it follows. Opening the panel, a
 * changed selection and a newly focused window lead to reload(), which copies that window's
 * selected items and picks an index; showItem() then replaces the preview widget. The previous and
 * next buttons change the index alone and go straight to showItem(). The item list is a snapshot,
 * so a change in a window reaches the panel only when one of these calls reports it.
 */
#include "browser/QuickLookPanel.h"

#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "views/FileContentView.h"
#include "views/PreviewBuilder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The panel has no parent to own it. The QPointer turns null if the panel is destroyed, so
// shared() then makes a new one instead of returning a dangling reference.
QPointer<QuickLookPanel> s_panel;

} // namespace

QuickLookPanel &QuickLookPanel::shared()
{
    if (!s_panel)
        s_panel = new QuickLookPanel();
    return *s_panel;
}

QuickLookPanel *QuickLookPanel::existing() { return s_panel.data(); }

QuickLookPanel::QuickLookPanel()
    : QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(u"quickLookPanel"_s);
    // Together with the window flag above, this lets show() leave the browser window active, so
    // typing keeps going there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Quick Look"));
    resize(560, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *bar = new QHBoxLayout;
    m_previous = new QToolButton(this);
    m_previous->setObjectName(u"quickLookPrevious"_s);
    m_previous->setArrowType(Qt::LeftArrow);
    // Both buttons refuse focus, so a click on them doesn't take the keys away from the folder
    // view.
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_previous->setToolTip(tr("Previous"));
    m_previous->setAccessibleName(tr("Previous"));
    m_next = new QToolButton(this);
    m_next->setObjectName(u"quickLookNext"_s);
    m_next->setArrowType(Qt::RightArrow);
    m_next->setFocusPolicy(Qt::NoFocus);
    m_next->setToolTip(tr("Next"));
    m_next->setAccessibleName(tr("Next"));
    m_counter = new QLabel(this);
    m_counter->setObjectName(u"quickLookCounter"_s);
    m_title = new QLabel(this);
    m_title->setObjectName(u"quickLookTitle"_s);
    // A file name may contain characters that look like markup; plain text shows them as they are.
    m_title->setTextFormat(Qt::PlainText);
    bar->addWidget(m_previous);
    bar->addWidget(m_next);
    bar->addWidget(m_counter);
    bar->addStretch();
    bar->addWidget(m_title);
    bar->addStretch();
    layout->addLayout(bar);
    m_content = new QVBoxLayout;
    layout->addLayout(m_content, 1);
    connect(m_previous, &QToolButton::clicked, this, &QuickLookPanel::showPrevious);
    connect(m_next, &QToolButton::clicked, this, &QuickLookPanel::showNext);
}

void QuickLookPanel::toggle(BrowserWindowController &window)
{
    if (isVisible()) {
        hide();
        return;
    }
    m_controller = &window;
    reload();
    if (!isVisible()) {
        // Beside the window's centre, not over the folder view the arrows move in.
        const QRect frame = window.window()->frameGeometry();
        // At the initial width of 560 the left edge lands 140 pixels left of the window's centre,
        // so most of the panel lies in the right half.
        move(frame.center().x() - width() / 4, frame.top() + 80);
    }
    show();
    raise();
}

void QuickLookPanel::windowSelectionChanged(BrowserWindowController &window)
{
    // A hidden panel does no work here, because toggle() reloads before it shows the panel again.
    if (isVisible() && m_controller == &window)
        reload();
}

void QuickLookPanel::windowBecameKey(BrowserWindowController &window)
{
    // Returning early for the window already followed keeps its preview from being torn down and
    // built again each time that window regains focus.
    if (!isVisible() || m_controller == &window)
        return;
    m_controller = &window;
    reload();
}

void QuickLookPanel::windowClosing(BrowserWindowController &window)
{
    if (m_controller != &window)
        return;
    hide();
    m_controller = nullptr;
    // The list must be empty before showItem() runs: that call then removes the old view and stops
    // without making a new one.
    m_items.clear();
    showItem();
}

QString QuickLookPanel::counterText() const
{
    if (m_items.size() < 2)
        return QString();
    return tr("%1 of %2").arg(m_index + 1).arg(m_items.size());
}

void QuickLookPanel::showPrevious()
{
    if (m_items.size() < 2)
        return;
    // Adding the size before subtracting keeps the left side of % from going negative: from the
    // first of 5 items, (0 + 5 - 1) % 5 gives 4, the last.
    m_index = (m_index + int(m_items.size()) - 1) % int(m_items.size());
    showItem();
}

void QuickLookPanel::showNext()
{
    if (m_items.size() < 2)
        return;
    m_index = (m_index + 1) % int(m_items.size());
    showItem();
}

void QuickLookPanel::reload()
{
    // The item shown stays when it is still selected: a grown selection keeps its place.
    const QUrl shown = m_index < m_items.size() ? m_items.at(m_index).url() : QUrl();
    m_items = m_controller ? m_controller->activeSelectedItems() : QList<FileItem>();
    m_index = 0;
    // With b shown from a, b, c, a new selection b, c, d finds b at 0 and stays on it. If the
    // shown item is gone, the index stays 0 and the first item appears.
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).url() == shown)
            m_index = i;
    }
    showItem();
}

void QuickLookPanel::showItem()
{
    if (m_view) {
        // deleteLater() leaves the old view alive until the event loop runs again, so a viewer
        // that can be stopped is stopped now. m_view is a plain pointer and must be cleared by
        // hand.
        if (auto *stoppable = dynamic_cast<StoppableViewer *>(m_view))
            stoppable->stopViewer();
        m_view->deleteLater();
        m_view = nullptr;
    }
    const bool several = m_items.size() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_counter->setText(counterText());
    m_title->setText(m_items.isEmpty() ? QString() : m_items.at(m_index).name);
    if (m_items.isEmpty())
        return;
    m_view = makePreviewView(m_items.at(m_index), false);
    m_view->setParent(this);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_content->addWidget(m_view);
}

void QuickLookPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier)) {
        hide();
        return;
    }
    // Given focus after all, the panel passes keys on, so the arrows still move the
    // selection of the pane it follows.
    PaneViewController *pane = m_controller ? m_controller->activePane() : nullptr;
    FileContentView *content = pane ? pane->content() : nullptr;
    if (content && content->focusView()) {
        // The key is sent on as a fresh event with the same key, modifiers, text and repeat state;
        // the original ends here and doesn't reach the base class.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                       event->isAutoRepeat(), ushort(event->count()));
        QApplication::sendEvent(content->focusView(), &copy);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Vorel
