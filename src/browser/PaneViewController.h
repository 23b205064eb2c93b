#pragma once

#include "browser/NavigationHistory.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneSearch.h"
#include "browser/SearchScopeBar.h"
#include "browser/TrashView.h"
#include "model/FileItem.h"
#include "model/FolderModel.h"
#include "model/ListingEdits.h"
#include "model/MetadataQuery.h"
#include "model/SortOrder.h"
#include "model/ViewMode.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"
#include "views/FileContentHost.h"
#include "views/ItemPainting.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

template <typename T> class QFutureWatcher;
class QShortcut;
class QLabel;
class QTimer;

namespace Vorel {

class FileContentView;
class FreeSpaceCache;
class PaneDelegate;
class PaneFolderSizes;
class PaneFooterView;

// One pane of a browser window: its folder, history, view mode, sort order and
// filter, the listing and what is shown of it, the folder view and the footer.
// Folders are listed and sorted in the background; a result the pane no longer
// wants (it moved on, or a newer load started) is dropped.
class PaneViewController final : public QWidget,
                                 public FileContentHost,
                                 private FolderModelObserver,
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
    // Starts a search for the trimmed filter text now, replacing a running one.
    void startSearch() { m_search->start(); }
    // Whether the pane shows search results (running or finished) instead of its
    // folder; commands that put items into the folder are off meanwhile.
    bool showsSearch() const { return m_search->showsResults(); }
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
    // The title of the smart view shown; none otherwise.
    std::optional<QString> smartTitle() const { return m_search->smartTitle(); }
    // The window's title while this pane is active.
    QString paneTitle() const;
    bool searchFinished() const { return m_search->isFinished(); }
    // The folder a search covers while search mode lasts; empty outside it.
    QUrl searchRoot() const { return m_search->root().value_or(QUrl()); }
    SearchScope searchScope() const { return m_search->scope(); }
    // Results are ordered by relevance until a sort order is chosen.
    bool sortByRelevance() const { return m_search->sortsByRelevance(); }
    // "Searching… 12 found" while results may arrive, else "12 results"; empty
    // outside search mode and while no text is entered.
    QString searchStatusText() const { return m_search->statusText(); }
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
    const QList<FileItem> &allItems() const { return m_allItems; }
    const QList<FileItem> &visibleItems() const { return m_visibleItems; }
    FileContentView *content() const { return m_content; }
    PaneFooterView *footer() const { return m_footer; }
    // Whether the listing is in the pane's sort order; a long listing is sorted
    // in the background.
    bool isSorted() const { return m_allItemsOrder == m_sortOrder; }
    // Whether a listing, or the set-up of the watch that guards it, is under way.
    bool isLoading() const;
    // The shared model of the folder shown; none only while the pane is made.
    FolderModel *folderModel() const { return m_model; }
    // Whether the folder watch holds, so that changes in the folder are seen.
    bool isWatchingFolder() const;
    // Whether an open waits for a link or folder to be resolved; Escape cancels it.
    bool isWaitingToOpen() const { return m_isWaitingToOpen; }
    void cancelWaitingOpen();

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
    void cancelFolderWork();
    void setViewMode(ViewMode mode);

    // Recomputes what is shown from the listing: filter, then order.
    void applyFilterAndSort();
    QString paneStatusText() const;
    QString trashStatusText() const;
    // The bytes of the selected items for the status text: at once for a small
    // selection; for a large one, none until the background has added them up (the
    // status text is then shown again).
    std::optional<qint64> selectedBytes(const QList<FileItem> &selected) const;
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
    std::optional<qint64> cachedFolderSize(const QUrl &folder) const override;
    bool isComputingFolderSizes() const override;
    // Sizes for the sub-folders listed under the expanded folder `parent`.
    void startNestedFolderSizes(const QList<FileItem> &children, const QUrl &parent);
    void setColumnFolder(const QUrl &folder) override { m_columnFolder = folder; }
    void activatePane() override;
    QMenu *contextMenuForItems(const QList<FileItem> &items, QWidget *parent) override;
    void focusOtherPane() override;
    void toggleQuickLook() override;
    bool hideQuickLook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The search's results changed, or it finished.
    void searchUpdated();
    // A listing was applied (or its failure shown); stale results emit nothing.
    void folderLoaded(const QUrl &folder);
    // Entries named by the folder watcher were read again and merged into the
    // listing, without listing the folder.
    void entriesUpdated(const QUrl &folder);

private:
    void installContentView();
    // Thumbnails from the shared cache for `view`'s cells; a late one repaints the
    // cell showing its URL through `view->thumbnailArrived`.
    template <typename View> ThumbnailSource thumbnailSourceFor(View *view);
    // FolderModelObserver
    bool showsFolderListing() const override;
    bool holdsListing(const QList<FileItem> &listing) const override;
    void folderListed(FolderModel &model) override;
    std::optional<QList<FileItem>> entriesRead(const MergedEntries &merged) override;
    // Shows the folder model's listing (or its failure).
    void showListing();
    // Shows the folder `url` through its shared model, attached anew when needed.
    void showFolderModel(const QUrl &url, bool isNewFolder);
    // PaneSearchHost
    QUrl searchedFolder() const override { return m_location; }
    const QList<FileItem> &itemsBeforeSearch() const override { return m_allItems; }
    bool searchesHiddenFiles() const override;
    qsizetype shownResultCount() const override { return m_visibleItems.size(); }
    void stopFolderWork() override { cancelFolderWork(); }
    void dropShownItems() override;
    void showResults(QList<FileItem> items, bool finished, bool selectsPending) override;
    void filterAgain() override { applyFilterAndSort(); }
    void searchStatusChanged() override { updateStatusText(); }
    void searchModeChanged() override;
    void listFolderAgain() override { reload(); }
    void showResultLocations(bool shows, const std::optional<QUrl> &root) override;
    // Hands the listing, sorted in the pane's order, to the model it came from.
    void shareListingOrder();
    // `changed`: the entries read again since the last call, when nothing else changed.
    void showVisibleItems(const QSet<QUrl> *changed = nullptr);
    // Puts the listing in `order`, which `sorted` gives as the listing's indices
    // in their sorted places.
    void applySortedOrder(const std::vector<qsizetype> &sorted, const FileSortOrder &order);
    // Runs `job`, a sort of the listing, on a worker and hands its result to `done`,
    // unless a newer listing or a newer sort came meanwhile.
    template <typename Job, typename Done> void runSortJob(Job job, Done done);
    // Shows `visible` as the pane's rows (`changed`: only those rows were read again).
    void presentVisibleItems(QList<FileItem> visible, const QSet<QUrl> *changed);
    // The listing changed in the entries `named`; `inOrder`: it is in the shown order still.
    void showChangedItems(const QSet<QUrl> &named, bool inOrder);
    // Lets the view take `edits` on the list it shares with the pane; false when it
    // shows another list (filtered, or in another order).
    bool editItemsInView(const ListingEdits &edits, const QSet<QUrl> &named, bool inOrder);
    void updateStatusText();
    void preferencesChanged(const QString &key);
    void updateFooterRows();
    void updateFolderSizes();
    bool mayComputeFolderSizes() const;
    void applyFolderSizes(const QHash<QString, qint64> &sizes, const QUrl &folder, bool isFinal);
    void applyNestedFolderSizes(const QHash<QString, qint64> &sizes, const QList<FileItem> &items);
    void openResolved(const QList<FileItem> &items,
                      const std::optional<QUrl> &folder,
                      const QSet<QUrl> &dangling);
    void setWaitingToOpen(const QString &name);
    void updatePlaceholder();
    void applySelectionColours();

    PaneServices m_services;
    PaneDelegate *m_delegate = nullptr;
    QUrl m_location;
    // The listing and watch of the folder shown, shared with every view showing it.
    FolderModel *m_model = nullptr;
    // Whether hidden files are listed; follows the setting, later during a search.
    bool m_listsHidden = false;
    // A listing this pane asked for is to come: it selects what the load asked for.
    bool m_awaitsListing = false;
    // The listing the model holds already is to be shown once the load returns.
    bool m_awaitsShown = false;
    ViewMode m_viewMode;
    FileSortOrder m_sortOrder;
    bool m_isActive = false;
    NavigationHistory m_history;
    QList<FileItem> m_allItems;
    // The order m_allItems is in; none when it is still in listing order.
    std::optional<FileSortOrder> m_allItemsOrder;
    QList<FileItem> m_visibleItems;
    FolderSizes m_folderSizes;
    quint64 m_folderSizeChanges = 0;
    quint64 m_selectionChanges = 0;
    // The bytes of a large selection as last added up in the background, and the
    // selection (by its shared data, never held), selection change and folder sizes
    // they were added up for.
    struct SelectedBytes
    {
        const void *data = nullptr;
        qsizetype size = 0;
        quint64 selectionChange = 0;
        quint64 folderSizeChange = 0;
        qint64 bytes = 0;
    };
    mutable std::optional<SelectedBytes> m_selectedBytes;
    mutable std::optional<SelectedBytes> m_pendingBytes;
    mutable IoExecutor::Request m_bytesRequest;
    std::optional<QUrl> m_columnFolder;
    QSet<QUrl> m_pendingSelection;
    // What the newest load selects once its listing arrives.
    QSet<QUrl> m_selectingWhenListed;
    quint64 m_sortGeneration = 0;
    quint64 m_filterGeneration = 0;
    IoExecutor::Request m_openRequest;
    bool m_isWaitingToOpen = false;
    FreeSpaceCache *m_freeSpace;
    FileContentView *m_content = nullptr;
    QWidget *m_contentContainer;
    QWidget *m_activeMark;
    QLabel *m_placeholder; // over the folder view, never taking a click
    // Why the last listing failed; none after one that worked.
    std::optional<Error> m_listingError;
    PaneFooterView *m_footer;
    PaneFolderSizes *m_folderSizeJobs = nullptr;
    SearchScopeBar *m_scopeBar;
    // Search mode, with the field's text that also filters the folder.
    std::unique_ptr<PaneSearch> m_search;
    // Escape while an open waits for its folder to be resolved.
    QShortcut *m_cancelOpen;
    // The Trash while it is shown in place of the folder view.
    QPointer<TrashView> m_trashView;
    bool m_scopeBarWasShown = false;
};

} // namespace Vorel
