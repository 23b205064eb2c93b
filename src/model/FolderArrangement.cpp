#include "model/FolderArrangement.h"

#include "model/TextFolding.h"

#include <QHash>
#include <QPointer>
#include <algorithm>

namespace Vorel {

namespace {

// Above this many items a re-sort runs in the background: sorting 100,000 names
// takes longer than a frame, and the listing's own sort already runs there.
constexpr qsizetype synchronousSortLimit = 10000;
// Up to this many records a new order moves them where they stand on the main
// thread, which costs no second list; above, moving them at random places takes
// longer than a frame, and the list in its new order is made on the worker instead.
constexpr qsizetype inPlaceReorderLimit = 20000;
// Filtering more names than this at each keystroke would hold the window (names
// beyond ASCII are decomposed and folded one by one): it runs on a worker.
constexpr qsizetype synchronousFilterLimit = 5000;

// Freeing 100,000 records takes longer than a frame; a list let go of is freed on a
// pool thread (the records' shared data is reference-counted atomically, so the last
// owner may be any thread).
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

const FolderSizes &noSizes()
{
    static const FolderSizes none;
    return none;
}

} // namespace

FolderArrangement *FolderArrangement::attach(const QUrl &folder,
                                             bool showHidden,
                                             const Key &key,
                                             ArrangementObserver &observer,
                                             FolderArrangement *current)
{
    FolderModel *model = FolderModel::find(folder, showHidden);
    const bool isSameFolder = current != nullptr && model != nullptr && current->m_model == model;
    if (isSameFolder && current->m_key == key)
        return current;
    // Another view shows the folder so already: its rows serve this one too.
    if (model != nullptr && key.order.key != SortKey::Size) {
        for (FolderArrangement *shown : model->arrangements()) {
            if (shown == current || shown->m_callOuts.isOrphaned() || !(shown->m_key == key))
                continue;
            // Its views show results, which took none of the folder's changes.
            if (!shown->showsFolderListing() && model->hasListing() && !model->listingError())
                shown->replace(model->items(), model->itemsOrder());
            if (!shown->m_observers.contains(&observer))
                shown->m_observers.append(&observer);
            detach(current, observer);
            return shown;
        }
    }
    if (isSameFolder && current->m_observers.size() == 1) {
        current->m_key = key;
        current->m_isPresented = false;
        return current;
    }
    auto *made = new FolderArrangement(folder, showHidden, key);
    made->m_observers.append(&observer);
    if (isSameFolder) {
        // The items as the view had them, sorted again only when their order differs.
        made->m_all = current->m_all;
        made->m_order = current->m_order;
    } else if (made->m_model->hasListing() && !made->m_model->listingError()) {
        made->m_all = made->m_model->items();
        made->m_order = made->m_model->itemsOrder();
    }
    detach(current, observer);
    return made;
}

void FolderArrangement::detach(FolderArrangement *arrangement, ArrangementObserver &observer)
{
    if (arrangement == nullptr)
        return;
    arrangement->m_observers.removeAll(&observer);
    // Results belong to their one view, which frees them.
    if (!arrangement->m_observers.isEmpty() || arrangement->m_callOuts.isOrphaned()
        || arrangement->m_model == nullptr)
        return;
    arrangement->m_callOuts.orphan();
    arrangement->cancelWork();
    FolderModel *model = std::exchange(arrangement->m_model, nullptr);
    model->removeArrangement(arrangement);
    FolderModel::detach(model, *arrangement);
    if (!arrangement->m_callOuts.isCalling())
        delete arrangement;
}

FolderArrangement::FolderArrangement(ArrangementObserver &observer)
{
    m_observers.append(&observer);
}

FolderArrangement::FolderArrangement(const QUrl &folder, bool showHidden, const Key &key)
    : m_model(FolderModel::attach(folder, showHidden, *this))
    , m_key(key)
{
    m_model->addArrangement(this);
}

FolderArrangement::~FolderArrangement()
{
    cancelWork();
    if (m_model != nullptr) {
        m_model->removeArrangement(this);
        FolderModel::detach(std::exchange(m_model, nullptr), *this);
    }
}

void FolderArrangement::cancelWork()
{
    m_sortRequest.cancel();
    m_filterRequest.cancel();
    ++m_sortGeneration;
    ++m_filterGeneration;
}

void FolderArrangement::setKey(const Key &key)
{
    if (m_key == key)
        return;
    m_key = key;
    m_isPresented = false;
}

const FolderSizes &FolderArrangement::sizes() const
{
    return m_observers.isEmpty() ? noSizes() : m_observers.first()->knownFolderSizes();
}

ArrangementObserver *FolderArrangement::soleViewer() const
{
    if (m_observers.size() != 1)
        return nullptr;
    ArrangementObserver *observer = m_observers.first();
    return m_model == nullptr || observer->showsFolderListing() ? observer : nullptr;
}

bool FolderArrangement::showsFolderListing() const
{
    return std::any_of(
        m_observers.cbegin(), m_observers.cend(),
        [](const ArrangementObserver *observer) { return observer->showsFolderListing(); });
}

bool FolderArrangement::holdsListing(const QList<FileItem> &listing) const
{
    return showsFolderListing() && sharesList(m_all, listing);
}

void FolderArrangement::folderListed(FolderModel &model)
{
    if (&model != m_model)
        return;
    const CallOuts::Scope delivery(m_callOuts);
    // Results are not the folder: while only results are on show, the rows stay.
    if (showsFolderListing()) {
        if (!model.listingError())
            replace(model.items(), model.itemsOrder());
        else
            replace({}, std::nullopt);
        arrange();
    }
    for (ArrangementObserver *observer : QList(m_observers)) {
        if (m_observers.contains(observer))
            observer->listingArranged(*this);
    }
}

std::optional<QList<FileItem>> FolderArrangement::entriesRead(const MergedEntries &merged)
{
    if (!showsFolderListing())
        return std::nullopt;
    const CallOuts::Scope delivery(m_callOuts);
    std::optional<QList<FileItem>> edited = mergeEntries(merged);
    for (ArrangementObserver *observer : QList(m_observers)) {
        if (m_observers.contains(observer))
            observer->entriesArranged(*this, merged.entries);
    }
    return edited;
}

void FolderArrangement::replace(QList<FileItem> items, const std::optional<FileSortOrder> &order)
{
    QList<FileItem> previous = std::exchange(m_all, std::move(items));
    m_order = order;
    m_isPresented = false;
    releaseOffMainThread(std::move(previous));
}

void FolderArrangement::forgetOrder()
{
    m_order.reset();
    m_isPresented = false;
}

template <typename Work, typename Done> void FolderArrangement::runSortJob(Work work, Done done)
{
    const quint64 generation = ++m_sortGeneration;
    const QPointer<FolderModel> model = m_model;
    const quint64 listing = model ? model->generation() : 0;
    m_sortRequest.cancel();
    m_sortRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [work = std::move(work)](const IoExecutor::Token &) mutable { return work(); },
        [this, generation, model, listing, done = std::move(done)](auto result) {
            // A newer listing or a newer sort makes this one stale.
            if (generation != m_sortGeneration || model != m_model
                || (model && listing != model->generation()))
                return;
            done(std::move(result));
        });
}

void FolderArrangement::arrange()
{
    // The order asked for now is the one shown: a sort into another one still under
    // way would land over it.
    m_sortRequest.cancel();
    ++m_sortGeneration;
    const FileSortOrder order = m_key.order;
    if (m_order != order && m_model != nullptr) {
        // Another view of the folder has it in this order already: its list is taken.
        if (auto shared = m_model->itemsIn(order); shared && shared->size() == m_all.size()) {
            ++m_sortGeneration; // a background sort under way is stale now
            replace(std::move(*shared), order);
        }
    }
    if (m_order != order) {
        ++m_sortsStarted;
        const FolderSizes &known = sizes();
        if (m_all.size() <= synchronousSortLimit) {
            sortItems(m_all, order, known);
            m_order = order;
        } else {
            // Up to some 20,000 records only the order comes back, and the worker
            // lets go of the list first, so that the records are then moved where
            // they stand. A longer list comes back made in its new order: the main
            // thread then only swaps it in.
            runSortJob(
                [items = m_all, order, sizes = known]() mutable {
                    SortedRows rows;
                    rows.reorder.sorted = sortedOrder(items, order, sizes);
                    rows.reorder.placeOf = placesOf(rows.reorder.sorted);
                    if (items.size() > inPlaceReorderLimit) {
                        rows.items = reorderedItems(items, rows.reorder.sorted);
                        rows.reorder.sorted = {};
                    }
                    items = {};
                    return rows;
                },
                [this, order, base = m_all.constData()](SortedRows rows) {
                    // Records put in place of others meanwhile (tags read again) would
                    // come back as they were in a list made from the old ones.
                    if (rows.items && m_all.constData() != base) {
                        arrange();
                        return;
                    }
                    applySortedOrder(std::move(rows), order);
                });
            return;
        }
    }
    showVisible();
}

void FolderArrangement::applySortedOrder(SortedRows rows, const FileSortOrder &order)
{
    // A listing whose rows came or went meanwhile is sorted again.
    if (qsizetype(rows.reorder.placeOf.size()) != m_all.size()) {
        arrange();
        return;
    }
    if (rows.items) {
        applySortedList(std::move(rows), order);
        return;
    }
    const std::vector<qsizetype> &sorted = rows.reorder.sorted;
    const CallOuts::Scope delivery(m_callOuts);
    // Held here twice, as the rows when unfiltered, by the view and by the folder's
    // model: each lets go before the records move, or the first move would copy the
    // whole list. The model takes the list back in its new order.
    FolderModel *model = m_model;
    ArrangementObserver *viewer = soleViewer();
    const bool isLent = model != nullptr && viewer != nullptr && model->lendListing(m_all);
    QList<FileItem> items = std::move(m_all);
    const bool showsListing = sharesList(m_visible, items);
    if (showsListing)
        m_visible = {};
    if (showsListing && viewer != nullptr && viewer->reorderRows(*this, items, rows.reorder)) {
        m_order = order;
        m_all = items;
        m_visible = std::move(items);
        m_isPresented = m_key.filter.isEmpty();
        shareListingOrder();
        ++m_filterGeneration; // a filter under way is stale now
        if (m_isPresented) {
            viewer->rowsEdited(*this, true);
            return;
        }
        showVisible();
        return;
    }
    if (items.isDetached()) {
        reorderItems(items, sorted);
        m_order = order;
        m_all = std::move(items);
        showVisible();
        return;
    }
    // Still read elsewhere (a view, a job indexing it): here the first record moved
    // would copy the whole list on the main thread. A worker makes the list in its
    // new order instead.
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

void FolderArrangement::applySortedList(SortedRows rows, const FileSortOrder &order)
{
    const CallOuts::Scope delivery(m_callOuts);
    // The folder's model lets go of the list in its old order and takes the new one
    // (shareListingOrder); the old list is freed on a worker once every holder here
    // has let go of it.
    FolderModel *model = m_model;
    ArrangementObserver *viewer = soleViewer();
    if (model != nullptr && viewer != nullptr)
        model->lendListing(m_all);
    QList<FileItem> previous = std::exchange(m_all, std::move(*rows.items));
    m_order = order;
    const bool showsListing = sharesList(m_visible, previous);
    if (showsListing && viewer != nullptr) {
        QList<FileItem> shown = m_all;
        if (viewer->reorderRows(*this, shown, rows.reorder)) {
            releaseOffMainThread(std::exchange(m_visible, std::move(shown)));
            m_isPresented = m_key.filter.isEmpty();
            shareListingOrder();
            ++m_filterGeneration; // a filter under way is stale now
            if (m_isPresented)
                viewer->rowsEdited(*this, true);
            else
                showVisible();
            releaseOffMainThread(std::move(previous));
            return;
        }
    }
    showVisible();
    releaseOffMainThread(std::move(previous));
}

void FolderArrangement::shareListingOrder()
{
    FolderModel *model = m_model;
    if (model != nullptr && !model->listingError() && m_order) {
        model->adoptListing(m_all, m_order);
        model->shareOrder(m_all, *m_order);
    }
}

void FolderArrangement::showVisible(const QSet<QUrl> *changed)
{
    shareListingOrder();
    const QString filter = m_key.filter;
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
    m_isPresented = false;
    m_filterRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [items = m_all, filter](const IoExecutor::Token &) { return filteredItems(items, filter); },
        [this, generation, filter, base = m_all.constData(),
         size = m_all.size()](QList<FileItem> visible) {
            // A newer filter, listing or sort makes this one stale.
            if (generation == m_filterGeneration && m_all.constData() == base
                && m_all.size() == size && m_key.filter == filter)
                present(std::move(visible), nullptr);
        });
}

void FolderArrangement::present(QList<FileItem> visible, const QSet<QUrl> *changed)
{
    QList<FileItem> previous = std::exchange(m_visible, std::move(visible));
    m_isPresented = m_order == m_key.order;
    {
        const CallOuts::Scope delivery(m_callOuts);
        for (ArrangementObserver *observer : QList(m_observers)) {
            if (m_observers.contains(observer))
                observer->rowsArranged(*this, changed);
        }
    }
    releaseOffMainThread(std::move(previous));
}

std::optional<QList<FileItem>> FolderArrangement::mergeEntries(const MergedEntries &merged)
{
    QSet<QUrl> named;
    for (const auto &entry : std::as_const(merged.entries))
        named.insert(entry.first);
    // Worked out from the model's listing as it was when the update began; a sort
    // since then made another list, which gets the entries here instead.
    const bool isCurrent = merged.isBaseOf(m_all);
    const bool inOrder = m_order == m_key.order;
    // The list handed back to the model: still the model's, in its order.
    std::optional<QList<FileItem>> edited;
    if (merged.changesKinds)
        return mergeKinds(merged, named, isCurrent, inOrder);
    if (!isCurrent) {
        applyListingEdits(m_all, listingEdits(m_all, merged.entries, m_order, sizes()));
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

std::optional<QList<FileItem>> FolderArrangement::mergeKinds(const MergedEntries &merged,
                                                             const QSet<QUrl> &named,
                                                             bool isCurrent,
                                                             bool inOrder)
{
    // Every record stays in its row: a row moved by a removal and an insertion would
    // leave the selection, while a new order keeps it with its items. The rows change
    // where they stand, in the shown list itself when the one view shows it, so that a
    // new order is then taken on the list the view shows.
    std::optional<QList<FileItem>> edited;
    bool isShown = false;
    if (!isCurrent) {
        applyListingEdits(m_all, listingEdits(m_all, merged.entries, std::nullopt, sizes()));
    } else {
        isShown = editInView(merged.edits, named, true);
        if (!isShown)
            applyListingEdits(m_all, merged.edits);
        edited = m_all;
    }
    if (!isShown)
        showVisible(&named);
    // A sort under way was made from the records as they were: it is made again.
    if ((m_order && m_order->key == SortKey::Kind) || !inOrder) {
        forgetOrder();
        arrange();
    }
    return edited;
}

void FolderArrangement::showChanged(const QSet<QUrl> &named, bool inOrder)
{
    m_isPresented = false;
    if (inOrder)
        showVisible(&named); // in order already: only the named rows change
    else
        arrange();
}

bool FolderArrangement::editInView(const ListingEdits &edits,
                                   const QSet<QUrl> &named,
                                   bool inOrder)
{
    // Unfiltered, the one view shows the listing itself: it takes the steps on the
    // list they all share, which is then neither copied nor walked.
    ArrangementObserver *viewer = soleViewer();
    const bool showsListing =
        inOrder && viewer != nullptr && sharesList(m_visible, m_all) && m_key.filter.isEmpty();
    if (!showsListing)
        return false;
    QList<FileItem> items = std::move(m_all);
    m_visible = {};
    const bool isShown = viewer->editRows(*this, items, edits, named);
    m_all = items;
    m_visible = std::move(items);
    if (!isShown)
        return false; // untouched: edited and shown as for any other view
    m_isPresented = true;
    const CallOuts::Scope delivery(m_callOuts);
    viewer->rowsEdited(*this, false);
    return true;
}

void FolderArrangement::replaceRows(const QList<FileItem> &fresh)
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
