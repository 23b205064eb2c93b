#include "model/FolderModel.h"

#include "model/DirectoryWatcher.h"
#include "model/FolderArrangement.h"
#include "model/FolderListing.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace Vorel {

namespace {

// Past this many names in one report, listing the folder again is cheaper
// than reading each entry.
constexpr qsizetype entryUpdateLimit = 512;

// Freeing 100,000 records takes longer than a frame: a list let go of goes to a pool
// thread (the records' shared data is counted atomically, so the last owner may be
// any thread).
void releaseOffMainThread(QList<FileItem> &&items)
{
    if (items.size() < 5000)
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [list = std::move(items)]() mutable { list = {}; });
}

// Lets a folder's first listing wait, briefly, for its watch to hold: read
// earlier, it could miss a change made before the watch saw anything.
class WatchGate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_isOpen = true;
        }
        m_opened.notify_all();
    }
    void wait(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, patience, [this] { return m_isOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_isOpen = false;
};

// Past this, the listing goes ahead and lists again once the watch holds.
constexpr std::chrono::milliseconds watchGatePatience{250};

struct TimedListing
{
    Result<QList<FileItem>> items;
    std::chrono::steady_clock::time_point readFrom;
};

// The named entries of `folder` read again: each URL with its record, or none
// when the entry is gone (or hidden while hidden files are not shown).
ReadEntries readEntries(const QUrl &folder, const QList<QByteArray> &names, bool showHidden)
{
    ReadEntries entries;
    entries.reserve(names.size());
    for (const QByteArray &name : names) {
        const QUrl url = childUrl(folder, name);
        Result<FileItem> item = readFileItem(url);
        if (item && (showHidden || !item->isHidden))
            entries.append({url, std::move(*item)});
        else
            entries.append({url, std::nullopt});
    }
    return entries;
}

// A listed record with its type decided by its content.
struct DecidedEntry
{
    QUrl url;
    FileItem item;
    bool changed = false;
};

// What a read of types hands back: every record read, and the changed ones as steps.
struct TypesRead
{
    QList<DecidedEntry> decided;
    MergedEntries merged;
};

// The listed records named, their types decided by their content where their names
// leave them open, each with its URL. On a slow or remote mount, where every read may
// stall, only the selected are read.
QList<DecidedEntry> typesByContent(const QUrl &folder,
                                   const QList<QUrl> &urls,
                                   const QSet<QUrl> &selected,
                                   const QList<FileItem> &listing,
                                   const IoExecutor::Token &token)
{
    QList<DecidedEntry> decided;
    const bool isSlow = MountTable::isNetworkPath(QString::fromUtf8(localPathBytes(folder)));
    QSet<QUrl> wanted;
    for (const QUrl &url : urls) {
        if (!isSlow || selected.contains(url))
            wanted.insert(url);
    }
    if (wanted.isEmpty())
        return decided;
    // Names as shown are told apart much faster than URLs.
    QSet<QString> names;
    for (const QUrl &url : std::as_const(wanted))
        names.insert(displayName(fileNameBytes(url)));
    for (const FileItem &item : listing) {
        if (!item.isTypeOpen() || !names.contains(item.name))
            continue;
        const QUrl url = item.url();
        if (!wanted.contains(url))
            continue;
        if (token.isCancelled())
            break;
        FileItem read = item;
        const bool changed = decideTypeByContent(read);
        decided.append({url, std::move(read), changed});
    }
    return decided;
}

// Gives the open records of `items` the types decided for them before, where the file
// is unchanged since; true when a type changed.
template <typename DecidedTypes>
bool takeDecidedTypes(FileItem &item, const DecidedTypes &decided)
{
    if (!item.isTypeOpen())
        return false;
    const auto found = decided.constFind(item.name);
    if (found == decided.cend() || found->modified != item.modifiedMSecs()
        || !(found->size == item.size))
        return false;
    const bool changed = found->type->contentType != item.contentType();
    item.setType(found->type);
    return changed;
}

// Items seen in this turn of the event loop whose types are open, by folder; main
// thread only.
struct SeenTypes
{
    QHash<QUrl, QList<QUrl>> urls;
    QHash<QUrl, QSet<QUrl>> selected;
    bool isPosted = false;
};

SeenTypes &seenTypes()
{
    static SeenTypes seen;
    return seen;
}

// Two spellings of one folder ("/a/b/", "/a//b") share a model; links are not
// followed, as that would read the disk on the main thread. The key holds the path's
// bytes: "dir\xFF" and "dir\uFFFD" decode to one text but are two folders.
QByteArray registryKey(const QUrl &folder, bool showHidden)
{
    const QByteArray path = localPathBytes(folder);
    const QByteArray place = path.isEmpty()
                                 ? QByteArray("url:") + folder.toEncoded(QUrl::StripTrailingSlash)
                                 : cleanLocalPath(path);
    return (showHidden ? QByteArrayLiteral("1") : QByteArrayLiteral("0")) + place;
}

// The models on show, by key; main thread only.
QHash<QByteArray, FolderModel *> &registry()
{
    static QHash<QByteArray, FolderModel *> models;
    return models;
}

} // namespace

// Runs on a pool thread: the listing and its sort, off the main thread.
Result<QList<FileItem>> readSortedListing(const QUrl &url,
                                          bool showHidden,
                                          FileSortOrder order,
                                          FolderSizes sizes,
                                          const IoExecutor::Token *token)
{
    return readSortedFolderItems(url, showHidden, order, sizes, token);
}

FolderModel *FolderModel::attach(const QUrl &folder, bool showHidden, FolderModelObserver &observer)
{
    const QByteArray key = registryKey(folder, showHidden);
    FolderModel *&model = registry()[key];
    if (model == nullptr)
        model = new FolderModel(folder, showHidden);
    if (!model->m_observers.contains(&observer))
        model->m_observers.append(&observer);
    return model;
}

void FolderModel::detach(FolderModel *model, FolderModelObserver &observer)
{
    if (model == nullptr)
        return;
    model->m_observers.removeAll(&observer);
    if (!model->m_observers.isEmpty() || model->m_callOuts.isOrphaned())
        return;
    // Gone from the registry at once: a view coming to the folder now lists it afresh.
    registry().remove(registryKey(model->m_folder, model->m_showHidden));
    model->m_callOuts.orphan();
    model->cancel();
    model->m_watcher.reset();
    if (!model->m_callOuts.isCalling())
        delete model;
}

FolderModel *FolderModel::find(const QUrl &folder, bool showHidden)
{
    return registry().value(registryKey(folder, showHidden));
}

int FolderModel::liveCount() { return int(registry().size()); }

FolderModel::FolderModel(const QUrl &folder, bool showHidden)
    : m_folder(folder)
    , m_showHidden(showHidden)
{
}

FolderModel::~FolderModel()
{
    m_loadRequest.cancel();
    m_updateRequest.cancel();
    m_typesRequest.cancel();
    if (!m_callOuts.isOrphaned()) {
        const QByteArray key = registryKey(m_folder, m_showHidden);
        if (registry().value(key) == this)
            registry().remove(key);
    }
}

void FolderModel::load(const FileSortOrder &order, const FolderSizes &sizes)
{
    if (m_callOuts.isOrphaned())
        return;
    m_lastOrder = order;
    m_lastSizes = sizes;
    // A listing no longer wanted is let go at once; one stuck on a dead mount no
    // longer holds a thread of the lane.
    dropPendingReads();

    const bool startsWatch = m_watcher == nullptr;
    const quint64 generation = ++m_generation;
    m_isLoading = true;
    ++m_listingsStarted;
    std::shared_ptr<WatchGate> gate;
    if (startsWatch)
        gate = std::make_shared<WatchGate>();
    const QUrl url = m_folder;
    m_loadRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [url, showHidden = m_showHidden, order, sizes, gate,
         decided = m_decidedTypes](const IoExecutor::Token &token) {
            if (gate)
                gate->wait(watchGatePatience);
            const auto readFrom = std::chrono::steady_clock::now();
            // Cancelled when the panes leave the folder or a newer listing replaces this
            // one: a large folder then stops being read at once.
            TimedListing listing{readSortedListing(url, showHidden, order, sizes, &token),
                                 readFrom};
            if (listing.items && !decided.isEmpty()) {
                bool changed = false;
                for (FileItem &item : *listing.items)
                    changed = takeDecidedTypes(item, decided) || changed;
                if (changed && order.key == SortKey::Kind)
                    sortItems(*listing.items, order, sizes);
            }
            return listing;
        },
        [this, generation, order](TimedListing listing) {
            if (generation != m_generation)
                return;
            m_isLoading = false;
            m_listingReadFrom = listing.readFrom;
            m_hasListing = true;
            ++m_listingRevision;
            m_orders.clear();
            QList<FileItem> previous;
            if (listing.items) {
                m_listingError.reset();
                previous = std::exchange(m_items, std::move(*listing.items));
                m_itemsOrder = order;
            } else {
                m_listingError = listing.items.error();
                previous = std::exchange(m_items, {});
                m_itemsOrder.reset();
            }
            // Asked for before this listing; one asked for while the observers take
            // it waits for the next.
            const auto then = std::exchange(m_whenListed, {});
            {
                const CallOuts::Scope delivery(m_callOuts);
                for (FolderModelObserver *observer : QList(m_observers)) {
                    if (m_observers.contains(observer))
                        observer->folderListed(*this);
                }
                for (const auto &[context, step] : then) {
                    if (context)
                        step();
                }
                if (!m_callOuts.isOrphaned())
                    catchUpWithWatch();
            }
        });

    if (!startsWatch)
        return;
    m_watcher = std::make_unique<DirectoryWatcher>([this] {
        // Results are not the folder: a change in it must not replace them.
        if (anyShowsListing())
            folderChanged(m_watcher->change());
    });
    connect(m_watcher.get(), &DirectoryWatcher::watchStarted, this, [this](const QUrl &folder) {
        if (folder != m_folder)
            return;
        m_isAwaitingWatch = false;
        m_watchHeldSince = m_watcher->heldSince();
        const CallOuts::Scope delivery(m_callOuts);
        catchUpWithWatch();
    });
    connect(m_watcher.get(), &DirectoryWatcher::watchFailed, this, [this](const QUrl &folder) {
        if (folder == m_folder)
            m_isAwaitingWatch = false;
    });
    m_listingReadFrom.reset();
    m_watchHeldSince.reset();
    m_isAwaitingWatch = true;
    ++m_watchesStarted;
    m_watcher->watch(url, [gate] { gate->open(); });
}

bool FolderModel::adoptListing(const QList<FileItem> &items,
                               const std::optional<FileSortOrder> &order)
{
    // Shared, the list is another view's order too; a read under way was worked out
    // on the list as it was, and a different list would make it stale.
    if (listHolderCount() != 1 || m_updateRequest.isActive() || m_isLoading
        || items.size() != m_items.size() || m_itemsOrder == order)
        return false;
    m_items = items;
    m_itemsOrder = order;
    ++m_listingRevision;
    if (order)
        m_lastOrder = *order;
    return true;
}

void FolderModel::shareOrder(const QList<FileItem> &items, const FileSortOrder &order)
{
    // A list kept here while a single view holds it would make that view's edits in
    // place copy every record.
    m_orders.removeIf(
        [&order](const auto &kept) { return kept.first == order || kept.second.isDetached(); });
    // While the watch's changes are merged, each view offers its list as merged.
    if (listHolderCount() < 2 || order.key == SortKey::Size || m_isLoading
        || m_updateRequest.isActive())
        return;
    m_orders.append({order, items});
}

std::optional<QList<FileItem>> FolderModel::itemsIn(const FileSortOrder &order)
{
    // Lists no view holds any more are let go.
    m_orders.removeIf([](const auto &kept) { return kept.second.isDetached(); });
    if (order.key == SortKey::Size)
        return std::nullopt;
    if (m_itemsOrder == order)
        return m_items;
    for (const auto &[kept, items] : std::as_const(m_orders)) {
        if (kept == order)
            return items;
    }
    return std::nullopt;
}

void FolderModel::whenListed(QObject *context, std::function<void()> then)
{
    m_whenListed.append({QPointer<QObject>(context), std::move(then)});
}

void FolderModel::cancel()
{
    m_orders.clear();
    dropPendingReads();
    m_isLoading = false;
    ++m_generation;
}

bool FolderModel::isWatching() const
{
    return m_watcher && m_watcher->isWatching() && m_watcher->folder() == m_folder;
}

int FolderModel::listHolderCount() const
{
    return int(std::count_if(
        m_observers.cbegin(), m_observers.cend(),
        [](const FolderModelObserver *observer) { return observer->holdsItems(); }));
}

bool FolderModel::anyShowsListing() const
{
    return std::any_of(
        m_observers.cbegin(), m_observers.cend(),
        [](const FolderModelObserver *observer) { return observer->showsFolderListing(); });
}

void FolderModel::listAgain()
{
    // What was shown may be stale; no view keeps a listing the folder lacks.
    load(m_lastOrder, m_lastSizes);
}

void FolderModel::catchUpWithWatch()
{
    if (!m_listingReadFrom || !m_watchHeldSince || m_isLoading)
        return;
    const bool missedSome = *m_listingReadFrom < *m_watchHeldSince;
    m_listingReadFrom.reset();
    if (missedSome && anyShowsListing())
        listAgain();
}

void FolderModel::folderChanged(const FolderWatch::Change &change)
{
    // Names the kernel could not give, too many of them, a listing under way
    // that may predate them, a failed listing, or the hidden list changing:
    // list it all again.
    const bool needsListing = change.isComplete || m_isLoading || m_listingError
                              || m_queuedNames.size() + change.names.size() > entryUpdateLimit
                              || change.names.contains(QByteArrayLiteral(".hidden"));
    if (needsListing) {
        listAgain();
        return;
    }
    if (change.names.isEmpty())
        return;
    if (m_updateRequest.isActive() || m_typesRequest.isActive()) {
        m_queuedNames += change.names;
        return;
    }
    readEntriesAgain(change.names);
}

void FolderModel::readEntriesAgain(const QList<QByteArray> &names)
{
    const quint64 generation = m_generation;
    m_updateRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folder = m_folder, names, listing = m_items, showHidden = m_showHidden,
         base = m_listingRevision,
         order = m_itemsOrder, sizes = m_lastSizes,
         decided = m_decidedTypes](const IoExecutor::Token &) mutable {
            MergedEntries merged;
            merged.baseRevision = base;
            merged.entries = readEntries(folder, names, showHidden);
            for (auto &[url, item] : merged.entries) {
                if (item)
                    takeDecidedTypes(*item, decided);
            }
            merged.edits = listingEdits(listing, merged.entries, order, sizes);
            merged.order = order;
            // The new listing is made here: copying 100,000 records takes longer than
            // a frame, and every holder of the old one takes the new one as it is.
            merged.items = std::move(listing);
            applyListingEdits(merged.items, merged.edits);
            return merged;
        },
        [this, generation](MergedEntries merged) {
            m_updateRequest = {};
            if (generation != m_generation || !anyShowsListing())
                return;
            // A file changed is decided again by its new content once it is seen: a
            // ".dat" another program overwrote with a picture is a picture.
            for (const auto &[url, item] : std::as_const(merged.entries))
                m_typesAsked.remove(url);
            const CallOuts::Scope delivery(m_callOuts);
            mergeEntries(std::move(merged));
            if (m_callOuts.isOrphaned())
                return;
            startQueuedReads();
            Q_EMIT entriesMerged(m_folder);
        });
}

void FolderModel::dropPendingReads()
{
    m_loadRequest.cancel();
    m_updateRequest.cancel();
    m_typesRequest.cancel();
    m_queuedNames.clear();
    m_queuedTypes.clear();
    m_queuedSelected.clear();
    m_typesAsked.clear();
}

void FolderModel::startQueuedReads()
{
    if (m_updateRequest.isActive() || m_typesRequest.isActive())
        return;
    if (!m_queuedNames.isEmpty())
        readEntriesAgain(std::exchange(m_queuedNames, {}));
    else if (!m_queuedTypes.isEmpty())
        readTypesByContent(std::exchange(m_queuedTypes, {}), std::exchange(m_queuedSelected, {}));
}

void FolderModel::decideTypes(const QList<QUrl> &urls, const QSet<QUrl> &selected)
{
    // Records of a listing to come are read when they are seen in it.
    if (m_callOuts.isOrphaned() || !m_hasListing || m_isLoading || m_listingError)
        return;
    QList<QUrl> asked;
    for (const QUrl &url : urls) {
        // A file selected is asked for again: on a slow mount, only then is it read.
        if (selected.contains(url) || !m_typesAsked.contains(url)) {
            m_typesAsked.insert(url);
            asked.append(url);
        }
    }
    if (asked.isEmpty())
        return;
    if (m_updateRequest.isActive() || m_typesRequest.isActive()) {
        m_queuedTypes += asked;
        m_queuedSelected += selected;
        return;
    }
    readTypesByContent(asked, selected);
}

void FolderModel::readTypesByContent(const QList<QUrl> &urls, const QSet<QUrl> &selected)
{
    const quint64 generation = m_generation;
    m_typesRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folder = m_folder, urls, selected, listing = m_items, order = m_itemsOrder,
         sizes = m_lastSizes, base = m_listingRevision](const IoExecutor::Token &token) mutable {
            TypesRead read;
            read.decided = typesByContent(folder, urls, selected, listing, token);
            MergedEntries &merged = read.merged;
            // Only the types that changed go into the rows; each record stays in its
            // row, and a list in an order by kind is then in none: its views sort it
            // again themselves, keeping their selection.
            for (const auto &[url, item, changed] : std::as_const(read.decided)) {
                if (changed)
                    merged.entries.append({url, item});
            }
            merged.changesKinds = !merged.entries.isEmpty();
            const bool isByKind = merged.changesKinds && order && order->key == SortKey::Kind;
            merged.order = isByKind ? std::nullopt : order;
            merged.edits = listingEdits(listing, merged.entries, merged.order, sizes);
            merged.baseRevision = base;
            if (merged.changesKinds) {
                merged.items = std::move(listing);
                applyListingEdits(merged.items, merged.edits);
            }
            return read;
        },
        [this, generation](TypesRead read) {
            m_typesRequest = {};
            if (generation != m_generation || !anyShowsListing())
                return;
            for (const auto &[url, item, changed] : std::as_const(read.decided))
                m_decidedTypes.insert(item.name,
                                      {item.sharedType(), item.modifiedMSecs(), item.size});
            MergedEntries &merged = read.merged;
            const CallOuts::Scope delivery(m_callOuts);
            bool hasEntries = !merged.entries.isEmpty();
            if (hasEntries && merged.baseRevision != m_listingRevision) {
                // Worked out on a listing since replaced (a view sorted it again): the
                // rows are asked for again when they are seen, and take the types read.
                for (const auto &[url, item, changed] : std::as_const(read.decided))
                    m_typesAsked.remove(url);
                hasEntries = false;
            }
            if (hasEntries) {
                mergeEntries(std::move(merged));
                if (m_callOuts.isOrphaned())
                    return;
            }
            startQueuedReads();
            if (hasEntries)
                Q_EMIT entriesMerged(m_folder);
        });
}

void FolderModel::decideTypeOnceSeen(const FileItem &item, bool isSelected)
{
    if (!item.isTypeOpen())
        return;
    const QUrl url = item.url();
    QUrl folder = item.listedFolder();
    if (folder.isEmpty())
        folder = url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    SeenTypes &seen = seenTypes();
    seen.urls[folder].append(url);
    if (isSelected)
        seen.selected[folder].insert(url);
    if (std::exchange(seen.isPosted, true))
        return;
    // Every row painted in one turn goes in one read.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            SeenTypes &seen = seenTypes();
            seen.isPosted = false;
            const auto urls = std::exchange(seen.urls, {});
            const auto selected = std::exchange(seen.selected, {});
            for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
                for (const bool showHidden : {false, true}) {
                    if (FolderModel *model = find(it.key(), showHidden))
                        model->decideTypes(it.value(), selected.value(it.key()));
                }
            }
        },
        Qt::QueuedConnection);
}

void FolderModel::mergeEntries(MergedEntries merged)
{
    // Each view takes the new list, or merges its own list; one kept here would be
    // stale.
    m_orders.clear();
    if (merged.baseRevision != m_listingRevision) {
        // Only a listing replaces the model's list, and it makes the read stale.
        listAgain();
        return;
    }
    merged.revision = ++m_listingRevision;
    QList<FileItem> previous = std::exchange(m_items, merged.items);
    if (merged.changesKinds)
        m_itemsOrder = merged.order;
    for (FolderModelObserver *observer : QList(m_observers)) {
        if (m_observers.contains(observer))
            observer->entriesRead(merged);
    }
    merged = {};
    releaseOffMainThread(std::move(previous));
}

} // namespace Vorel
