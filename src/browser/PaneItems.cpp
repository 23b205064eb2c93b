#include "browser/PaneItems.h"

#include "model/TextFolding.h"
#include "platform/LocalPath.h"
#include "views/FileContentView.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <type_traits>

namespace Vorel {

namespace {

// Above this many items a re-sort runs in the background: sorting 100,000 names
// takes longer than a frame, and the listing's own sort already runs there.
constexpr qsizetype synchronousSortLimit = 10000;
// Filtering more names than this at each keystroke would hold the window (names
// beyond ASCII are decomposed and folded one by one): it runs on a worker.
constexpr qsizetype synchronousFilterLimit = 5000;

// Freeing 100,000 records takes longer than a frame; a list the pane lets go of
// is freed on a pool thread (the records' shared data is reference-counted
// atomically, so the last owner may be any thread).
void releaseOffMainThread(QList<FileItem> &&items)
{
    if (items.size() < 5000)
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [list = std::move(items)]() mutable { list = {}; });
}

// The items whose names hold `filter` (trimmed, not blank), in their order.
QList<FileItem> filteredItems(const QList<FileItem> &items, const QString &filter)
{
    const QString needle = foldedForMatching(filter);
    QList<FileItem> matching;
    for (const FileItem &item : items) {
        if (containsFoldedNeedle(item.displayName(), needle))
            matching.append(item);
    }
    return matching;
}

bool sharesList(const QList<FileItem> &a, const QList<FileItem> &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

PaneItems::PaneItems(PaneItemsHost &host, QObject &context)
    : m_host(host)
    , m_context(context)
{
}

PaneItems::~PaneItems()
{
    FolderModel::detach(std::exchange(m_model, nullptr), *this);
    m_sortRequest.cancel();
    m_filterRequest.cancel();
}

void PaneItems::showFolder(const QUrl &folder,
                           bool showHidden,
                           bool isNewFolder,
                           const QSet<QUrl> &selecting)
{
    if (isNewFolder)
        m_listingError.reset();
    // Only the newest load's listing is taken, so its selection is the one kept.
    m_selectingWhenListed = selecting;
    FolderModel *model = FolderModel::attach(folder, showHidden, *this);
    const bool isSwitched = model != m_model;
    if (isSwitched)
        FolderModel::detach(std::exchange(m_model, model), *this);
    m_awaitsListing = true;
    m_awaitsShown = false;
    // Another view shows the folder already: its listing, or the one under way,
    // serves this pane too, kept current by the one watch.
    const bool joinsOthers =
        (isSwitched || isNewFolder) && model->observerCount() > 1
        && (model->isLoading() || (model->hasListing() && !model->listingError()));
    if (!joinsOthers) {
        model->load(m_host.sortOrder(), m_host.knownFolderSizes());
        return;
    }
    if (model->isLoading())
        return;
    // Shown once the caller is done, as a listing would be.
    m_awaitsShown = true;
    QTimer::singleShot(0, &m_context, [this, model] {
        if (m_model == model && std::exchange(m_awaitsShown, false))
            showListing();
    });
}

bool PaneItems::isLoading() const
{
    return m_awaitsShown
           || (m_model != nullptr && (m_model->isLoading() || m_model->isAwaitingWatch()));
}

void PaneItems::cancelListing()
{
    // A listing other views wait for goes on; this pane no longer takes it.
    if (m_model != nullptr && m_model->observerCount() == 1)
        m_model->cancel();
    m_awaitsListing = false;
    m_awaitsShown = false;
}

QSet<QUrl> PaneItems::selectedUrls() const
{
    QSet<QUrl> urls;
    if (const FileContentView *view = m_host.shownView()) {
        for (const QList<FileItem> selectedNow = view->selectedItems();
             const FileItem &item : selectedNow)
            urls.insert(item.url());
    }
    return urls;
}

void PaneItems::select(const QSet<QUrl> &urls)
{
    FileContentView *view = m_host.shownView();
    // Nothing to wait for: selecting nothing (Deselect All, a pattern that matched
    // nothing) clears the selection now, and any selection a load was to make.
    if (urls.isEmpty()) {
        m_pendingSelection.clear();
        if (view != nullptr)
            view->selectItems({});
        return;
    }
    // By name first: items keep no URL of their own, and making 100,000 to compare
    // would hold up the window.
    QSet<QString> names;
    for (const QUrl &url : urls)
        names.insert(displayName(fileNameBytes(url)));
    const bool shown =
        std::any_of(m_visible.cbegin(), m_visible.cend(), [&urls, &names](const FileItem &item) {
            return names.contains(item.name) && urls.contains(item.url());
        });
    if (shown || m_host.showsDeeperFolders()) {
        if (view != nullptr)
            view->selectItems(urls);
        return;
    }
    m_pendingSelection = urls;
}

void PaneItems::selectPending(bool finished)
{
    FileContentView *view = m_host.shownView();
    if (m_pendingSelection.isEmpty() || view == nullptr)
        return;
    view->selectItems(m_pendingSelection);
    if (finished)
        m_pendingSelection.clear();
}

void PaneItems::selectWhenListed(const QList<QUrl> &items, bool rename)
{
    if (m_model == nullptr || items.isEmpty())
        return;
    const QUrl location = m_host.shownFolder();
    m_model->whenListed(&m_context, [this, location, items, rename] {
        if (m_host.shownFolder() != location)
            return;
        if (!rename) {
            // After the listing: the reload keeps the old selection, which these replace.
            select(QSet<QUrl>(items.cbegin(), items.cend()));
            return;
        }
        const QUrl &item = items.first();
        const bool isShown =
            std::any_of(m_visible.cbegin(), m_visible.cend(),
                        [&item](const FileItem &shown) { return shown.url() == item; });
        // In column view the item may sit in a deeper column, which the listing
        // of the pane's own folder does not show.
        if (!isShown && !m_host.showsDeeperFolders())
            return;
        select({item});
        if (FileContentView *view = m_host.shownView())
            view->beginRename(item);
    });
}

bool PaneItems::showsFolderListing() const { return !m_host.showsResults(); }

bool PaneItems::holdsListing(const QList<FileItem> &listing) const
{
    return !m_host.showsResults() && sharesList(m_all, listing);
}

void PaneItems::folderListed(FolderModel &model)
{
    if (&model != m_model)
        return;
    m_awaitsShown = false;
    // Results are not the folder: a listing must not replace them.
    if (m_host.showsResults()) {
        m_awaitsListing = false;
        return;
    }
    showListing();
}

void PaneItems::showListing()
{
    // A listing another view asked for (or the watch) keeps this pane's selection.
    const QSet<QUrl> selecting =
        std::exchange(m_awaitsListing, false) ? m_selectingWhenListed : selectedUrls();
    m_listingError = m_model->listingError();
    if (!m_listingError) {
        replace(m_model->items(), m_model->itemsOrder());
        arrange();
        if (FileContentView *view = m_host.shownView())
            view->selectItems(selecting | m_pendingSelection);
        m_pendingSelection.clear();
    } else {
        clear();
        arrange();
    }
    m_host.listingShown();
}

std::optional<QList<FileItem>> PaneItems::entriesRead(const MergedEntries &merged)
{
    if (m_host.showsResults())
        return std::nullopt;
    std::optional<QList<FileItem>> edited = mergeEntries(merged);
    // A selection asked for before its items existed applies once they are listed.
    const auto &entries = merged.entries;
    FileContentView *view = m_host.shownView();
    if (!m_pendingSelection.isEmpty() && view != nullptr) {
        const bool arrived =
            std::any_of(entries.cbegin(), entries.cend(), [this](const auto &entry) {
                return m_pendingSelection.contains(entry.first);
            });
        if (arrived)
            view->selectItems(std::exchange(m_pendingSelection, {}) | selectedUrls());
    }
    m_host.entriesShown();
    return edited;
}

void PaneItems::replace(QList<FileItem> items, const std::optional<FileSortOrder> &order)
{
    QList<FileItem> previous = std::exchange(m_all, std::move(items));
    m_order = order;
    releaseOffMainThread(std::move(previous));
}

template <typename Work, typename Done> void PaneItems::runSortJob(Work work, Done done)
{
    const quint64 generation = ++m_sortGeneration;
    const QPointer<FolderModel> model = m_model;
    const quint64 listing = model ? model->generation() : 0;
    m_sortRequest.cancel();
    m_sortRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, &m_context,
        [work = std::move(work)](const IoExecutor::Token &) mutable { return work(); },
        [this, generation, model, listing, done = std::move(done)](auto result) {
            // A newer listing or a newer sort makes this one stale.
            if (generation != m_sortGeneration || model != m_model
                || (model && listing != model->generation()))
                return;
            done(std::move(result));
        });
}

void PaneItems::arrange()
{
    const FileSortOrder order = m_host.sortOrder();
    if (m_order != order && m_model != nullptr && !m_host.showsResults()) {
        // Another view of the folder has it in this order already: its list is taken.
        if (auto shared = m_model->itemsIn(order); shared && shared->size() == m_all.size()) {
            ++m_sortGeneration; // a background sort under way is stale now
            replace(std::move(*shared), order);
        }
    }
    if (m_order != order) {
        const FolderSizes &sizes = m_host.knownFolderSizes();
        if (m_all.size() <= synchronousSortLimit) {
            sortItems(m_all, order, sizes);
            m_order = order;
        } else {
            // Only the order comes back, not a second list of 100,000 records;
            // the worker lets go of the list first, so that the records are
            // then moved where they stand.
            runSortJob(
                [items = m_all, order, sizes]() mutable {
                    std::vector<qsizetype> sorted = sortedOrder(items, order, sizes);
                    items = {};
                    return sorted;
                },
                [this, order](const std::vector<qsizetype> &sorted) {
                    applySortedOrder(sorted, order);
                });
            return;
        }
    }
    showVisible();
}

void PaneItems::applySortedOrder(const std::vector<qsizetype> &sorted, const FileSortOrder &order)
{
    // A listing whose rows came or went meanwhile is sorted again.
    if (qsizetype(sorted.size()) != m_all.size()) {
        arrange();
        return;
    }
    // Held by the pane twice, by the view when unfiltered and by the folder's model:
    // each lets go before the records move, or the first move would copy the whole
    // list. The model takes the list back in its new order.
    FolderModel *model = m_model;
    const bool isLent = model != nullptr && !m_host.showsResults() && model->lendListing(m_all);
    QList<FileItem> items = std::move(m_all);
    const bool showsListing = sharesList(m_visible, items);
    if (showsListing)
        m_visible = {};
    FileContentView *view = m_host.shownView();
    if (showsListing && view != nullptr && view->reorderItems(items, sorted)) {
        m_order = order;
        m_all = items;
        m_visible = std::move(items);
        shareListingOrder();
        ++m_filterGeneration; // a filter under way is stale now
        m_host.rowsChanged(true);
        return;
    }
    if (items.isDetached()) {
        reorderItems(items, sorted);
        m_order = order;
        m_all = std::move(items);
        showVisible();
        return;
    }
    // Still read elsewhere (the view, a job indexing it): here the first record
    // moved would copy the whole list on the main thread. A worker makes the
    // list in its new order instead.
    m_all = items;
    if (showsListing)
        m_visible = std::move(items);
    if (isLent)
        model->adoptListing(m_all, m_order);
    runSortJob([items = m_all, sorted] { return reorderedItems(items, sorted); },
               [this, order](QList<FileItem> reordered) {
                   replace(std::move(reordered), order);
                   showVisible();
               });
}

void PaneItems::shareListingOrder()
{
    FolderModel *model = m_model;
    if (model != nullptr && !m_host.showsResults() && !model->listingError() && m_order) {
        model->adoptListing(m_all, m_order);
        model->shareOrder(m_all, *m_order);
    }
}

void PaneItems::showVisible(const QSet<QUrl> *changed)
{
    shareListingOrder();
    // Every search result matches already; they are not filtered again.
    const QString filter = m_host.showsResults() ? QString() : m_host.shownFilter();
    const quint64 generation = ++m_filterGeneration; // a filter under way is stale now
    m_filterRequest.cancel();
    if (filter.isEmpty()) {
        present(m_all, changed);
        return;
    }
    if (m_all.size() <= synchronousFilterLimit) {
        present(filteredItems(m_all, filter), changed);
        return;
    }
    m_filterRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, &m_context,
        [items = m_all, filter](const IoExecutor::Token &) { return filteredItems(items, filter); },
        [this, generation, filter, base = m_all.constData(),
         size = m_all.size()](QList<FileItem> visible) {
            // A newer filter, listing or search makes this one stale.
            if (generation == m_filterGeneration && !m_host.showsResults()
                && m_all.constData() == base && m_all.size() == size
                && m_host.shownFilter() == filter)
                present(std::move(visible), nullptr);
        });
}

void PaneItems::present(QList<FileItem> visible, const QSet<QUrl> *changed)
{
    QList<FileItem> previous = std::exchange(m_visible, std::move(visible));
    if (FileContentView *view = m_host.shownView()) {
        if (changed != nullptr)
            view->showUpdatedItems(m_visible, m_host.shownFolder(), *changed);
        else
            view->showItems(m_visible, m_host.shownFolder());
    }
    releaseOffMainThread(std::move(previous));
    m_host.rowsChanged(true);
}

std::optional<QList<FileItem>> PaneItems::mergeEntries(const MergedEntries &merged)
{
    QSet<QUrl> named;
    for (const auto &entry : std::as_const(merged.entries))
        named.insert(entry.first);
    // Worked out from the model's listing as it was when the update began; a sort
    // since then made another list, which gets the entries here instead.
    const bool isCurrent = merged.isBaseOf(m_all);
    const bool inOrder = m_order == m_host.sortOrder();
    // The list handed back to the model: still the model's, in its order.
    std::optional<QList<FileItem>> edited;
    if (!isCurrent) {
        applyListingEdits(m_all,
                          listingEdits(m_all, merged.entries, m_order, m_host.knownFolderSizes()));
        showChanged(named, inOrder);
    } else if (merged.items) {
        releaseOffMainThread(std::exchange(m_all, *merged.items));
        showChanged(named, inOrder);
    } else if (!editInView(merged.edits, named, inOrder)) {
        applyListingEdits(m_all, merged.edits);
        if (m_order == merged.order)
            edited = m_all;
        showChanged(named, inOrder);
    } else if (m_order == merged.order) {
        edited = m_all;
    }
    return edited;
}

void PaneItems::showChanged(const QSet<QUrl> &named, bool inOrder)
{
    if (inOrder)
        showVisible(&named); // in order already: only the named rows change
    else
        arrange();
}

bool PaneItems::editInView(const ListingEdits &edits, const QSet<QUrl> &named, bool inOrder)
{
    // Unfiltered, the view shows the listing itself: it takes the steps on the
    // one list they all share, which is then neither copied nor walked.
    FileContentView *view = m_host.shownView();
    const bool showsListing = inOrder && view != nullptr && sharesList(m_visible, m_all)
                              && (m_host.showsResults() || m_host.shownFilter().isEmpty());
    if (!showsListing)
        return false;
    QList<FileItem> items = std::move(m_all);
    m_visible = {};
    if (!view->editItems(items, edits)) {
        applyListingEdits(items, edits);
        view->showUpdatedItems(items, m_host.shownFolder(), named);
    }
    m_all = items;
    m_visible = std::move(items);
    m_host.rowsChanged(false);
    return true;
}

void PaneItems::refreshRows(const QList<QUrl> &urls)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, &m_context,
        [urls](const IoExecutor::Token &) {
            QList<FileItem> fresh;
            for (const QUrl &url : urls) {
                if (auto item = readFileItem(url)) {
                    // The views tell an unchanged row by the URL's shared data; a row read
                    // again gets a URL of its own (equal, not shared) to be redrawn.
                    item->setUrl(urlFromLocalPath(localPathBytes(url)));
                    fresh.append(std::move(*item));
                }
            }
            return fresh;
        },
        [this](const QList<FileItem> &fresh) {
            if (m_host.showsResults())
                replaceRows(fresh);
        });
}

void PaneItems::replaceRows(const QList<FileItem> &fresh)
{
    QHash<QUrl, FileItem> byUrl;
    for (const FileItem &item : fresh)
        byUrl.insert(item.url(), item);
    QSet<QUrl> changed;
    const auto replaced = [&byUrl, &changed](QList<FileItem> items) {
        for (FileItem &item : items) {
            if (const auto found = byUrl.constFind(item.url()); found != byUrl.cend()) {
                item = *found;
                changed.insert(item.url());
            }
        }
        return items;
    };
    m_all = replaced(m_all);
    QList<FileItem> visible = replaced(m_visible);
    if (!changed.isEmpty())
        present(std::move(visible), &changed);
}

} // namespace Vorel
