#include "model/FolderArrangement.h"

#include "model/RowDiff.h"
#include "model/TextFolding.h"

#include <QHash>
#include <QPointer>
#include <algorithm>

namespace Vorel {

namespace {

// Above this many items a re-sort runs in the background: sorting 100,000 names
// takes longer than a frame, and the listing's own sort already runs there.
constexpr qsizetype synchronousSortLimit = 10000;
// Filtering more names than this at each keystroke would hold the window (names
// beyond ASCII are decomposed and folded one by one): it runs on a worker.
constexpr qsizetype synchronousFilterLimit = 5000;
// Comparing more rows than this (shown and new together) by their names takes longer
// than a frame's share: the runs are found on a worker, beside the sort.
constexpr qsizetype synchronousCompareLimit = 4000;
// Putting the watch's entries into a list of an arrangement's own is a pass over every
// record and a copy of the list: above this many items it runs on a worker.
constexpr qsizetype synchronousMergeLimit = 10000;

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
            if (!shown->showsFolderListing() && model->hasListing() && !model->listingError()) {
                shown->setAll(model->items(), model->listingRevision());
                shown->m_order = model->itemsOrder();
                shown->m_isPresented = false;
            }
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
        made->setAll(current->m_all, current->m_listingRevision);
        made->m_order = current->m_order;
        // The watch's batches not yet in them go into the new arrangement's items.
        made->m_pendingMerges = current->m_pendingMerges;
        made->startMerge();
    } else if (made->m_model->hasListing() && !made->m_model->listingError()) {
        made->setAll(made->m_model->items(), made->m_model->listingRevision());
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
    m_mergeRequest.cancel();
    ++m_sortGeneration;
    ++m_filterGeneration;
    ++m_mergeGeneration;
}

void FolderArrangement::setKey(const Key &key)
{
    if (m_key == key)
        return;
    m_key = key;
    m_isPresented = false;
    // Rows in another order come whole (or as their new places, sorted on the worker).
    m_comparesRows = false;
}

const FolderSizes &FolderArrangement::sizes() const
{
    return m_observers.isEmpty() ? noSizes() : m_observers.first()->knownFolderSizes();
}

bool FolderArrangement::showsFolderListing() const
{
    return std::any_of(
        m_observers.cbegin(), m_observers.cend(),
        [](const ArrangementObserver *observer) { return observer->showsFolderListing(); });
}

void FolderArrangement::folderListed(FolderModel &model)
{
    if (&model != m_model)
        return;
    const CallOuts::Scope delivery(m_callOuts);
    // Results are not the folder: while only results are on show, the rows stay.
    if (showsFolderListing()) {
        // The listing was read after every batch of the watch the model handed on.
        m_pendingMerges.clear();
        m_mergeRequest.cancel();
        ++m_mergeGeneration;
        if (!model.listingError()) {
            setAll(model.items(), model.listingRevision());
            m_order = model.itemsOrder();
        } else {
            setAll({}, std::nullopt);
            m_order.reset();
        }
        m_isPresented = false;
        arrange();
    }
    for (ArrangementObserver *observer : QList(m_observers)) {
        if (m_observers.contains(observer))
            observer->listingArranged(*this);
    }
}

void FolderArrangement::entriesRead(const MergedEntries &merged)
{
    if (!showsFolderListing())
        return;
    const CallOuts::Scope delivery(m_callOuts);
    if (mergeEntries(merged))
        tellEntriesArranged(merged.entries);
}

void FolderArrangement::tellEntriesArranged(const ReadEntries &entries)
{
    for (ArrangementObserver *observer : QList(m_observers)) {
        if (m_observers.contains(observer))
            observer->entriesArranged(*this, entries);
    }
}

void FolderArrangement::setAll(QList<FileItem> items, std::optional<quint64> listingRevision)
{
    QList<FileItem> previous = std::exchange(m_all, std::move(items));
    ++m_allRevision;
    m_listingRevision = listingRevision;
    m_showsAll = false;
    // The model's listing holds the batches of the watch up to its revision.
    if (listingRevision) {
        while (!m_pendingMerges.empty() && m_pendingMerges.front().revision <= *listingRevision)
            m_pendingMerges.pop_front();
        if (m_pendingMerges.empty()) {
            m_mergeRequest.cancel();
            ++m_mergeGeneration;
        }
    }
    releaseOffMainThread(std::move(previous));
}

void FolderArrangement::replace(QList<FileItem> items, const std::optional<FileSortOrder> &order)
{
    setAll(std::move(items), std::nullopt);
    m_order = order;
    m_isPresented = false;
    m_comparesRows = false;
}

void FolderArrangement::replaceComparing(QList<FileItem> items)
{
    replace(std::move(items), std::nullopt);
    m_comparesRows = m_model == nullptr;
}

void FolderArrangement::forgetOrder()
{
    m_order.reset();
    m_isPresented = false;
    // Sorted again because what the order reads changed (folder sizes, kinds): a sort
    // under way was made from what it read before, and is no sort to join.
    m_sortingTo.reset();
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
            m_sortingTo.reset();
            done(std::move(result));
        });
}

void FolderArrangement::arrange()
{
    const FileSortOrder order = m_key.order;
    // A sort into this order from the items as they are is under way (another view
    // began it, or the filter changed meanwhile): it is joined, not begun again. Its
    // list lands with the watch's batches that came meanwhile merged into it, and is
    // filtered then by the filter asked for last.
    if (m_sortRequest.isActive() && m_sortingTo == order && m_sortingFrom == m_allRevision)
        return;
    // The order asked for now is the one shown: a sort into another one still under
    // way would land over it.
    m_sortRequest.cancel();
    m_sortingTo.reset();
    ++m_sortGeneration;
    if (m_order != order && m_model != nullptr) {
        // Another view of the folder has it in this order already: its list is taken.
        if (auto shared = m_model->itemsIn(order); shared && shared->size() == m_all.size()) {
            ++m_sortGeneration; // a background sort under way is stale now
            // The model's own listing when it is in that order (itemsIn gives it first).
            const std::optional<quint64> listing =
                m_model->itemsOrder() == order ? std::optional(m_model->listingRevision())
                                               : std::nullopt;
            setAll(std::move(*shared), listing);
            m_order = order;
        }
    }
    if (m_order != order) {
        ++m_sortsStarted;
        const FolderSizes &known = sizes();
        if (m_all.size() <= synchronousSortLimit) {
            QList<FileItem> items = std::exchange(m_all, {});
            sortItems(items, order, known);
            setAll(std::move(items), std::nullopt);
            m_order = order;
        } else {
            // The list in its new order is made on the worker, with the new place of
            // each row: the main thread only swaps it in, and the views move their
            // rows, their selection with them. The watch's batches wait meanwhile and
            // go into the sorted list as it lands (a merge under way would only make
            // the list being sorted stale).
            m_mergeRequest.cancel();
            ++m_mergeGeneration;
            m_sortingTo = order;
            m_sortingFrom = m_allRevision;
            runSortJob(
                [items = m_all, order, sizes = known]() mutable {
                    SortedRows rows;
                    const std::vector<qsizetype> sorted = sortedOrder(items, order, sizes);
                    rows.placeOf = placesOf(sorted);
                    rows.items = reorderedItems(items, sorted);
                    items = {};
                    return rows;
                },
                [this, order, base = m_allRevision](SortedRows rows) {
                    // Records put in place of others meanwhile (results read again)
                    // would come back as they were. The watch's batches, which waited,
                    // do not come here.
                    if (m_allRevision != base) {
                        arrange();
                        return;
                    }
                    applySortedList(std::move(rows), order);
                    if (!m_callOuts.isOrphaned())
                        startMerge();
                });
            return;
        }
    }
    // Batches that waited for a sort dropped now go into the items as they are.
    startMerge();
    showVisible();
}

void FolderArrangement::applySortedList(SortedRows rows, const FileSortOrder &order)
{
    const bool showedAll = m_showsAll && m_key.filter.isEmpty();
    setAll(std::move(rows.items), std::nullopt);
    m_order = order;
    if (!showedAll) {
        showVisible();
        return;
    }
    shareListingOrder();
    RowChanges changes;
    changes.placeOf = std::move(rows.placeOf);
    presentChanges(std::move(changes));
}

void FolderArrangement::presentChanges(RowChanges changes)
{
    ++m_filterGeneration; // a filter under way is stale now
    m_filterRequest.cancel();
    presentRows(m_all, std::move(changes), true);
}

void FolderArrangement::shareListingOrder()
{
    FolderModel *model = m_model;
    // Items still waiting for the watch's batches would lose them in another's hands.
    if (!m_pendingMerges.empty())
        return;
    if (model != nullptr && !model->listingError() && m_order) {
        if (model->adoptListing(m_all, m_order))
            m_listingRevision = model->listingRevision();
        model->shareOrder(m_all, *m_order);
    }
}

void FolderArrangement::showVisible(const QSet<QUrl> *named)
{
    shareListingOrder();
    const QString filter = m_key.filter;
    // A filter under way is stale now. The rows shown stay those it was to change: the
    // entries it was told of may differ from them too, and rows it was to show whole
    // still are.
    const bool wasFiltering = m_filterRequest.isActive();
    const quint64 generation = ++m_filterGeneration;
    m_filterRequest.cancel();
    if (named == nullptr || (wasFiltering && !m_filterNamed))
        m_filterNamed.reset();
    else if (wasFiltering)
        m_filterNamed->unite(*named);
    else
        m_filterNamed = *named;
    const QSet<QUrl> *mayDiffer = m_filterNamed ? &*m_filterNamed : nullptr;
    if (filter.isEmpty()) {
        if (std::exchange(m_comparesRows, false) && mayDiffer == nullptr)
            presentCompared(m_all, generation);
        else
            present(m_all, mayDiffer, true);
        return;
    }
    if (m_all.size() <= synchronousFilterLimit) {
        present(filteredItems(m_all, filter), mayDiffer);
        return;
    }
    m_isPresented = false;
    struct Filtered
    {
        QList<FileItem> visible;
        std::optional<RowChanges> changes;
    };
    // The steps from the rows shown are found on the worker too, beside the filter.
    m_filterRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [items = m_all, filter, named = m_filterNamed,
         shown = m_filterNamed ? m_visible : QList<FileItem>()](const IoExecutor::Token &) {
            Filtered result;
            result.visible = filteredItems(items, filter);
            if (named)
                result.changes = rowChangesBetween(shown, result.visible, *named);
            return result;
        },
        [this, generation, filter, base = m_allRevision, rows = m_rowsRevision](Filtered result) {
            // A newer filter, listing or sort makes this one stale; rows shown since
            // are not those the steps start from.
            if (generation != m_filterGeneration || m_allRevision != base
                || m_key.filter != filter)
                return;
            if (m_rowsRevision != rows)
                result.changes.reset();
            presentRows(std::move(result.visible), std::move(result.changes), false);
        });
}

void FolderArrangement::presentCompared(QList<FileItem> visible, quint64 generation)
{
    if (visible.size() + m_visible.size() <= synchronousCompareLimit) {
        RowChanges changes = rowChangesOf(rowDiff(m_visible, visible), visible);
        presentRows(std::move(visible), std::move(changes), true);
        return;
    }
    m_isPresented = false;
    struct Compared
    {
        QList<FileItem> visible;
        RowChanges changes;
    };
    m_filterRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [shown = m_visible, visible = std::move(visible)](const IoExecutor::Token &) mutable {
            Compared result;
            result.changes = rowChangesOf(rowDiff(shown, visible), visible);
            result.visible = std::move(visible);
            return result;
        },
        [this, generation, base = m_allRevision, rows = m_rowsRevision](Compared result) {
            // Newer items, a sort or a filter make this one stale; rows shown since are
            // not those the runs start from.
            if (generation != m_filterGeneration || m_allRevision != base)
                return;
            std::optional<RowChanges> changes;
            if (m_rowsRevision == rows)
                changes = std::move(result.changes);
            presentRows(std::move(result.visible), std::move(changes), true);
        });
}

void FolderArrangement::present(QList<FileItem> visible, const QSet<QUrl> *named, bool isAll)
{
    std::optional<RowChanges> changes;
    if (named != nullptr)
        changes = rowChangesBetween(m_visible, visible, *named);
    presentRows(std::move(visible), std::move(changes), isAll);
}

void FolderArrangement::presentRows(QList<FileItem> visible,
                                    std::optional<RowChanges> changes,
                                    bool isAll)
{
    QList<FileItem> previous = std::exchange(m_visible, std::move(visible));
    m_showsAll = isAll;
    m_isPresented = m_order == m_key.order;
    if (changes) {
        changes->from = m_rowsRevision;
        changes->to = m_rowsRevision + 1;
    }
    ++m_rowsRevision;
    {
        const CallOuts::Scope delivery(m_callOuts);
        for (ArrangementObserver *observer : QList(m_observers)) {
            if (!m_observers.contains(observer))
                continue;
            if (changes)
                observer->rowsChanged(*this, *changes);
            else
                observer->rowsArranged(*this);
        }
    }
    releaseOffMainThread(std::move(previous));
}

bool FolderArrangement::mergeEntries(const MergedEntries &merged)
{
    QSet<QUrl> named;
    for (const auto &entry : std::as_const(merged.entries))
        named.insert(entry.first);
    // Worked out from the model's listing as it was when the update began; a sort
    // since then made another list, which gets the entries here instead. Batches come
    // in order: one waits while those before it are merged.
    // While a sort is under way the batches wait, and go into its list as it lands: taken
    // now, they would make the list being sorted stale, and under a change every moment
    // no sort would ever land.
    const bool isSorting = m_sortRequest.isActive();
    const bool isCurrent = m_listingRevision == merged.baseRevision && m_pendingMerges.empty();
    const bool inOrder = m_order == m_key.order;
    if (!isCurrent || isSorting) {
        PendingMerge batch{merged.entries, merged.revision, merged.changesKinds};
        if (!isSorting && m_pendingMerges.empty() && m_all.size() <= synchronousMergeLimit) {
            QList<FileItem> items = std::exchange(m_all, {});
            const ListingEdits edits = listingEdits(
                items, batch.entries, batch.changesKinds ? std::nullopt : m_order, sizes());
            applyListingEdits(items, edits);
            takeOwnMerge(std::move(items), edits, batch);
            return true;
        }
        // The rows shown stay those of the items as they are until the batch is in them:
        // a view coming meanwhile shows them, and then takes the batch's steps.
        m_pendingMerges.push_back(std::move(batch));
        startMerge();
        return false;
    }
    if (merged.changesKinds) {
        mergeKinds(merged, named, inOrder);
        return true;
    }
    const bool showedAll = m_showsAll && m_key.filter.isEmpty();
    setAll(merged.items, merged.revision);
    if (showedAll && inOrder)
        presentChanges(rowChangesOf(merged.edits));
    else
        showChanged(named, inOrder);
    return true;
}

void FolderArrangement::mergeKinds(const MergedEntries &merged,
                                   const QSet<QUrl> &named,
                                   bool inOrder)
{
    // Every record stays in its row: a row moved by a removal and an insertion would
    // leave the selection, while a new order keeps it with its items.
    const bool showedAll = m_showsAll && m_key.filter.isEmpty();
    setAll(merged.items, merged.revision);
    forgetOrderByKind();
    if (showedAll)
        presentChanges(rowChangesOf(merged.edits));
    else
        showVisible(&named);
    sortAgainForKinds(inOrder);
}

void FolderArrangement::forgetOrderByKind()
{
    // Records took new kinds where they stood: a list by kind is in no order now. Shown
    // or offered to the model as sorted, it would be taken as such, by this arrangement's
    // own sort too, while the arrangement in the model's order sorts nothing.
    if (m_order && m_order->key == SortKey::Kind)
        m_order.reset();
}

void FolderArrangement::sortAgainForKinds(bool inOrder)
{
    // Every record stayed in its row: a list by kind (in no order now), or one a sort
    // under way was made from (the records as they were), is sorted again.
    if (!m_order || !inOrder) {
        forgetOrder();
        arrange();
    }
}

void FolderArrangement::startMerge()
{
    // A sort under way takes the batches into its list as it lands.
    if (m_mergeRequest.isActive() || m_pendingMerges.empty() || m_sortRequest.isActive())
        return;
    const PendingMerge &batch = m_pendingMerges.front();
    // Types read again keep every record in its row.
    const std::optional<FileSortOrder> order = batch.changesKinds ? std::nullopt : m_order;
    struct Merged
    {
        QList<FileItem> items;
        ListingEdits edits;
    };
    const quint64 generation = ++m_mergeGeneration;
    // The new list is made on the worker, as the model makes its own: the main thread
    // only swaps it in, and the views take the steps.
    m_mergeRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [items = m_all, entries = batch.entries, order,
         sizes = sizes()](const IoExecutor::Token &) mutable {
            Merged merged;
            merged.edits = listingEdits(items, entries, order, sizes);
            merged.items = std::move(items);
            applyListingEdits(merged.items, merged.edits);
            return merged;
        },
        [this, generation, base = m_allRevision, order](Merged merged) {
            if (generation != m_mergeGeneration || m_pendingMerges.empty())
                return;
            m_mergeRequest = {};
            // The items were replaced meanwhile (a new order, a list taken from the
            // model or another view, records read again): the batch goes into those.
            if (m_allRevision != base
                || (!m_pendingMerges.front().changesKinds && m_order != order)) {
                startMerge();
                return;
            }
            const PendingMerge batch = std::move(m_pendingMerges.front());
            m_pendingMerges.pop_front();
            const CallOuts::Scope delivery(m_callOuts);
            takeOwnMerge(std::move(merged.items), merged.edits, batch);
            if (!m_callOuts.isOrphaned())
                tellEntriesArranged(batch.entries);
            if (!m_callOuts.isOrphaned())
                startMerge();
        });
}

void FolderArrangement::takeOwnMerge(QList<FileItem> items,
                                     const ListingEdits &edits,
                                     const PendingMerge &batch)
{
    QSet<QUrl> named;
    for (const auto &entry : std::as_const(batch.entries))
        named.insert(entry.first);
    const bool inOrder = m_order == m_key.order;
    const bool showedAll = m_showsAll && m_key.filter.isEmpty();
    setAll(std::move(items), std::nullopt);
    if (batch.changesKinds)
        forgetOrderByKind();
    if (showedAll && (inOrder || batch.changesKinds)) {
        // The rows shown were the items: the steps that made the new list are theirs.
        shareListingOrder();
        presentChanges(rowChangesOf(edits));
    } else if (batch.changesKinds) {
        showVisible(&named);
    } else {
        showChanged(named, inOrder);
    }
    if (batch.changesKinds)
        sortAgainForKinds(inOrder);
}

void FolderArrangement::showChanged(const QSet<QUrl> &named, bool inOrder)
{
    m_isPresented = false;
    if (inOrder)
        showVisible(&named); // in order already: only the named rows change
    else
        arrange();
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
    const bool showedAll = m_showsAll;
    setAll(replaced(m_all), std::nullopt);
    QList<FileItem> visible = showedAll ? m_all : replaced(m_visible);
    if (!changed.isEmpty())
        present(std::move(visible), &changed, showedAll);
}

} // namespace Vorel
