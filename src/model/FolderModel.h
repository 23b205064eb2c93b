#pragma once

#include "model/FileItem.h"
#include "model/ListingEdits.h"
#include "model/SortOrder.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class DirectoryWatcher;

// The listing of `folder` (merged when it has a twin) in `order`, read on the
// calling thread, which is never the main one.
Result<QList<FileItem>>
readSortedListing(const QUrl &folder, bool showHidden, FileSortOrder order, FolderSizes sizes);

// Entries the watch named, read again, and the steps that put them into `base`,
// the listing as it was then, worked out on a worker; with many steps, the new
// listing itself is made there too.
struct MergedEntries
{
    ReadEntries entries;
    ListingEdits edits;
    std::optional<QList<FileItem>> items;
    QList<FileItem> base;
};

// The listing as its shower holds it now, for entries read again to be merged into.
struct ShownListing
{
    QList<FileItem> items;
    // The order `items` is in; none when it is still in listing order.
    std::optional<FileSortOrder> order;
    FolderSizes sizes;
};

// What a folder model asks of the one showing its folder.
class FolderModelHost
{
public:
    virtual ShownListing shownListing() const = 0;
    // Whether the folder's own listing is on show; results shown in its place
    // (a search) take no changes of the folder.
    virtual bool showsFolderListing() const = 0;
    // The listing of `folder` read in `order`, or why it failed.
    virtual void
    folderListed(const QUrl &folder, Result<QList<FileItem>> items, const FileSortOrder &order) = 0;
    // Entries the watch named were read again; the host puts them into its listing.
    virtual void entriesRead(MergedEntries merged) = 0;
    // The listing may have missed a change: the host lists the folder again.
    virtual void listingIsStale() = 0;

protected:
    ~FolderModelHost() = default; // hosts are never deleted through this
};

// One shown folder: lists it in the background, watches it, and reads again
// the entries the watch names, in one request at a time so that an older read
// never lands after a newer one. A result for a folder or load no longer
// current is dropped.
class FolderModel final : public QObject
{
    Q_OBJECT
public:
    // The host owns the model and outlives it.
    explicit FolderModel(FolderModelHost &host, QObject *parent = nullptr);
    ~FolderModel() override;

    QUrl folder() const { return m_folder; }
    // Lists `folder` in `order`, replacing a listing under way. `isNewFolder`
    // also watches it, and lets its first listing wait briefly for the watch.
    void load(const QUrl &folder,
              bool isNewFolder,
              const FileSortOrder &order,
              const FolderSizes &sizes);
    // Runs `then` once the next listing of the folder has reached the host, also
    // a failed one; dropped when another folder is loaded first.
    void whenListed(std::function<void()> then);
    // Lets go of the listing and the reads under way.
    void cancel();

    bool isLoading() const { return m_isLoading; }
    // Whether the set-up of the watch that guards the listing is under way.
    bool isAwaitingWatch() const { return m_isAwaitingWatch; }
    // Whether the folder watch holds, so that changes in the folder are seen.
    bool isWatching() const;
    // Counts loads and cancels: work begun under another count is stale.
    quint64 generation() const { return m_generation; }
    // Whether hidden files are in the listing; a listing follows the setting.
    bool loadedWithHidden() const { return m_loadedWithHidden; }
    void setLoadedWithHidden(bool shown) { m_loadedWithHidden = shown; }

Q_SIGNALS:
    // Entries the watch named were merged into the host's listing.
    void entriesMerged(const QUrl &folder);

private:
    void folderChanged(const FolderWatch::Change &change);
    void readEntriesAgain(const QList<QByteArray> &names);
    void catchUpWithWatch();

    FolderModelHost &m_host;
    QUrl m_folder;
    bool m_loadedWithHidden = false;
    quint64 m_generation = 0;
    IoExecutor::Request m_loadRequest;
    bool m_isLoading = false;
    QList<std::function<void()>> m_whenListed;
    // Entries the watcher named, read in one request at a time; names that come
    // meanwhile wait.
    IoExecutor::Request m_updateRequest;
    QList<QByteArray> m_queuedNames;
    // A change between the listing's read and the watch taking hold would go
    // unseen: when the listing began earlier, the folder is listed once more.
    std::optional<std::chrono::steady_clock::time_point> m_listingReadFrom;
    std::optional<std::chrono::steady_clock::time_point> m_watchHeldSince;
    bool m_isAwaitingWatch = false;
    std::unique_ptr<DirectoryWatcher> m_watcher;
};

} // namespace Vorel
