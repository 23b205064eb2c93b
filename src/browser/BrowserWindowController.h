#pragma once

#include "browser/BrowserToolbar.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneViewController.h"
#include "browser/SelectionKindsCache.h"
#include "browser/SidebarColumn.h"
#include "desktop/Volumes.h"
#include "guimodel/CommandChain.h"
#include "guimodel/CommandResponder.h"
#include "guimodel/CommandTable.h"
#include "model/ViewMode.h"
#include "model/WindowState.h"
#include "widgets/FocusReturn.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>
#include <functional>
#include <memory>

class QSplitter;

namespace Vorel {

class BrowserFrame;
class ItemActions;
class ConflictResolver;
class TransferCommands;
class TransferQueue;
class TrashCommands;

class PanesViewController;
class WindowCommands;
class FinderCommands;

namespace SettingsKey {
// The sizes of a browser window's sidebar, panes and preview columns.
inline constexpr QLatin1StringView browserSplit{"BrowserSplit"};
} // namespace SettingsKey

// What a browser window is built with. Shared services belong to the app object; tests
// build their own.
struct BrowserServices
{
    Settings *settings = nullptr; // required; also the panes' settings
    PaneServices panes;
    // The sidebar and preview columns; none gives an empty column.
    std::function<std::unique_ptr<SidebarColumn>(SidebarDelegate &)> makeSidebar;
    std::function<std::unique_ptr<PreviewColumn>()> makePreview;
    // Trash, delete, new items, duplicate, compress; none leaves those commands
    // unanswered (their menu items disabled).
    ItemActions *itemActions = nullptr;
    // The shared transfer queue; none refuses copies and moves with a beep.
    TransferQueue *transfers = nullptr;
    // Settles name clashes; none asks with the application-modal prompt.
    ConflictResolver *conflictResolver = nullptr;
    // The mounts Eject looks paths up in; none reads the process's volume monitor.
    std::function<QList<Volume>()> mountTable;
    // Takes a volume down, off the main thread; none is `Volumes::ejectVolume`.
    std::function<Result<void>(const Volume &, const QString &title)> ejectVolume;
    // Empty Trash, for the Trash place's button; none hides it.
    std::function<void()> emptyTrash;
    // The trash folders the Trash place lists; none: every trash of the user.
    std::function<QList<QByteArray>()> trashFolders;
};

// One browser window: a sidebar, one or two panes and a preview column side by side,
// its toolbar, its undo stack and the active pane. On screen it is one tab of a
// BrowserFrame; everywhere else it is "the window".
class BrowserWindowController final : public QMainWindow,
                                      public CommandResponder,
                                      public PaneDelegate,
                                      public SidebarDelegate,
                                      public BrowserToolbarHost,
                                      public FocusHome
{
    Q_OBJECT
public:
    // The one way to open a browser window: built from `state`, listed in
    // `openBrowserWindows`, added as a tab after `tabHost` (else in a frame of its own)
    // and shown, with keyboard focus in the active pane's folder view.
    static BrowserWindowController *showBrowserWindow(const WindowState &state,
                                                      const BrowserServices &services,
                                                      BrowserWindowController *tabHost = nullptr);
    // The open browser windows, in opening order (`BrowserWindowRegistry`).
    static QList<BrowserWindowController *> openBrowserWindows();

    ~BrowserWindowController() override;

    const BrowserServices &services() const { return m_services; }
    BrowserFrame *frame() const;
    PanesViewController *panes() const { return m_panes; }
    PaneViewController *activePane() const { return m_activePane; }
    QUndoStack &fileUndoManager() { return m_undoStack; }
    TransferCommands &transferCommands() { return *m_transferCommands; }
    BrowserToolbar *browserToolbar() const { return m_toolbar; }
    QSplitter *splitter() const { return m_split; }
    QWidget *sidebarWidget() const;
    QWidget *previewWidget() const;
    bool showsSidebar() const;
    bool showsPreview() const;
    void setShowsSidebar(bool show);
    void setShowsPreview(bool show);
    // The tab's title: the active pane's folder name.
    QString title() const;
    // The keyboard to the active pane's file view, where commands will act.
    void focusActivePane();
    void focusHome() override { focusActivePane(); }

    WindowState currentWindowState() const;
    // The window came to the front (its frame was activated or its tab chosen).
    void windowDidBecomeKey();
    // The window is closing: its state is stored and it leaves `openBrowserWindows`.
    void windowWillClose();

    void updateWindowForActivePane();
    void refreshPreview();
    QList<FileItem> activeSelectedItems() const;
    // Runs `act` now, or, while a rename typed into the active pane is still being
    // carried out, once it is: a command given right after it finds the item under its
    // new name, as the user sees it.
    void afterRenames(std::function<void()> act);
    // `afterRenames` as a command chain's gate: every command of the window's chain, and
    // those the frame and the application answer for it, goes through it.
    CommandChain::Gate renamesGate();
    QList<QUrl> selectedURLs() const;
    // The kinds of the active pane's selection, for enabling commands. A small
    // selection is looked at at once; a large one in the background, and until that is
    // done there are none (a `commandStateChanged` follows).
    std::optional<SelectionKinds> selectionKinds();
    // The mounted volumes as last read in the background.
    QList<Volume> mountTable() const;
    void openCustomizeToolbar();
    // Opens the batch-rename sheet on this window for `urls`, in that order; its
    // Rename renames them all or none, undoable as one "Rename".
    void openBatchRename(const QList<QUrl> &urls);

    // PaneDelegate
    void setActivePane(PaneViewController &pane) override;
    QMenu *contextMenuForPane(PaneViewController &pane,
                              const QList<FileItem> &items,
                              QWidget *parent) override;
    bool focusOtherPane(PaneViewController &pane) override;
    void toggleQuickLook() override;
    bool hideQuickLook() override;
    void renameItems(const QList<FileItem> &items, PaneViewController &pane) override;
    void paneStateDidChange(PaneViewController &pane) override;
    void paneSelectionDidChange(PaneViewController &pane) override;

    // SidebarDelegate
    void openSidebarLocation(const QUrl &url) override;
    void showSmartView(const SmartView &view) override;
    // Shows the Trash in the active pane.
    void showTrash() override;
    void openLocationInNewTab(const QUrl &url) override;
    void
    transferIntoFolder(const QList<QUrl> &sources, const QUrl &folder, TransferKind kind) override;

    // Who answers this window's commands, first to last: the Trash while it shows in
    // the active pane, the pane's items and view, the files, the transfers, the window's
    // own. A frame's menu asks this chain first.
    const CommandChain &commandChain() const { return m_chain; }

    // CommandResponder: the chain above.
    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;
    bool fillMenu(const QString &menuName, QMenu &menu) override;

    // BrowserToolbarHost
    void toolbarCommand(const QString &action) override;
    void filterTextChanged(const QString &text) override;
    void searchFieldDismissed() override;
    void fillActionsMenu(QMenu &menu) override;
    QList<QUrl> sharingItems() const override;

    // Ctrl+F6 and Ctrl+Shift+F6: the keyboard focus goes to the next (or previous) part of
    // the window: the active pane's folder view, its path bar, the sidebar, the toolbar.
    // With two panes Tab belongs to the panes, so this is how the rest is reached.
    void focusNextRegion(bool forward);

protected:
    // The mouse's back and forward buttons anywhere in the window.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab visit the window's parts in reading order, whatever order their
    // widgets were made in (folder views and path buttons are remade as the user goes).
    bool focusNextPrevChild(bool next) override;

Q_SIGNALS:
    void titleChanged(const QString &title);
    // Menus should validate again.
    void commandStateChanged();

private:
    void buildCommandChain();
    BrowserWindowController(const WindowState &state, const BrowserServices &services);
    PaneViewController *makePane(const QUrl &folder, ViewMode mode);
    void focusFolderView(PaneViewController &pane);
    // The widgets that take the focus by keys, in Tab order; only those shown.
    QList<QWidget *> keyboardStops() const;
    // The folder view (or the Trash list) of `pane` that takes its focus.
    QWidget *paneFocusWidget(const PaneViewController &pane) const;
    void toggleDualPane();
    void addOwnCommands();
    void saveSplitState();
    void settingChanged(const QString &key);
    void selectReturnedItems(const QList<QUrl> &items);
    void forgetSelectionKinds();

    SelectionKindsCache m_selectionKinds;
    BrowserServices m_services;
    std::unique_ptr<SidebarColumn> m_sidebar;
    std::unique_ptr<PreviewColumn> m_preview;
    PanesViewController *m_panes = nullptr;
    QPointer<PaneViewController> m_activePane;
    QSplitter *m_split;
    QUndoStack m_undoStack;
    std::unique_ptr<TransferCommands> m_transferCommands;
    BrowserToolbar *m_toolbar = nullptr;
    WindowCommands *m_commands = nullptr;       // a child object
    FinderCommands *m_finderCommands = nullptr; // a child object
    // The commands the window answers itself: tabs, its columns and bars, undo.
    CommandTable m_ownCommands;
    std::unique_ptr<TrashCommands> m_trashCommands;
    CommandChain m_pageCommands; // every link but the Trash's
    CommandChain m_chain;
    bool m_closed = false;
};

} // namespace Vorel
