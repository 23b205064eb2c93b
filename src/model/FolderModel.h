#pragma once

#include "model/CallOuts.h"
#include "model/FileItem.h"
#include "model/ListingEdits.h"
#include "model/SortOrder.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class DirectoryWatcher;
class FolderArrangement;
class FolderModel;

// The listing of `folder` in `order`, read on the
// calling thread, which is never the main one. Stops, failing, once `token` is cancelled.
Result<QList<FileItem>> readSortedListing(const QUrl &folder,
                                          bool showHidden,
                                          FileSortOrder order,
                                          FolderSizes sizes,
                                          const IoExecutor::Token *token = nullptr);

// Entries the watch named, read again, the steps that put them into the model's
// listing as it was then (revision `baseRevision`), and the listing they make, all
// worked out on a worker: the main thread only takes the new list in.
struct MergedEntries
{
    ReadEntries entries;
    ListingEdits edits;
    QList<FileItem> items;
    // The model's listing revision the steps were made from, and the one `items` is
    // (given as the model takes them in).
    quint64 baseRevision = 0;
    quint64 revision = 0;
    // The order the listing is in; none when it is still in listing order.
    std::optional<FileSortOrder> order;
    // The entries are the listed records with their types decided by their content,
    // some of them changed: each stays in its row (`edits` only update), and a list in
    // an order by kind is sorted again, its selection kept.
    bool changesKinds = false;
};

// What a view of a folder (a pane, a column, a preview) hears from the model of
// the folder it shows.
class FolderModelObserver
{
public:
    // Whether the folder's own listing is on show; results shown in its place
    // (a search) take no changes of the folder.
    virtual bool showsFolderListing() const = 0;
    // Whether the observer keeps lists of the items at all; one that only follows
    // the folder leaves the one view holding them to hand its order to the model.
    virtual bool holdsItems() const { return true; }
    // A listing of the folder arrived, or failed (`model.listingError()`).
    virtual void folderListed(FolderModel &model) = 0;
    // Entries the watch named were read again and are in `model.items()`, listing
    // revision `merged.revision`: an observer that holds the listing of
    // `merged.baseRevision` takes `merged.items`, another puts the entries into its own.
    virtual void entriesRead(const MergedEntries &merged) = 0;

protected:
    ~FolderModelObserver() = default; // observers are never deleted through this
};

// One shown folder, shared by every view showing it: lists it in the background,
// holds the listing, watches the folder and reads again the entries the watch
// names, in one request at a time so that an older read never lands after a
// newer one, and merges them into the listing and into its observers' lists.
// A result for a load no longer current is dropped.
//
// Models live in a registry keyed by the folder's clean path and whether hidden
// files are listed: `attach` finds or makes one, and the last observer to
// `detach` frees it, with its watch. Main thread only.
class FolderModel final : public QObject
{
    Q_OBJECT
public:
    // The model of `folder` with `showHidden`, made (unlisted, unwatched) when none
    // is shown yet, with `observer` added to those it tells.
    static FolderModel *attach(const QUrl &folder, bool showHidden, FolderModelObserver &observer);
    // Takes `observer` off; the model goes with its last observer. Safe from
    // inside the observer's own callbacks.
    static void detach(FolderModel *model, FolderModelObserver &observer);
    // The model shown for `folder`, if any.
    static FolderModel *find(const QUrl &folder, bool showHidden);
    // How many models are alive: a test sees that a folder left is let go.
    static int liveCount();

    ~FolderModel() override;

    QUrl folder() const { return m_folder; }
    bool showsHidden() const { return m_showHidden; }
    int observerCount() const { return int(m_observers.size()); }

    // Lists the folder in `order`, replacing a listing under way. The first call
    // also watches it, and lets that first listing wait briefly for the watch.
    void load(const FileSortOrder &order, const FolderSizes &sizes);
    // The one view showing the folder put the listing in another order: the model
    // takes that list instead, so that the watch's changes are worked out on it. True
    // when taken: `items` is then the listing of `listingRevision()`.
    bool adoptListing(const QList<FileItem> &items, const std::optional<FileSortOrder> &order);
    // A view shows the listing in `order` (`items`): another view asking for that
    // order takes the same list instead of sorting its own, while some view still
    // holds it. Kept only while several views show the folder; forgotten at the next
    // listing or merge of the watch's changes. Orders by size are not shared, as
    // each view counts its own folder sizes.
    void shareOrder(const QList<FileItem> &items, const FileSortOrder &order);
    // The listing in `order`, when a view made it or the model holds it so.
    std::optional<QList<FileItem>> itemsIn(const FileSortOrder &order);
    // The sizes counted for the folder's sub-folders, for orders by size.
    void setFolderSizes(const FolderSizes &sizes) { m_lastSizes = sizes; }
    // Whether the folder was listed (or failed to be) since it was first shown.
    bool hasListing() const { return m_hasListing; }
    // The listing in `itemsOrder()`; empty before the first and after a failed one.
    const QList<FileItem> &items() const { return m_items; }
    std::optional<FileSortOrder> itemsOrder() const { return m_itemsOrder; }
    // Counts the lists the listing has been: each listing, merge of the watch's changes
    // or list adopted is a new revision. An observer holding the list of a revision
    // knows the watch's steps made from it apply to its list.
    quint64 listingRevision() const { return m_listingRevision; }
    // Why the last listing failed; none after one that worked.
    const std::optional<Error> &listingError() const { return m_listingError; }

    // The listing as views asked to be shown it, in an order and filtered, each
    // shared by the views asking the same (FolderArrangement, which adds and removes
    // itself).
    const QList<FolderArrangement *> &arrangements() const { return m_arrangements; }
    void addArrangement(FolderArrangement *arrangement) { m_arrangements.append(arrangement); }
    void removeArrangement(FolderArrangement *arrangement)
    {
        m_arrangements.removeAll(arrangement);
    }

    // The files named (listed here, their types open: FileItem::isTypeOpen) are read
    // in the background for their types, and changed types are put into the listing
    // and its views. On a slow or remote mount only the `selected` are read.
    void decideTypes(const QList<QUrl> &urls, const QSet<QUrl> &selected);
    // A view shows `item` (painted, selected): its type is decided by its content
    // when its name leaves the type open, together with the other items seen in
    // the same turn of the event loop, by the model of its folder. Items of no
    // folder shown (search results) keep their names' types.
    static void decideTypeOnceSeen(const FileItem &item, bool isSelected = false);

    // Runs `then` once the next listing of the folder has reached the observers,
    // also a failed one; dropped when `context` goes first.
    void whenListed(QObject *context, std::function<void()> then);
    // Lets go of the listing and the reads under way.
    void cancel();

    bool isLoading() const { return m_isLoading; }
    // Whether the set-up of the watch that guards the listing is under way.
    bool isAwaitingWatch() const { return m_isAwaitingWatch; }
    // Whether the folder watch holds, so that changes in the folder are seen.
    bool isWatching() const;
    // Counts loads and cancels: work begun under another count is stale.
    quint64 generation() const { return m_generation; }
    // The listings and the watches begun for this folder: however many views
    // show it, one of each serves them all.
    int listingsStarted() const { return m_listingsStarted; }
    int watchesStarted() const { return m_watchesStarted; }

Q_SIGNALS:
    // Entries the watch named were merged into the listing and the observers'.
    void entriesMerged(const QUrl &folder);

private:
    FolderModel(const QUrl &folder, bool showHidden);

    bool anyShowsListing() const;
    int listHolderCount() const;
    void folderChanged(const FolderWatch::Change &change);
    void readEntriesAgain(const QList<QByteArray> &names);
    void readTypesByContent(const QList<QUrl> &urls, const QSet<QUrl> &selected);
    void startQueuedReads();
    // Lets go of the listing, the reads again and the type reads under way or queued.
    void dropPendingReads();
    void mergeEntries(MergedEntries merged);
    void listAgain();
    void catchUpWithWatch();

    QUrl m_folder;
    bool m_showHidden = false;
    QList<FolderModelObserver *> m_observers;
    QList<FolderArrangement *> m_arrangements;
    // Calls into observers under way: the model is freed only once they return.
    CallOuts m_callOuts{*this};
    QList<FileItem> m_items;
    std::optional<FileSortOrder> m_itemsOrder;
    // The listing in the orders views made of it (shareOrder).
    QList<std::pair<FileSortOrder, QList<FileItem>>> m_orders;
    FileSortOrder m_lastOrder;
    FolderSizes m_lastSizes;
    std::optional<Error> m_listingError;
    bool m_hasListing = false;
    quint64 m_listingRevision = 0;
    quint64 m_generation = 0;
    IoExecutor::Request m_loadRequest;
    bool m_isLoading = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_whenListed;
    // Entries the watcher named, read in one request at a time; names that come
    // meanwhile wait.
    IoExecutor::Request m_updateRequest;
    QList<QByteArray> m_queuedNames;
    // Files read for their types, one request at a time, taking turns with the
    // watch's names so that each read works on the listing the one before it left.
    // Unlike those, a read of types lets views re-sort meanwhile: its result, made
    // stale by that, is dropped and asked for again when the rows are seen.
    IoExecutor::Request m_typesRequest;
    QList<QUrl> m_queuedTypes;
    QSet<QUrl> m_queuedSelected;
    // Files asked for since the listing: a file painted again is not read again.
    QSet<QUrl> m_typesAsked;
    // The types read from files' contents, by name, each with the file's date and size
    // then: a listing again, or an entry read again, takes them while the file is
    // unchanged, rather than showing the name's guess until it is seen once more.
    struct DecidedType
    {
        SharedFileItemType type;
        std::optional<qint64> modified;
        FileSize size;
    };
    QHash<QString, DecidedType> m_decidedTypes;
    // A change between the listing's read and the watch taking hold would go
    // unseen: when the listing began earlier, the folder is listed once more.
    std::optional<std::chrono::steady_clock::time_point> m_listingReadFrom;
    std::optional<std::chrono::steady_clock::time_point> m_watchHeldSince;
    bool m_isAwaitingWatch = false;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    int m_listingsStarted = 0;
    int m_watchesStarted = 0;
};

} // namespace Vorel
