#include "model/FolderModel.h"

#include "model/DirectoryWatcher.h"
#include "model/FolderListing.h"
#include "platform/LocalPath.h"

#include <condition_variable>
#include <mutex>

namespace Vorel {

namespace {

// Past this many names in one report, listing the folder again is cheaper
// than reading each entry.
constexpr qsizetype entryUpdateLimit = 512;

Result<QList<FileItem>> listFolder(const QUrl &url, bool showHidden)
{
    if (const auto twin = systemTwinFolder(url))
        return readMergedFolderItems(url, *twin, showHidden);
    return readFolderItems(url, showHidden);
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

} // namespace

// Runs on a pool thread: the listing and its sort, off the main thread.
Result<QList<FileItem>>
readSortedListing(const QUrl &url, bool showHidden, FileSortOrder order, FolderSizes sizes)
{
    if (systemTwinFolder(url)) {
        Result<QList<FileItem>> items = listFolder(url, showHidden);
        if (items)
            sortItems(*items, order, sizes);
        return items;
    }
    return readSortedFolderItems(url, showHidden, order, sizes);
}

FolderModel::FolderModel(FolderModelHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

FolderModel::~FolderModel()
{
    m_loadRequest.cancel();
    m_updateRequest.cancel();
}

void FolderModel::load(const QUrl &url,
                       bool isNewFolder,
                       const FileSortOrder &order,
                       const FolderSizes &sizes)
{
    if (url != m_folder)
        m_whenListed.clear(); // asked of the folder left
    m_folder = url;
    // A listing the host no longer wants is let go at once; one stuck on a dead
    // mount no longer holds a thread of the lane.
    m_loadRequest.cancel();
    m_updateRequest.cancel();
    m_queuedNames.clear();

    const quint64 generation = ++m_generation;
    m_isLoading = true;
    std::shared_ptr<WatchGate> gate;
    if (isNewFolder)
        gate = std::make_shared<WatchGate>();
    m_loadRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [url, showHidden = m_loadedWithHidden, order, sizes, gate](const IoExecutor::Token &) {
            if (gate)
                gate->wait(watchGatePatience);
            const auto readFrom = std::chrono::steady_clock::now();
            return TimedListing{readSortedListing(url, showHidden, order, sizes), readFrom};
        },
        [this, generation, url, order](TimedListing listing) {
            if (generation != m_generation)
                return;
            m_isLoading = false;
            // Moved on meanwhile: a newer load owns the model.
            if (url != m_folder)
                return;
            m_listingReadFrom = listing.readFrom;
            // Asked for before this listing; one asked for while the host takes it
            // waits for the next.
            const QList<std::function<void()>> then = std::exchange(m_whenListed, {});
            m_host.folderListed(url, std::move(listing.items), order);
            for (const auto &step : then)
                step();
            catchUpWithWatch();
        });

    if (!isNewFolder)
        return;
    if (!m_watcher) {
        m_watcher = std::make_unique<DirectoryWatcher>([this] {
            // Results are not the folder: a change in it must not replace them.
            if (m_host.showsFolderListing())
                folderChanged(m_watcher->change());
        });
        connect(m_watcher.get(), &DirectoryWatcher::watchStarted, this, [this](const QUrl &folder) {
            if (folder != m_folder)
                return;
            m_isAwaitingWatch = false;
            m_watchHeldSince = m_watcher->heldSince();
            catchUpWithWatch();
        });
        connect(m_watcher.get(), &DirectoryWatcher::watchFailed, this, [this](const QUrl &folder) {
            if (folder == m_folder)
                m_isAwaitingWatch = false;
        });
    }
    m_listingReadFrom.reset();
    m_watchHeldSince.reset();
    m_isAwaitingWatch = true;
    m_watcher->watch(url, [gate] { gate->open(); });
}

void FolderModel::whenListed(std::function<void()> then) { m_whenListed.append(std::move(then)); }

void FolderModel::cancel()
{
    m_loadRequest.cancel();
    m_updateRequest.cancel();
    m_queuedNames.clear();
    m_isLoading = false;
    ++m_generation;
}

bool FolderModel::isWatching() const
{
    return m_watcher && m_watcher->isWatching() && m_watcher->folder() == m_folder;
}

void FolderModel::catchUpWithWatch()
{
    if (!m_listingReadFrom || !m_watchHeldSince || m_isLoading)
        return;
    const bool missedSome = *m_listingReadFrom < *m_watchHeldSince;
    m_listingReadFrom.reset();
    if (missedSome && m_host.showsFolderListing())
        m_host.listingIsStale();
}

void FolderModel::folderChanged(const FolderWatch::Change &change)
{
    // Names the kernel could not give, too many of them, a listing under way
    // that may predate them, or the hidden list changing: list it all again.
    const bool needsListing = change.isComplete || m_isLoading
                              || m_queuedNames.size() + change.names.size() > entryUpdateLimit
                              || change.names.contains(QByteArrayLiteral(".hidden"));
    if (needsListing) {
        m_host.listingIsStale();
        return;
    }
    if (change.names.isEmpty())
        return;
    if (m_updateRequest.isActive()) {
        m_queuedNames += change.names;
        return;
    }
    readEntriesAgain(change.names);
}

void FolderModel::readEntriesAgain(const QList<QByteArray> &names)
{
    const quint64 generation = m_generation;
    const QUrl folder = m_folder;
    ShownListing shown = m_host.shownListing();
    m_updateRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folder, names, listing = std::move(shown.items), showHidden = m_loadedWithHidden,
         order = shown.order, sizes = std::move(shown.sizes)](const IoExecutor::Token &) mutable {
            MergedEntries merged;
            merged.entries = readEntries(folder, names, showHidden);
            merged.edits = listingEdits(listing, merged.entries, order, sizes);
            // Many steps each shift the rows below them: the new listing is
            // made here in one pass instead, since copying 100,000 records
            // takes longer than a frame.
            if (merged.edits.shifts() > listingShiftLimit) {
                QList<FileItem> items = listing;
                applyListingEdits(items, merged.edits);
                merged.items = std::move(items);
            }
            // Only the result holds the listing now, and lets go of it before
            // the host changes it in place.
            merged.base = std::move(listing);
            return merged;
        },
        [this, generation, folder](MergedEntries merged) {
            m_updateRequest = {};
            if (generation != m_generation || folder != m_folder || !m_host.showsFolderListing())
                return;
            m_host.entriesRead(std::move(merged));
            if (!m_queuedNames.isEmpty())
                readEntriesAgain(std::exchange(m_queuedNames, {}));
            Q_EMIT entriesMerged(folder);
        });
}

} // namespace Vorel
