#include "browser/BrowserWindowController.h"

#include "browser/BatchRenameView.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowRegistry.h"
#include "browser/FinderCommands.h"
#include "browser/PaneFooterView.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/PathBar.h"
#include "browser/QuickLookPanel.h"
#include "browser/Sharing.h"
#include "browser/ToolbarCustomizeDialog.h"
#include "browser/TransferBarView.h"
#include "browser/TransferCommands.h"
#include "browser/TrashCommands.h"
#include "browser/TrashView.h"
#include "browser/WindowCommands.h"
#include "model/Settings.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "platform/LocalPath.h"
#include "views/FileContentView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Minimum and maximum widths of the side columns, and the panes' minimum.
constexpr int sidebarMinWidth = 160;
constexpr int sidebarMaxWidth = 320;
constexpr int panesMinWidth = 320;
constexpr int previewMinWidth = 260;
constexpr int previewMaxWidth = 520;
constexpr double previewFraction = 0.24;
constexpr int windowWidth = 1180;
constexpr int windowHeight = 720;

// An empty column where the sidebar goes while nothing better is given.
class EmptySidebarColumn final : public SidebarColumn
{
public:
    EmptySidebarColumn()
        : m_widget(new QWidget)
    {
    }
    QWidget *widget() override { return m_widget; }
    void syncSelection(const QUrl &) override {}

private:
    QWidget *m_widget; // owned by the split view once installed
};

} // namespace

BrowserWindowController *BrowserWindowController::showBrowserWindow(
    const WindowState &state, const BrowserServices &services, BrowserWindowController *tabHost)
{
    auto *controller = new BrowserWindowController(state, services);
    BrowserWindowRegistry::add(*controller);
    BrowserFrame *frame = tabHost ? tabHost->frame() : nullptr;
    if (frame) {
        frame->addPage(controller, tabHost);
    } else {
        const QList<BrowserFrame *> frames = BrowserFrame::openFrames();
        frame = new BrowserFrame(*services.settings);
        frame->addPage(controller);
        frame->placeWindow(frames.isEmpty() ? nullptr : frames.constLast());
        frame->show();
    }
    frame->raise();
    frame->activateWindow();
    if (controller->m_activePane)
        controller->focusFolderView(*controller->m_activePane);
    return controller;
}

QList<BrowserWindowController *> BrowserWindowController::openBrowserWindows()
{
    return BrowserWindowRegistry::windows();
}

BrowserWindowController::BrowserWindowController(const WindowState &state,
                                                 const BrowserServices &services)
    : QMainWindow(nullptr, Qt::Widget)
    , m_services(services)
    , m_split(new QSplitter(Qt::Horizontal, this))
    , m_transferCommands(std::make_unique<TransferCommands>(*this))
{
    Q_ASSERT(m_services.settings);
    if (!m_services.panes.settings)
        m_services.panes.settings = m_services.settings;
    Settings &settings = *m_services.settings;
    m_commands = new WindowCommands(*this);
    m_finderCommands = new FinderCommands(*this);
    addOwnCommands();
    buildCommandChain();

    m_sidebar = m_services.makeSidebar ? m_services.makeSidebar(*this)
                                       : std::make_unique<EmptySidebarColumn>();
    m_preview =
        m_services.makePreview ? m_services.makePreview() : std::make_unique<EmptyPreviewColumn>();

    const ViewMode mode =
        viewModeFromRawValue(state.viewMode).value_or(settings.readDefaultViewMode());
    // A saved folder is not checked here: on a dead mount the check itself would
    // hang the start. The pane shows it at once and gives way to the folder for new
    // windows (or home, when that is gone too) when it turns out to be gone or does
    // not answer.
    const bool hasSavedFolder = !state.primaryPath.isEmpty();
    const QUrl firstFolder =
        hasSavedFolder ? urlFromLocalPath(state.primaryPath) : settings.folderForNewWindow();
    PaneViewController *first = makePane(firstFolder, mode);
    if (hasSavedFolder)
        first->replaceMissingFolder(settings.storedFolderForNewWindow());
    // Every second pane opens in the mode the window was made with, not the active
    // pane's current one.
    QPointer<BrowserWindowController> self(this);
    m_panes =
        new PanesViewController(first, [self, mode](const QUrl &folder) -> PaneViewController * {
            return self ? self->makePane(folder, mode) : nullptr;
        });
    connect(m_panes, &PanesViewController::secondaryPaneRemoved, this,
            [this](PaneViewController *pane) {
                pane->setDelegate(nullptr);
                if (m_activePane == pane)
                    setActivePane(*m_panes->primary());
            });
    m_activePane = first;
    m_panes->transferBar()->setQueue(m_services.transfers);

    // Sidebar, panes, preview; the panes take width changes first.
    QWidget *sidebar = m_sidebar->widget();
    QWidget *preview = m_preview->widget();
    sidebar->setMinimumWidth(sidebarMinWidth);
    sidebar->setMaximumWidth(sidebarMaxWidth);
    m_panes->setMinimumWidth(panesMinWidth);
    preview->setMinimumWidth(previewMinWidth);
    preview->setMaximumWidth(previewMaxWidth);
    m_split->addWidget(sidebar);
    m_split->addWidget(m_panes);
    m_split->addWidget(preview);
    m_split->setChildrenCollapsible(false);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    const int previewWidth = int(windowWidth * previewFraction);
    m_split->setSizes({200, windowWidth - 200 - previewWidth, previewWidth});
    if (const auto split = settings.dataValue(SettingsKey::browserSplit))
        m_split->restoreState(*split);
    sidebar->setVisible(state.showsSidebar);
    preview->setVisible(state.showsPreview);
    setCentralWidget(m_split);
    resize(windowWidth, windowHeight);

    m_toolbar = new BrowserToolbar(*this, this);
    m_toolbar->setItems(loadToolbarItems(settings));
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    if (state.secondaryPath && !state.secondaryPath->isEmpty()) {
        m_panes->setDualPane(true, urlFromLocalPath(*state.secondaryPath));
        // A second folder that is gone leaves one pane, once that is known.
        if (PaneViewController *second = m_panes->secondary())
            second->whenFolderMissing([panes = QPointer<PanesViewController>(m_panes)] {
                // Queued: the pane that asks is the one that goes.
                if (panes)
                    QMetaObject::invokeMethod(
                        panes, [panes] { panes->setDualPane(false); }, Qt::QueuedConnection);
            });
    }
    for (const bool forward : {true, false}) {
        auto *shortcut = new QShortcut(forward ? QKeySequence(Qt::CTRL | Qt::Key_F6)
                                               : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
                                       this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, forward] { focusNextRegion(forward); });
    }
    connect(&settings, &Settings::changed, this, &BrowserWindowController::settingChanged);
    connect(&m_undoStack, &QUndoStack::indexChanged, this,
            &BrowserWindowController::commandStateChanged);
    connect(&m_selectionKinds, &SelectionKindsCache::gathered, this,
            &BrowserWindowController::commandStateChanged);
    setActivePane(*first);
    // A finished transfer, trash or delete changes the free space of its volume; the
    // panes read theirs again (off the main thread) rather than show a stale figure.
    const auto refreshFreeSpace = [this] {
        for (PaneViewController *pane : m_panes->allPanes())
            pane->refreshFreeSpace();
    };
    if (m_services.transfers) {
        connect(m_services.transfers, &TransferQueue::jobFinished, this, refreshFreeSpace);
        // Undoing a Duplicate chooses its original again, as undoing a move its item.
        connect(m_services.transfers, &TransferQueue::itemsTakenBack, this,
                [this](QObject *window, const QList<QUrl> &items) {
                    if (window == this)
                        selectReturnedItems(items);
                });
    }
    if (m_services.itemActions) {
        connect(m_services.itemActions, &ItemActions::itemsTrashed, this, refreshFreeSpace);
        connect(m_services.itemActions, &ItemActions::itemsDeleted, this, refreshFreeSpace);
        connect(m_services.itemActions, &ItemActions::itemsReturned, this,
                [this](QObject *window, const QList<QUrl> &items) {
                    if (window == this)
                        selectReturnedItems(items);
                });
    }
    // The views take every press for themselves, so the side buttons are caught before
    // any widget of this window sees them.
    qApp->installEventFilter(this);
}

BrowserWindowController::~BrowserWindowController()
{
    BrowserWindowRegistry::remove(*this);
    if (QuickLookPanel *panel = QuickLookPanel::existing())
        panel->windowClosing(*this);
    // The panes outlive this object for a moment as child widgets: they must not call
    // back into a half-destroyed window.
    if (m_panes) {
        for (PaneViewController *pane : m_panes->allPanes())
            pane->setDelegate(nullptr);
    }
    // Clearing a stack that holds undo actions reports a new index; by then the frame
    // that listens may be half destroyed.
    disconnect(&m_undoStack, nullptr, this, nullptr);
}

void BrowserWindowController::selectReturnedItems(const QList<QUrl> &items)
{
    // The items an undo put back are what the user looks for next: each pane showing
    // their folder selects them there, the active pane first.
    QList<PaneViewController *> panes = m_panes->allPanes();
    if (m_activePane && panes.removeOne(m_activePane))
        panes.prepend(m_activePane);
    for (PaneViewController *pane : std::as_const(panes)) {
        if (pane->showsSearch())
            continue;
        const QByteArray folder = standardizedLocalPath(pane->location());
        QList<QUrl> shown;
        // Items in a folder open in the pane's list, which follows its changes: they
        // are selected as soon as it lists them.
        QSet<QUrl> shownOpen;
        for (const QUrl &item : items) {
            const QByteArray parent = parentLocalPath(standardizedLocalPath(item));
            if (parent == folder)
                shown.append(item);
            else if (pane->subfolderModel(urlFromLocalPath(parent)) != nullptr)
                shownOpen.insert(item);
        }
        if (!shown.isEmpty())
            pane->reloadAndSelect(shown);
        else if (!shownOpen.isEmpty())
            pane->selectURLs(shownOpen);
    }
}

bool BrowserWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
    if (button != Qt::BackButton && button != Qt::ForwardButton)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !widget->isWidgetType() || (widget != this && !isAncestorOf(widget)))
        return false;
    // The pane under the pointer, else the active one.
    PaneViewController *pane = nullptr;
    for (QWidget *up = widget; up && up != this; up = up->parentWidget()) {
        if ((pane = qobject_cast<PaneViewController *>(up)))
            break;
    }
    if (!pane)
        pane = m_activePane;
    if (!pane)
        return true;
    if (pane != m_activePane)
        setActivePane(*pane);
    if (button == Qt::BackButton)
        pane->goBack();
    else
        pane->goForward();
    return true;
}

PaneViewController *BrowserWindowController::makePane(const QUrl &folder, ViewMode mode)
{
    auto *pane = new PaneViewController(folder, mode, m_services.panes);
    pane->setDelegate(this);
    return pane;
}

BrowserFrame *BrowserWindowController::frame() const
{
    return qobject_cast<BrowserFrame *>(window());
}

QWidget *BrowserWindowController::sidebarWidget() const { return m_split->widget(0); }
QWidget *BrowserWindowController::previewWidget() const { return m_split->widget(2); }
bool BrowserWindowController::showsSidebar() const { return !sidebarWidget()->isHidden(); }
bool BrowserWindowController::showsPreview() const { return !previewWidget()->isHidden(); }

void BrowserWindowController::setShowsSidebar(bool show)
{
    sidebarWidget()->setVisible(show);
    updateWindowForActivePane();
}

void BrowserWindowController::setShowsPreview(bool show)
{
    // A collapsed column keeps no player running and no size being computed.
    if (!show)
        m_preview->clearPreview();
    previewWidget()->setVisible(show);
    updateWindowForActivePane();
}

QString BrowserWindowController::title() const
{
    if (!m_activePane)
        return QString();
    if (m_activePane->showsSearch())
        return m_activePane->paneTitle();
    // By the name's bytes: one that is not UTF-8 shows escaped, as in the rows, never as
    // the look-alike its text would be.
    return displayNameOrPath(urlFromLocalPath(standardizedLocalPath(m_activePane->location())));
}

WindowState BrowserWindowController::currentWindowState() const
{
    WindowState state;
    state.primaryPath = localPathBytes(m_panes->primary()->location());
    if (PaneViewController *second = m_panes->secondary())
        state.secondaryPath = localPathBytes(second->location());
    state.viewMode =
        viewModeRawValue((m_activePane ? m_activePane.data() : m_panes->primary())->viewMode());
    state.showsPreview = showsPreview();
    state.showsSidebar = showsSidebar();
    return state;
}

void BrowserWindowController::windowDidBecomeKey()
{
    if (m_closed)
        return;
    saveWindowState(*m_services.settings, currentWindowState());
    // The open preview follows the window (tab) that last had focus.
    if (QuickLookPanel *panel = QuickLookPanel::existing())
        panel->windowBecameKey(*this);
}

void BrowserWindowController::windowWillClose()
{
    if (m_closed)
        return;
    saveWindowState(*m_services.settings, currentWindowState());
    saveSplitState();
    m_preview->clearPreview();
    m_closed = true;
    BrowserWindowRegistry::remove(*this);
}

void BrowserWindowController::saveSplitState()
{
    m_services.settings->setValue(SettingsKey::browserSplit, m_split->saveState());
}

QWidget *BrowserWindowController::paneFocusWidget(const PaneViewController &pane) const
{
    if (TrashView *trash = pane.trashView())
        return trash;
    FileContentView *content = pane.content();
    return content ? content->focusView() : nullptr;
}

QList<QWidget *> BrowserWindowController::keyboardStops() const
{
    QList<QWidget *> stops;
    const auto add = [&](QWidget *widget) {
        if (widget && widget->isEnabled() && widget->isVisibleTo(this)
            && (widget->focusPolicy() & Qt::TabFocus))
            stops.append(widget);
    };
    for (PaneViewController *pane : m_panes->allPanes()) {
        add(paneFocusWidget(*pane));
        if (PaneFooterView *footer = pane->footer()) {
            // One stop, whatever the depth: the arrows walk its folders.
            if (!footer->pathBar()->buttons().isEmpty())
                add(footer->pathBar());
            add(footer->slider());
        }
    }
    add(sidebarWidget()->focusProxy() ? sidebarWidget()->focusProxy() : sidebarWidget());
    for (QAction *action : m_toolbar->actions())
        add(m_toolbar->widgetForAction(action));
    return stops;
}

bool BrowserWindowController::focusNextPrevChild(bool next)
{
    const QList<QWidget *> stops = keyboardStops();
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; focus && i < stops.size(); ++i) {
        if (stops[i] == focus || stops[i]->isAncestorOf(focus)) {
            at = i;
            break;
        }
    }
    // Outside the parts (the preview, the transfer bar) Qt's own order goes on.
    if (at < 0)
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype count = stops.size();
    QWidget *target = stops[(at + (next ? 1 : count - 1)) % count];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void BrowserWindowController::focusNextRegion(bool forward)
{
    // Each region is entered at one widget: the folder view, the current folder's button
    // of the path bar, the sidebar, the toolbar's first control.
    QList<QList<QWidget *>> regions;
    const QList<QWidget *> stops = keyboardStops();
    const auto shown = [&](QWidget *widget) { return widget && stops.contains(widget); };
    QList<QWidget *> list;
    if (QWidget *view = paneFocusWidget(*m_activePane); shown(view))
        list.append(view);
    QList<QWidget *> path;
    if (PaneFooterView *footer = m_activePane->footer(); footer && shown(footer->pathBar()))
        path.append(footer->pathBar());
    QList<QWidget *> sidebar;
    QWidget *side = sidebarWidget()->focusProxy() ? sidebarWidget()->focusProxy() : sidebarWidget();
    if (shown(side))
        sidebar.append(side);
    QList<QWidget *> toolbar;
    for (QWidget *stop : stops) {
        if (m_toolbar->isAncestorOf(stop))
            toolbar.append(stop);
    }
    for (const QList<QWidget *> &region : {list, path, sidebar, toolbar}) {
        if (!region.isEmpty())
            regions.append(region);
    }
    if (regions.isEmpty())
        return;
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; focus && i < regions.size() && at < 0; ++i) {
        for (QWidget *widget : regions[i]) {
            if (widget == focus || widget->isAncestorOf(focus))
                at = i;
        }
    }
    const qsizetype count = regions.size();
    const qsizetype to = at < 0 ? 0 : (at + (forward ? 1 : count - 1)) % count;
    regions[to].first()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void BrowserWindowController::focusFolderView(PaneViewController &pane)
{
    if (TrashView *trash = pane.trashView()) {
        if (pane.window())
            trash->setFocus(Qt::OtherFocusReason);
        return;
    }
    FileContentView *content = pane.content();
    if (!content || !content->focusView() || !pane.window())
        return;
    content->focusView()->setFocus(Qt::OtherFocusReason);
}

void BrowserWindowController::focusActivePane()
{
    if (m_activePane)
        focusFolderView(*m_activePane);
}

void BrowserWindowController::setActivePane(PaneViewController &pane)
{
    m_activePane = &pane;
    const QList<PaneViewController *> all = m_panes->allPanes();
    for (PaneViewController *each : all) {
        each->setActive(each == &pane || all.size() == 1);
        each->setShowsActiveMark(each == &pane && all.size() > 1);
    }
    updateWindowForActivePane();
}

void BrowserWindowController::updateWindowForActivePane()
{
    if (!m_activePane)
        return;
    forgetSelectionKinds();
    PaneViewController &pane = *m_activePane;
    setWindowTitle(title());
    setWindowFilePath(pane.location().toLocalFile());
    Q_EMIT titleChanged(title());
    if (pane.showsTrash())
        m_sidebar->syncTrashSelection();
    else
        m_sidebar->syncSelection(pane.location());
    if (m_toolbar) {
        m_toolbar->setNavigationEnabled(pane.showsTrash() || !pane.backStack().isEmpty(),
                                        !pane.forwardStack().isEmpty());
        m_toolbar->setViewMode(pane.viewMode());
        m_toolbar->setFilterText(pane.filterText());
        m_toolbar->setToggleStates(showsSidebar(), m_panes->secondary() != nullptr,
                                   m_services.settings->showHiddenFiles(), showsPreview());
    }
    refreshPreview();
    if (QuickLookPanel *panel = QuickLookPanel::existing())
        panel->windowSelectionChanged(*this);
    Q_EMIT commandStateChanged();
}

void BrowserWindowController::refreshPreview()
{
    if (!showsPreview() || !m_activePane)
        return;
    // Between a folder change (or a search starting) and its listing, the view still
    // holds the items of before: only what the pane shows now may be previewed, else
    // its folder. Each shown item is the pane's latest reading of it, so a file that
    // changed is shown anew.
    const QList<FileItem> selected = activeSelectedItems();
    // The Trash shows its selected items, or nothing: never the folder behind it.
    if (m_activePane->showsTrash()) {
        m_preview->showPreview(selected, QUrl());
        return;
    }
    const QList<FileItem> &visible = m_activePane->visibleItems();
    const bool isSearch = m_activePane->showsSearch();
    QByteArray folder = localPathBytes(m_activePane->location());
    if (!folder.endsWith('/'))
        folder += '/';
    // Everything shown is selected (Select All): the selection is the pane's own list,
    // its latest reading of every item, and a folder's listing lies beneath it as a
    // whole. Looking each of a million items up would keep the window waiting.
    if (!selected.isEmpty() && selected.isSharedWith(visible)) {
        const bool current = isSearch || localPathBytes(selected.first().url()).startsWith(folder);
        m_preview->showPreview(current ? selected : QList<FileItem>(),
                               m_activePane->currentFolder());
        return;
    }
    // Each selected item's latest reading among the shown ones (the last of a URL
    // shown twice). Shown items are matched by name first and make their URL only
    // then: a click in a folder of a million items made a million URLs, seconds of
    // waiting at each change of the selection.
    QMultiHash<QString, qsizetype> selectedByName;
    selectedByName.reserve(selected.size());
    for (qsizetype at = 0; at < selected.size(); ++at)
        selectedByName.insert(selected[at].name, at);
    std::vector<const FileItem *> latest(size_t(selected.size()), nullptr);
    for (const FileItem &item : visible) {
        auto it = selectedByName.constFind(item.name);
        if (it == selectedByName.cend())
            continue;
        const QUrl url = item.url();
        for (; it != selectedByName.cend() && it.key() == item.name; ++it) {
            if (selected[*it].url() == url)
                latest[size_t(*it)] = &item;
        }
    }
    QList<FileItem> selection;
    for (qsizetype at = 0; at < selected.size(); ++at) {
        const FileItem &item = selected[at];
        const FileItem *found = latest[size_t(at)];
        // Search results come from anywhere; a folder's items (an expanded sub-folder's
        // too) lie beneath it.
        if (isSearch ? found == nullptr : !localPathBytes(item.url()).startsWith(folder))
            continue;
        selection.append(found != nullptr ? *found : item);
    }
    m_preview->showPreview(selection, m_activePane->currentFolder());
}

QList<FileItem> BrowserWindowController::activeSelectedItems() const
{
    // The Trash shown stands in front of the folder: its items are the selection.
    if (m_activePane && m_activePane->showsTrash())
        return m_activePane->trashView()->selectedItems();
    if (!m_activePane || !m_activePane->content())
        return {};
    return m_activePane->itemsForCommands(m_activePane->content()->selectedItems());
}

void BrowserWindowController::afterRenames(std::function<void()> act)
{
    // Gone with the pane: the command was for its items.
    if (PaneViewController *pane = m_activePane)
        pane->afterRenames(std::move(act));
    else
        act();
}

CommandChain::Gate BrowserWindowController::renamesGate()
{
    return [window = QPointer<BrowserWindowController>(this)](std::function<void()> run) {
        if (window)
            window->afterRenames(std::move(run));
    };
}

QList<Volume> BrowserWindowController::mountTable() const
{
    if (m_services.mountTable)
        return m_services.mountTable();
    return VolumeMonitor::shared().mountTable();
}

void BrowserWindowController::forgetSelectionKinds() { m_selectionKinds.forget(); }

std::optional<SelectionKinds> BrowserWindowController::selectionKinds()
{
    // Every row selected: the rows' totals, gathered once for them.
    PaneViewController *pane = m_activePane;
    if (pane != nullptr && !pane->showsTrash() && pane->selectsAllRows())
        return m_selectionKinds.totals(pane->visibleItems(), pane, pane->rowsChanges(),
                                       mountTable());
    return m_selectionKinds.kinds(activeSelectedItems(), mountTable());
}

QList<QUrl> BrowserWindowController::selectedURLs() const
{
    QList<QUrl> urls;
    for (const QList<FileItem> selectedNow = activeSelectedItems();
         const FileItem &item : selectedNow)
        urls.append(item.url());
    return urls;
}

QMenu *BrowserWindowController::contextMenuForPane(PaneViewController &pane,
                                                   const QList<FileItem> &items,
                                                   QWidget *parent)
{
    if (&pane != m_activePane)
        setActivePane(pane);
    auto *menu = new QMenu(parent);
    if (ShellServices *shell = m_services.panes.shell) {
        if (items.isEmpty())
            shell->buildBackgroundMenu(*menu);
        else
            shell->buildItemsMenu(*menu, items, selectionKinds(), m_panes->secondary() != nullptr);
    }
    return menu;
}

bool BrowserWindowController::focusOtherPane(PaneViewController &pane)
{
    PaneViewController *second = m_panes->secondary();
    if (!second)
        return false;
    PaneViewController *other = &pane == m_panes->primary() ? second : m_panes->primary();
    focusFolderView(*other);
    setActivePane(*other);
    return true;
}

void BrowserWindowController::toggleQuickLook() { QuickLookPanel::shared().toggle(*this); }

bool BrowserWindowController::hideQuickLook()
{
    QuickLookPanel *panel = QuickLookPanel::existing();
    if (panel == nullptr || !panel->isVisible() || panel->controller() != this)
        return false;
    panel->hide();
    return true;
}

void BrowserWindowController::renameItems(const QList<FileItem> &items, PaneViewController &pane)
{
    if (items.isEmpty())
        return;
    if (items.size() == 1) {
        if (FileContentView *content = pane.content())
            content->beginRename(items.first().url());
        return;
    }
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem &item : items)
        urls.append(item.url());
    openBatchRename(urls);
}

void BrowserWindowController::openBatchRename(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    ItemActions *itemActions = m_services.itemActions;
    if (!itemActions) {
        QApplication::beep(); // nothing here could carry out the renames
        return;
    }
    // The handlers end the sheet; the sheet does not exist yet when they are made.
    auto sheet = std::make_shared<QPointer<BatchRenameView>>();
    const auto endSheet = [sheet] {
        if (BatchRenameView *view = *sheet) {
            view->hide();
            view->deleteLater();
        }
    };
    auto finishBatchRename = [this, itemActions = QPointer(itemActions), endSheet,
                              urls](const QList<RenamePair> &pairs) {
        endSheet();
        if (!itemActions)
            return;
        // The renamed items stay the selection, under their new names, so that the next
        // command acts on them.
        QHash<QUrl, QUrl> newUrls;
        for (const RenamePair &pair : pairs)
            newUrls.insert(pair.from, pair.to);
        QList<QUrl> renamed;
        for (const QUrl &url : urls)
            renamed.append(newUrls.value(url, url));
        QPointer<PaneViewController> pane(m_activePane);
        const QUrl location = pane ? pane->location() : QUrl();
        itemActions->applyRenames(pairs, this, &m_undoStack, true,
                                  [pane, location, renamed](bool carriedOut) {
                                      if (carriedOut && pane && pane->location() == location)
                                          pane->reloadAndSelect(renamed);
                                  });
    };
    *sheet = new BatchRenameView(urls, std::move(finishBatchRename), endSheet, this);
    (*sheet)->open();
}

void BrowserWindowController::paneStateDidChange(PaneViewController &pane)
{
    if (&pane == m_activePane)
        updateWindowForActivePane();
}

void BrowserWindowController::paneSelectionDidChange(PaneViewController &pane)
{
    if (&pane != m_activePane)
        return;
    forgetSelectionKinds();
    refreshPreview();
    if (QuickLookPanel *panel = QuickLookPanel::existing())
        panel->windowSelectionChanged(*this);
    Q_EMIT commandStateChanged();
}

void BrowserWindowController::openSidebarLocation(const QUrl &url)
{
    if (!m_activePane)
        return;
    m_activePane->navigateTo(url, {});
    focusFolderView(*m_activePane);
}

void BrowserWindowController::showSmartView(const SmartView &view)
{
    if (!m_activePane)
        return;
    if (view.tag)
        m_activePane->runSmartQuery(*view.tag, MetadataPredicate::tag(*view.tag), false);
    else
        m_activePane->runSmartQuery(tr("Recents"), MetadataPredicate::recents(), true);
    focusFolderView(*m_activePane);
}

void BrowserWindowController::showTrash()
{
    if (!m_activePane)
        return;
    m_activePane->showTrash({&m_undoStack, m_services.emptyTrash, m_services.trashFolders});
    focusFolderView(*m_activePane);
}

void BrowserWindowController::openLocationInNewTab(const QUrl &url)
{
    showBrowserWindow(newWindowState(*m_services.settings, url), m_services, this);
}

void BrowserWindowController::transferIntoFolder(const QList<QUrl> &sources,
                                                 const QUrl &folder,
                                                 TransferKind kind)
{
    m_transferCommands->transferIntoFolder(sources, folder, kind);
}

void BrowserWindowController::addOwnCommands()
{
    const auto showHide = [](std::function<bool()> shown, const QString &show,
                             const QString &hide) {
        return [shown = std::move(shown), show, hide](QAction &item) {
            item.setText(shown() ? hide : show);
        };
    };
    const auto stateFor = [this](const QUrl &url) {
        return newWindowState(*m_services.settings, url);
    };
    m_ownCommands
        .add(u"newWindowForTab"_s,
             [this, stateFor] {
                 showBrowserWindow(stateFor(m_activePane->location()), m_services, this);
             })
        .appliesIn(CommandTable::folderAndTrash())
        .add(
            u"openInNewTab"_s,
            [this, stateFor] {
                BrowserWindowController *host = this;
                for (const QList<FileItem> selectedNow = activeSelectedItems();
                     const FileItem &item : selectedNow) {
                    if (item.isFolder)
                        host = showBrowserWindow(stateFor(item.url()), m_services, host);
                }
            },
            [this] {
                const std::optional<SelectionKinds> kinds = selectionKinds();
                return kinds && kinds->allFolders();
            })
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleSidebar"_s, [this] { setShowsSidebar(!showsSidebar()); },
            showHide([this] { return showsSidebar(); }, tr("Show Sidebar"), tr("Hide Sidebar")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"togglePreview"_s, [this] { setShowsPreview(!showsPreview()); },
            showHide([this] { return showsPreview(); }, tr("Show Preview"), tr("Hide Preview")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleDualPane"_s, [this] { toggleDualPane(); },
            showHide([this] { return m_panes->secondary() != nullptr; }, tr("Show Second Pane"),
                     tr("Hide Second Pane")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleToolbarShown"_s,
            [this] {
                m_toolbar->setVisible(m_toolbar->isHidden());
                Q_EMIT commandStateChanged();
            },
            showHide([this] { return !m_toolbar->isHidden(); }, tr("Show Toolbar"),
                     tr("Hide Toolbar")))
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"runToolbarCustomizationPalette"_s, [this] { openCustomizeToolbar(); })
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"undo"_s, [this] { m_undoStack.undo(); },
            [this](QAction &item) {
                item.setEnabled(m_undoStack.canUndo());
                if (m_undoStack.canUndo())
                    item.setText(tr("Undo %1").arg(m_undoStack.undoText()));
            })
        // The window's one stack: Put Back and Delete Immediately are on it too.
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"redo"_s, [this] { m_undoStack.redo(); },
            [this](QAction &item) {
                item.setEnabled(m_undoStack.canRedo());
                if (m_undoStack.canRedo())
                    item.setText(tr("Redo %1").arg(m_undoStack.redoText()));
            })
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"selectAll"_s, [this] {
            // A focused text field takes this key itself before the menu sees it.
            if (FileContentView *content = m_activePane->content())
                content->selectAllItems();
        });
}

void BrowserWindowController::buildCommandChain()
{
    const auto hasPane = [this] { return m_activePane != nullptr; };
    CommandChain behind;
    m_commands->appendTo(behind);
    m_finderCommands->appendTo(behind);
    // The window's own commands and the transfers act on the active pane.
    m_transferCommands->appendTo(behind);
    behind.append(m_ownCommands, hasPane);
    m_trashCommands = std::make_unique<TrashCommands>(
        [this]() -> PaneViewController * { return m_activePane; }, m_pageCommands);
    m_pageCommands = std::move(behind);
    m_chain = CommandChain()
                  .append(*m_trashCommands)
                  .append(m_pageCommands)
                  .inContext([this] { return TrashCommands::contextOf(m_activePane); })
                  .runsThrough(renamesGate());
}

bool BrowserWindowController::respondsTo(const QString &action) const
{
    return m_chain.respondsTo(action);
}

bool BrowserWindowController::fillMenu(const QString &menuName, QMenu &menu)
{
    return m_chain.fillMenu(menuName, menu);
}

void BrowserWindowController::validate(QAction &item) { m_chain.validate(item); }

void BrowserWindowController::perform(const QString &action, const QVariant &argument)
{
    m_chain.perform(action, argument);
}

void BrowserWindowController::toggleDualPane()
{
    const bool on = m_panes->secondary() == nullptr;
    m_panes->setDualPane(on);
    if (on)
        setActivePane(*m_panes->secondary());
    else
        setActivePane(*m_panes->primary());
    focusFolderView(*m_activePane);
}

void BrowserWindowController::settingChanged(const QString &key)
{
    if (key == SettingsKey::browserToolbar) {
        m_toolbar->setItems(loadToolbarItems(*m_services.settings));
        updateWindowForActivePane();
    } else if (key == SettingsKey::showHiddenFiles || key == SettingsKey::showPathBar
               || key == SettingsKey::showStatusBar || key == SettingsKey::calculateFolderSizes) {
        updateWindowForActivePane();
    }
}

void BrowserWindowController::openCustomizeToolbar()
{
    auto *dialog = new ToolbarCustomizeDialog(m_toolbar->items(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Every window shows the new set through the settings' change signal.
        saveToolbarItems(*m_services.settings, dialog->items());
    });
    dialog->open();
}

void BrowserWindowController::toolbarCommand(const QString &action)
{
    // Asked of the chain the menus ask, so that a command answered past this window (Get
    // Info, the application's) runs as its menu item would, and only while enabled.
    BrowserFrame *owner = frame();
    const CommandChain chain = owner != nullptr ? owner->commandChain() : m_chain;
    QAction probe;
    probe.setObjectName(action);
    if (chain.validate(probe) && probe.isEnabled() && chain.perform(action))
        return;
    QApplication::beep();
}

void BrowserWindowController::filterTextChanged(const QString &text)
{
    if (m_activePane)
        m_activePane->setFilterText(text);
}

void BrowserWindowController::searchFieldDismissed()
{
    if (m_activePane)
        focusFolderView(*m_activePane);
}

void BrowserWindowController::fillActionsMenu(QMenu &menu)
{
    ShellServices *shell = m_services.panes.shell;
    if (!shell)
        return;
    const QList<FileItem> items = activeSelectedItems();
    if (items.isEmpty())
        shell->buildBackgroundMenu(menu);
    else
        shell->buildItemsMenu(menu, items, selectionKinds(), m_panes->secondary() != nullptr);
}

QList<QUrl> BrowserWindowController::sharingItems() const { return selectedURLs(); }

} // namespace Vorel
