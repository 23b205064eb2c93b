#pragma once

#include "browser/NavigationHistory.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneItems.h"
#include "browser/PaneOpener.h"
#include "browser/PaneSearch.h"
#include "browser/SearchScopeBar.h"
#include "browser/SubfolderModels.h"
#include "browser/TrashView.h"
#include "model/FileItem.h"
#include "model/FolderModel.h"
#include "model/MetadataQuery.h"
#include "model/SortOrder.h"
#include "model/ViewMode.h"
#include "views/FileContentHost.h"
#include "views/ItemPainting.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class FileContentView;
class FreeSpaceCache;
class PaneDelegate;
class PaneFolderSizes;
class PaneFooterView;
class PanePlaceholder;
class SelectionBytes;

// One pane of a browser window: the controller of its folder view and footer, its
// history, view mode, sort order and search. It holds no listing: its PaneItems show
// the folder's shared arrangement in the pane's order and filter (listed, sorted and
// filtered in the background by the folder's shared model), or the search's results.
class PaneViewController final : public QWidget,
                                 public FileContentHost,
                                 private PaneItemsHost,
                                 private PaneSearchHost
{
    Q_OBJECT
public:
    PaneViewController(const QUrl &url,
                       ViewMode viewMode,
                       const PaneServices &services,
                       QWidget *parent = nullptr);
    ~PaneViewController() override;

    // The window; it clears itself before it goes.
    void setDelegate(PaneDelegate *delegate) { m_delegate = delegate; }
    PaneDelegate *delegate() const { return m_delegate; }

    QUrl location() const { return m_location; }
    ViewMode viewMode() const { return m_viewMode; }
    QString filterText() const { return m_search->text(); }
    // The search field's text for this pane: filters the folder at once and
    // searches below it 0.2 s after the last change; empty text ends the search.
    void setFilterText(const QString &text);
    // Whether the pane shows search results (running or finished) instead of its
    // folder; commands that put items into the folder are off meanwhile.
    bool showsSearch() const { return m_search->showsResults(); }
    // The pane's search: its text, scope, results' state and status.
    PaneSearch &search() const { return *m_search; }
    // Fills the pane with what a metadata query finds (Recents, a tag), in the
    // pane's sort order, under `title`; typing a search or navigating ends it.
    void
    runSmartQuery(const QString &title, const MetadataPredicate &predicate, bool sortsByLastUsed)
    {
        leaveTrash();
        m_search->runSmartQuery(title, predicate, sortsByLastUsed);
    }
    // Shows the Trash in place of the folder, until the pane goes anywhere (back to its
    // folder too); again when shown already lists it afresh.
    void showTrash(const TrashViewServices &services);
    void leaveTrash();
    bool showsTrash() const { return m_trashView != nullptr; }
    TrashView *trashView() const { return m_trashView; }
    // The window's title while this pane is active.
    QString paneTitle() const;
    SearchScopeBar *scopeBar() const { return m_scopeBar; }
    bool isActive() const { return m_isActive; }
    // The active pane of a window draws its selection in the strong colours; the
    // other one in the palette's inactive colours, so F5's source is plain to see.
    void setActive(bool active);
    // The thin accent line along the pane's top edge that marks the active one of two.
    void setShowsActiveMark(bool shows);
    bool showsActiveMark() const;
    // The text shown in place of rows ("Folder is empty", a read failure); empty
    // while rows are shown or a listing is under way.
    QString placeholderText() const;
    // Shows a failure of a command of this pane (opening, a folder not found) on the
    // pane's window; the one way to report them, also for work finishing later.
    void reportFailure(const Error &error);
    // Reads the free space of the pane's volume afresh: a transfer, trash or delete
    // finished somewhere.
    void refreshFreeSpace();
    QList<QUrl> backStack() const { return m_history.backStack(); }
    QList<QUrl> forwardStack() const { return m_history.forwardStack(); }
    const QList<FileItem> &allItems() const { return m_items.all(); }
    const QList<FileItem> &visibleItems() const { return m_items.visible(); }
    // Counts the lists of rows shown: what is known of one list holds until the next.
    quint64 rowsChanges() const { return m_rowsChanges; }
    // Whether the items the commands act on are all the rows shown, as they are (no
    // rename under way stands in for a name).
    bool selectsAllRows() const;
    FileContentView *content() const { return m_content; }
    PaneFooterView *footer() const { return m_footer; }
    // Whether the listing is in the pane's sort order; a long listing is sorted
    // in the background.
    bool isSorted() const { return m_items.order() == m_sortOrder; }
    // Whether a listing, or the set-up of the watch that guards it, is under way.
    bool isLoading() const { return m_items.isLoading(); }
    // The shared model of the folder shown; none only while the pane is made.
    FolderModel *folderModel() const { return m_items.model(); }
    // The folder's items in the pane's order and filter, shared with every view of the
    // folder showing the same.
    FolderArrangement *folderArrangement() const { return m_items.arrangement(); }
    // The shared model of a sub-folder the view shows beside the folder (a column),
    // while it is shown.
    FolderModel *subfolderModel(const QUrl &folder) const { return m_subfolders.modelOf(folder); }
    FolderArrangement *subfolderArrangement(const QUrl &folder) const
    {
        return m_subfolders.arrangementOf(folder);
    }
    // Whether the folder watch holds, so that changes in the folder are seen.
    bool isWatchingFolder() const
    {
        return folderModel() != nullptr && folderModel()->isWatching();
    }
    // Whether an open waits for a link or folder to be resolved; Escape cancels it.
    bool isWaitingToOpen() const { return m_opener->isWaiting(); }
    void cancelWaitingOpen();
    // The folder view takes the keyboard when the open under way leaves the Trash shown
    // in front of it (a path typed into Go to Folder), wherever the keyboard is then.
    void focusFolderViewWhenOpened() { m_focusesWhenOpened = isWaitingToOpen(); }

    // Lists `url` in the background and selects `selecting` when it arrives.
    // A new folder (by default: one other than the current) resets the folder
    // state, is watched, added to the recent folders and shown in the path bar.
    void loadFolder(const QUrl &url,
                    const QSet<QUrl> &selecting = {},
                    std::optional<bool> isNewFolder = std::nullopt);
    // Lists the folder again, keeping the selection.
    void reload();
    // Lists the folder again after a command put `items` into it, and selects them
    // once the listing arrives, however long it takes; `rename` edits the name of
    // the first. Given up when the listing lacks it (a later one would too, and a
    // rename starting minutes later would surprise the user) or the user went
    // elsewhere meanwhile. Search results keep their selection: nothing is listed.
    void reloadAndSelect(const QList<QUrl> &items, bool rename = false);
    // Reads these items again after a change made to them in place (a tag), and shows
    // them anew in their rows, also among search results, keeping selection and scroll.
    void refreshItems(const QList<QUrl> &urls);
    // For a folder saved from an earlier session: when it is gone, or does not
    // answer within `patience` (a dead mount), the pane shows `preferred` instead
    // (the folder for new windows), or the home folder when that is gone too, each
    // without a history entry. `fallBack` runs in that case for whenFolderMissing.
    // The window never waits for the answer.
    void replaceMissingFolder(const QUrl &preferred,
                              std::chrono::milliseconds patience = std::chrono::seconds(2));
    void whenFolderMissing(std::function<void()> fallBack,
                           std::chrono::milliseconds patience = std::chrono::seconds(2));
    void navigateTo(const QUrl &url, const QSet<QUrl> &selecting = {});
    // Goes to a folder, or to a file's folder with the file selected, once a
    // background look at `url` says which; beeps when nothing is there. The
    // pane shows it is waiting meanwhile, and Escape gives up.
    void goToPath(const QUrl &url);
    void goBack();
    void goForward();
    // Selects now, or when the running load brings the items.
    void selectURLs(const QSet<QUrl> &urls);
    // The items a command acts on, from the selected `items`: one renamed here goes
    // under its new name while its row still shows the old one, since the folder's
    // rows follow a rename only once the watch has read it.
    QList<FileItem> itemsForCommands(QList<FileItem> items) const;
    // Whether a rename asked here is still being carried out; `renamesFinished` comes
    // when none is.
    bool isRenaming() const;
    // Runs `act` now, or once no rename asked here is under way: the one wait of every
    // command that takes the selection, so that it finds the item under its new name.
    // Never run when the pane goes first.
    void afterRenames(std::function<void()> act);
    void cancelFolderWork();
    void setViewMode(ViewMode mode);

    // Recomputes what is shown from the listing: filter, then order.
    void applyFilterAndSort();
    QString paneStatusText() const;
    double iconSizeForViewMode() const;
    void changeIconSize(double size);

    // FileContentHost
    void openItems(const QList<FileItem> &items) override;
    QUrl currentFolder() const override;
    QUrl backgroundDropFolder() const override;
    void goToEnclosingFolder() override;
    void renameSelectedItems() override;
    FileSortOrder sortOrder() const override { return m_sortOrder; }
    void setSort(SortKey key, bool ascending) override;
    void selectionDidChange() override;
    void commitRename(const FileItem &item, const QString &newName) override;
    bool acceptDroppedURLs(const QList<QUrl> &urls, const QUrl &folder, bool copy) override;
    std::optional<QList<FileItem>> folderChildren(const FileItem &folder) override;
    void letGoOfFolderChildren(const QUrl &folder) override;
    std::optional<qint64> cachedFolderSize(const QUrl &folder) const override;
    bool isComputingFolderSizes() const override;
    // Sizes for the sub-folders listed under the expanded folder `parent`.
    void startNestedFolderSizes(const QList<FileItem> &children, const QUrl &parent);
    void setColumnFolder(const QUrl &folder) override { m_columnFolder = folder; }
    void activatePane() override;
    QMenu *contextMenuForItems(const QList<FileItem> &items, QWidget *parent) override;
    bool focusOtherPane() override;
    void toggleQuickLook() override;
    bool hideQuickLook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // A listing was applied (or its failure shown); stale results emit nothing.
    void folderLoaded(const QUrl &folder);
    // Entries named by the folder watcher were read again and merged into the
    // listing, without listing the folder.
    void entriesUpdated(const QUrl &folder);
    // Every rename asked here has been carried out, or has failed.
    void renamesFinished();

private:
    void installContentView();
    // The file view is named after the folder it shows, so that a reader tells two panes
    // apart ("Files in Documents").
    void nameFileView();
    // PaneSearchHost
    QUrl searchedFolder() const override { return m_location; }
    const QList<FileItem> &itemsBeforeSearch() const override { return m_items.all(); }
    bool searchesHiddenFiles() const override;
    qsizetype shownResultCount() const override { return m_items.visible().size(); }
    void stopFolderWork() override { cancelFolderWork(); }
    void dropShownItems() override;
    void showResults(QList<FileItem> items,
                     ResultsList list,
                     bool finished,
                     bool selectsPending) override;
    void filterAgain() override { applyFilterAndSort(); }
    void searchStatusChanged() override { updateStatusText(); }
    void searchModeChanged() override;
    void listFolderAgain() override { reload(); }
    void showResultLocations(bool shows, const std::optional<QUrl> &root) override;
    // PaneItemsHost
    FileContentView *shownView() const override { return m_content; }
    bool showsResults() const override { return showsSearch(); }
    QString shownFilter() const override;
    QUrl shownFolder() const override { return m_location; }
    const FolderSizes &knownFolderSizes() const override;
    void rowsChanged(bool isWhole) override;
    void listingShown() override;
    void entriesShown() override { Q_EMIT entriesUpdated(m_location); }
    bool showsDeeperFolders() const override { return m_viewMode == ViewMode::Columns; }
    void updateStatusText();
    void preferencesChanged(const QString &key);
    void updateFooterRows();
    void updateFolderSizes();
    bool mayComputeFolderSizes() const;
    void applyFolderSizes(const QHash<QString, qint64> &sizes, const QUrl &folder, bool isFinal);
    void applyNestedFolderSizes(const QHash<QString, qint64> &sizes, const QList<FileItem> &items);
    void updatePlaceholder();
    void showFolderChildren(const QUrl &folder, const QList<FileItem> &children, bool isListed);
    bool changeFolderChildren(const QUrl &folder,
                              const QList<FileItem> &children,
                              const RowChanges &changes);
    void applySelectionColours();
    // Forgets the renames whose old rows the folder's rows no longer show.
    void forgetShownRenames();

    PaneServices m_services;
    PaneDelegate *m_delegate = nullptr;
    QUrl m_location;
    // Whether hidden files are listed; follows the setting, later during a search.
    bool m_listsHidden = false;
    ViewMode m_viewMode;
    FileSortOrder m_sortOrder;
    bool m_isActive = false;
    NavigationHistory m_history;
    // The listing or the results, and the rows shown of them.
    PaneItems m_items{*this, *this};
    // The sub-folders the view shows beside the folder: columns, expanded folders.
    SubfolderModels m_subfolders{
        [this](const QUrl &folder, const QList<FileItem> &children, bool isListed) {
            showFolderChildren(folder, children, isListed);
        },
        [this](const QUrl &folder, const QList<FileItem> &children, const RowChanges &changes) {
            return changeFolderChildren(folder, children, changes);
        }};
    quint64 m_selectionChanges = 0;
    quint64 m_rowsChanges = 0;
    std::optional<QUrl> m_columnFolder;
    FreeSpaceCache *m_freeSpace;
    FileContentView *m_content = nullptr;
    QWidget *m_contentContainer;
    QWidget *m_activeMark;
    PanePlaceholder *m_placeholder;
    PaneFooterView *m_footer;
    PaneFolderSizes *m_folderSizeJobs = nullptr;
    SearchScopeBar *m_scopeBar;
    // Search mode, with the field's text that also filters the folder.
    std::unique_ptr<PaneSearch> m_search;
    PaneOpener *m_opener;
    SelectionBytes *m_selectionBytes;
    // The Trash while it is shown in place of the folder view.
    QPointer<TrashView> m_trashView;
    bool m_scopeBarWasShown = false;
    // Renames asked here whose old row may still be shown: the new URL once carried out,
    // none while under way.
    QHash<QUrl, std::optional<QUrl>> m_renames;
    bool m_focusesWhenOpened = false;
};

} // namespace Vorel
