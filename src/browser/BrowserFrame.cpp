#include "browser/BrowserFrame.h"

#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/MenuText.h"
#include "model/Settings.h"
#include "views/FileContentView.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QList<BrowserFrame *> s_frames;
std::function<void(BrowserFrame &)> s_frameSetup;

// How far each new window sits from the last one.
constexpr int cascadeOffset = 24;

BrowserWindowController *pageAt(const QTabBar &bar, int index)
{
    return qobject_cast<BrowserWindowController *>(bar.tabData(index).value<QObject *>());
}

constexpr QSize smallestSize(640, 360);

// The window's content: never smaller than `smallestSize`, and wider while the columns
// it shows (the sidebar, the panes and the preview side by side) need more, rather than
// lay them over one another; a column hidden gives the room back. (A minimum set on the
// window or here would stand in place of the columns' own.)
class FrameContent final : public QWidget
{
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override
    {
        return QWidget::minimumSizeHint().expandedTo(smallestSize);
    }
};

} // namespace

BrowserFrame::BrowserFrame(Settings &settings)
    : m_settings(settings)
    , m_tabBar(new QTabBar)
    , m_stack(new QStackedWidget)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1180, 720);
    auto *central = new FrameContent(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setExpanding(true);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setMovable(true);
    m_tabBar->setElideMode(Qt::ElideMiddle);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_stack);
    setCentralWidget(central);
    connect(m_tabBar, &QTabBar::currentChanged, this, &BrowserFrame::currentTabChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this,
            [this](int index) { closePage(pageAt(*m_tabBar, index)); });
    updateTabBar();
    const auto hasTabs = [this] { return m_tabBar->count() > 1; };
    m_commands.add(u"performClose"_s, [this] { closePage(currentPage()); })
        .add(u"performMiniaturize"_s, [this] { showMinimized(); })
        .add(u"performZoom"_s, [this] { isMaximized() ? showNormal() : showMaximized(); })
        .add(u"arrangeInFront"_s,
             [this] {
                 for (BrowserFrame *frame : s_frames) {
                     if (frame->isMinimized())
                         frame->showNormal();
                     frame->raise();
                 }
                 activateWindow();
             })
        .addValidated(
            u"toggleTabBar"_s,
            [this] {
                m_tabBarForced = !m_tabBar->isVisible();
                updateTabBar();
            },
            [this](QAction &item) {
                item.setText(m_tabBar->isVisible() ? tr("Hide Tab Bar") : tr("Show Tab Bar"));
            })
        .addValidated(
            u"toggleFullScreen"_s, [this] { isFullScreen() ? showNormal() : showFullScreen(); },
            [this](QAction &item) {
                item.setText(isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen"));
            })
        .add(
            u"selectNextTab"_s, [this] { stepTab(1); }, hasTabs)
        .add(
            u"selectPreviousTab"_s, [this] { stepTab(-1); }, hasTabs);
    s_frames.append(this);
    if (s_frameSetup)
        s_frameSetup(*this);
}

BrowserFrame::~BrowserFrame() { s_frames.removeAll(this); }

void BrowserFrame::setFrameSetup(std::function<void(BrowserFrame &)> setup)
{
    s_frameSetup = std::move(setup);
}

QList<BrowserFrame *> BrowserFrame::openFrames() { return s_frames; }

int BrowserFrame::indexOf(const BrowserWindowController *page) const
{
    for (int i = 0; i < m_tabBar->count(); ++i) {
        if (pageAt(*m_tabBar, i) == page)
            return i;
    }
    return -1;
}

void BrowserFrame::addPage(BrowserWindowController *page, BrowserWindowController *after)
{
    const int afterIndex = indexOf(after);
    const int index = afterIndex < 0 ? m_tabBar->count() : afterIndex + 1;
    m_stack->addWidget(page);
    {
        const QSignalBlocker blocker(m_tabBar); // the page is not in the bar's data yet
        m_tabBar->insertTab(index, withLiteralAmpersands(page->title()));
        m_tabBar->setTabData(index, QVariant::fromValue<QObject *>(page));
        m_tabBar->setTabToolTip(index, page->windowFilePath());
    }
    connect(page, &BrowserWindowController::titleChanged, this, [this, page](const QString &title) {
        const int i = indexOf(page);
        if (i >= 0) {
            m_tabBar->setTabText(i, withLiteralAmpersands(title));
            m_tabBar->setTabToolTip(i, page->windowFilePath());
        }
        if (page == currentPage())
            updateTitle();
    });
    connect(page, &BrowserWindowController::commandStateChanged, this, [this, page] {
        if (page == currentPage())
            Q_EMIT commandStateChanged();
    });
    m_tabBar->setCurrentIndex(index);
    currentTabChanged(index);
    updateTabBar();
}

void BrowserFrame::closePage(BrowserWindowController *page)
{
    const int index = indexOf(page);
    if (index < 0)
        return;
    page->windowWillClose();
    if (m_tabBar->count() == 1) {
        saveGeometryState();
        m_closing = true;
        close();
        return;
    }
    m_tabBar->removeTab(index);
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
    updateTabBar();
}

void BrowserFrame::setCurrentPage(BrowserWindowController *page)
{
    const int index = indexOf(page);
    if (index >= 0)
        m_tabBar->setCurrentIndex(index);
}

BrowserWindowController *BrowserFrame::currentPage() const
{
    return qobject_cast<BrowserWindowController *>(m_stack->currentWidget());
}

CommandChain BrowserFrame::commandChain() const
{
    if (m_chain)
        return m_chain();
    CommandChain chain;
    if (BrowserWindowController *page = currentPage())
        chain.append(page->commandChain());
    return chain.append(m_commands);
}

QList<BrowserWindowController *> BrowserFrame::pages() const
{
    QList<BrowserWindowController *> list;
    for (int i = 0; i < m_tabBar->count(); ++i)
        list.append(pageAt(*m_tabBar, i));
    return list;
}

void BrowserFrame::currentTabChanged(int index)
{
    BrowserWindowController *page = index >= 0 ? pageAt(*m_tabBar, index) : nullptr;
    if (!page)
        return;
    m_stack->setCurrentWidget(page);
    updateTitle();
    // Choosing a tab is the page becoming the key window.
    if (isActiveWindow())
        page->windowDidBecomeKey();
    Q_EMIT commandStateChanged();
}

void BrowserFrame::updateTabBar() { m_tabBar->setVisible(m_tabBarForced || m_tabBar->count() > 1); }

void BrowserFrame::updateTitle()
{
    if (BrowserWindowController *page = currentPage()) {
        setWindowTitle(page->title());
        setWindowFilePath(page->windowFilePath());
    }
}

void BrowserFrame::saveGeometryState()
{
    m_settings.setValue(SettingsKey::browserWindow, saveGeometry());
}

void BrowserFrame::placeWindow(const BrowserFrame *cascadeFrom)
{
    const QScreen *screen = cascadeFrom ? cascadeFrom->screen() : QGuiApplication::primaryScreen();
    // The window's smallest size follows the columns it shows: known once laid out.
    if (layout())
        layout()->activate();
    if (const auto saved = m_settings.dataValue(SettingsKey::browserWindow))
        restoreGeometry(*saved);
    else if (screen) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    if (!screen)
        return;
    // The window fits the screen it opens on: at a large scale on a small screen
    // the default size, or one stored on a bigger screen, would spill past its edges.
    const QRect available = screen->availableGeometry();
    // Before the window is first shown its frame is not known: leave it a tenth.
    const QSize decoration = frameGeometry().size() - size();
    const QSize room = decoration.isEmpty() ? available.size() * 0.9 : available.size() - decoration;
    resize(size().boundedTo(room).expandedTo(minimumSize()));
    QPoint at = cascadeFrom ? cascadeFrom->pos() + QPoint(cascadeOffset, cascadeOffset) : pos();
    const QSize outer = frameGeometry().size();
    // A cascade that would leave the screen starts again at its corner.
    if (at.x() + outer.width() > available.right() + 1 || at.y() + outer.height() > available.bottom() + 1)
        at = cascadeFrom ? available.topLeft() : QPoint(std::min(at.x(), available.right() + 1 - outer.width()),
                                                          std::min(at.y(), available.bottom() + 1 - outer.height()));
    at.setX(std::max(at.x(), available.left()));
    at.setY(std::max(at.y(), available.top()));
    move(at);
}

void BrowserFrame::stepTab(int step)
{
    const int count = m_tabBar->count();
    if (count < 2)
        return;
    // Round the ends, as tab keys do everywhere.
    BrowserWindowController *page =
        pageAt(*m_tabBar, (m_tabBar->currentIndex() + (step > 0 ? 1 : count - 1)) % count);
    setCurrentPage(page);
    // The keys keep working in the tab shown: focus goes to its active pane.
    if (PaneViewController *pane = page ? page->activePane() : nullptr) {
        if (FileContentView *content = pane->content(); content && content->focusView())
            content->focusView()->setFocus(Qt::TabFocusReason);
    }
}

void BrowserFrame::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        saveGeometryState();
        // The page in front closes last, so its layout is the one the next launch shows.
        BrowserWindowController *front = currentPage();
        for (BrowserWindowController *page : pages()) {
            if (page != front)
                page->windowWillClose();
        }
        if (front)
            front->windowWillClose();
    }
    m_closing = true;
    event->accept();
}

void BrowserFrame::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (BrowserWindowController *page = currentPage())
            page->windowDidBecomeKey();
        Q_EMIT commandStateChanged();
    }
}

void BrowserFrame::focusHome()
{
    if (BrowserWindowController *page = currentPage())
        page->focusActivePane();
}

} // namespace Vorel
