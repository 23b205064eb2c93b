#pragma once

#include "model/CallOuts.h"
#include "model/FileItem.h"
#include "model/FolderModel.h"
#include "model/ListingEdits.h"
#include "model/RowChanges.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <deque>
#include <optional>
#include <vector>

namespace Vorel {

class FolderArrangement;

// What a view showing an arrangement hears of it.
class ArrangementObserver
{
public:
    // Whether the folder's own listing is on show; results shown in its place take
    // no rows of the folder.
    virtual bool showsFolderListing() const = 0;
    // The sizes this view counted for the folder's sub-folders, for orders by size.
    virtual const FolderSizes &knownFolderSizes() const = 0;
    // New rows are arranged: `arrangement.visible()` is the whole list to show (a new
    // listing, order or filter), no step away from any rows shown before.
    virtual void rowsArranged(FolderArrangement &arrangement) = 0;
    // The rows of revision `changes.from` became `arrangement.visible()` (revision
    // `changes.to`) through `changes`: a view showing the rows of `changes.from` takes
    // the steps on its own rows; another shows the new rows whole.
    virtual void rowsChanged(FolderArrangement &arrangement, const RowChanges &changes) = 0;
    // A listing of the folder (or its failure) arrived and is being arranged.
    virtual void listingArranged(FolderArrangement &arrangement) = 0;
    // Entries the folder's watch named were read again and are in the rows.
    virtual void entriesArranged(FolderArrangement &arrangement, const ReadEntries &entries) = 0;

protected:
    ~ArrangementObserver() = default; // observers are never deleted through this
};

// The items of a folder in one order and filtered by one text, and the rows shown of
// them: shared by every view of the folder asking for that order and filter, so that
// the sort and the filter are made once for them all. The items are sorted and
// filtered off the main thread when they are many, and kept current as the folder's
// watch reports changes; a sort or filter made stale by a newer listing, sort or
// filter is dropped. A sort is never made stale by the watch: the changes that come
// while it runs wait, and go into its list as it lands, as runs of rows; a view
// asking for the order being made joins the sort under way.
//
// A folder's arrangements are held by its model (`FolderModel::arrangements`):
// `attach` finds or makes one, and the last observer to `detach` frees it. Orders by
// size are not shared, as each view counts its own folder sizes. An arrangement made
// with no model holds a view's search results, which it alone shows. Main thread only.
//
// Each change of the rows shown is a new revision (`rowsRevision`). A new order of rows
// unfiltered, the watch's changes (filtered or not) and records put in place of others
// reach the views as runs of rows (`RowChanges`) from one revision to the next; a new
// listing, order or filter as the rows whole. Under a filter, or when the rows shown
// were not all the items as the model had them, the runs are found by comparing the
// rows shown with the new ones, in one pass beside the filter (off the main thread for
// a long list), knowing which entries may differ. A newer list of the same results is
// compared with the rows shown whole (`rowDiff`), beside the filter too. The
// list of all items is shared, record for record, with the folder's model while they
// agree (the model's listing revision is known): the watch's changes then come as a
// list the model's worker made, which every holder takes as it is. A list of its own
// (in another order) takes them itself, on a worker when it is long: the batches wait
// their turn there, and one that a list taken since holds already is dropped.
class FolderArrangement final : public QObject, private FolderModelObserver
{
    Q_OBJECT
public:
    struct Key
    {
        FileSortOrder order;
        // Trimmed; empty when nothing filters.
        QString filter;
        friend bool operator==(const Key &, const Key &) = default;
    };

    // The arrangement of `folder` (listed with `showHidden`) under `key`, with
    // `observer` added to those it tells: one another view shows already, or made.
    // `current`, the arrangement the observer shows now, is left: when the observer
    // was its only one and the folder is the same, it takes the new key itself (the
    // caller then arranges it), and its items serve a new one otherwise.
    static FolderArrangement *attach(const QUrl &folder,
                                     bool showHidden,
                                     const Key &key,
                                     ArrangementObserver &observer,
                                     FolderArrangement *current);
    // Takes `observer` off; the arrangement goes with its last observer. Safe from
    // inside the observer's own callbacks.
    static void detach(FolderArrangement *arrangement, ArrangementObserver &observer);

    // Results, which are no folder: `observer`'s own, never shared.
    explicit FolderArrangement(ArrangementObserver &observer);
    ~FolderArrangement() override;

    // The model of the folder; none for results.
    FolderModel *model() const { return m_model; }
    const Key &key() const { return m_key; }
    // Results only: the order and filter the next arrange() gives.
    void setKey(const Key &key);
    int observerCount() const { return int(m_observers.size()); }

    const QList<FileItem> &all() const { return m_all; }
    const QList<FileItem> &visible() const { return m_visible; }
    // The order of all(); none while it is in listing order (or ranked).
    const std::optional<FileSortOrder> &order() const { return m_order; }
    // Whether the rows shown are those of the items as they are, in the key's order
    // and filtered by its text: a view coming to it shows them at once.
    bool isPresented() const { return m_isPresented; }
    // Counts the lists of rows shown: a view that shows the rows of one revision takes
    // the changes to the next.
    quint64 rowsRevision() const { return m_rowsRevision; }
    // The sorts begun for this arrangement, at once or in the background: the views
    // sharing it share them.
    int sortsStarted() const { return m_sortsStarted; }
    // Whether a sort, a filter or the watch's changes to a list of its own are under way
    // in the background.
    bool isArranging() const
    {
        return m_sortRequest.isActive() || m_filterRequest.isActive() || !m_pendingMerges.empty();
    }

    // Takes `items`, in `order` or in none, in place of the items; the rows shown
    // follow at the next arrange(), whole. The list let go of is freed off the main thread.
    void replace(QList<FileItem> items, const std::optional<FileSortOrder> &order);
    // Results only: takes `items`, a newer list of the same results (in no order), in
    // place of the items. The rows the next arrange() or showRanked() gives are compared
    // with the rows shown (`rowDiff`, off the main thread when they are many), and reach
    // the views as the runs between them; a new key before then shows them whole.
    void replaceComparing(QList<FileItem> items);
    // Forgets the items' order: the next arrange() sorts them again.
    void forgetOrder();
    // Puts the items in the key's order, then filters and shows them.
    void arrange();
    // Results ranked by relevance: shown in the order `rank` gives them.
    template <typename Rank> void showRanked(Rank rank)
    {
        setAll(rank(std::move(m_all)), std::nullopt);
        m_order.reset();
        ++m_sortGeneration; // a background sort under way is stale now
        showVisible();
    }
    // Shows the items, filtered, in their order; with `named`, as steps from the rows
    // shown when only the rows with these URLs may differ from them.
    void showVisible(const QSet<QUrl> *named = nullptr);
    // Puts records read again (a tag changed) in place of those with their URLs,
    // where they stand.
    void replaceRows(const QList<FileItem> &fresh);

private:
    FolderArrangement(const QUrl &folder, bool showHidden, const Key &key);

    // FolderModelObserver
    bool showsFolderListing() const override;
    void folderListed(FolderModel &model) override;
    void entriesRead(const MergedEntries &merged) override;

    const FolderSizes &sizes() const;
    template <typename Work, typename Done> void runSortJob(Work work, Done done);
    // What a background sort hands back: the list in its new order, and the new place
    // of each row.
    struct SortedRows
    {
        std::vector<int> placeOf;
        QList<FileItem> items;
    };
    void applySortedList(SortedRows sorted, const FileSortOrder &order);
    // Takes `items` as the items, the model's listing of `listingRevision` or a list of
    // its own (none).
    void setAll(QList<FileItem> items, std::optional<quint64> listingRevision);
    void shareListingOrder();
    // Shows `visible`; with `named`, as the steps from the rows shown when only the rows
    // with these URLs differ from them. `isAll`: `visible` is the items unfiltered.
    void present(QList<FileItem> visible, const QSet<QUrl> *named, bool isAll = false);
    // Shows `visible` as a new revision: the views are told `changes` from the last one,
    // or with none the rows whole.
    void presentRows(QList<FileItem> visible, std::optional<RowChanges> changes, bool isAll);
    // The rows shown were all the items as they were: the new items are shown, and the
    // views told the steps between them.
    void presentChanges(RowChanges changes);
    // Shows `visible`, the items unfiltered, as the runs from the rows shown that a
    // comparison of the two finds; `generation` is the filter generation it belongs to.
    void presentCompared(QList<FileItem> visible, quint64 generation);
    // Puts the watch's entries into the items; false when they go into a list of its
    // own on a worker, and reach the rows (and the observers) later.
    bool mergeEntries(const MergedEntries &merged);
    void mergeKinds(const MergedEntries &merged, const QSet<QUrl> &named, bool inOrder);
    // Types read from content changed records in place: a list by kind is in no order.
    void forgetOrderByKind();
    // Types read from content changed records in place: the list is sorted again when
    // it is in no order (it was by kind), or a sort under way (`!inOrder`) was made from
    // the old ones.
    void sortAgainForKinds(bool inOrder);
    // A batch of the watch's entries still to go into a list of the arrangement's own.
    struct PendingMerge
    {
        ReadEntries entries;
        // The model's listing revision with the entries in.
        quint64 revision = 0;
        bool changesKinds = false;
    };
    // Merges the first pending batch into the items on a worker, unless one is under way.
    void startMerge();
    // Takes `items`, the items with `batch` put in by `edits`, and shows them.
    void takeOwnMerge(QList<FileItem> items, const ListingEdits &edits, const PendingMerge &batch);
    void tellEntriesArranged(const ReadEntries &entries);
    void showChanged(const QSet<QUrl> &named, bool inOrder);
    void cancelWork();

    FolderModel *m_model = nullptr;
    Key m_key;
    QList<ArrangementObserver *> m_observers;
    CallOuts m_callOuts{*this};
    QList<FileItem> m_all;
    // Counts the lists m_all has been: work begun on one is stale on another.
    quint64 m_allRevision = 0;
    // The model's listing revision m_all is; none when it is a list of its own.
    std::optional<quint64> m_listingRevision;
    std::optional<FileSortOrder> m_order;
    QList<FileItem> m_visible;
    quint64 m_rowsRevision = 0;
    // The rows shown are all the items, as they are now: unfiltered, in order.
    bool m_showsAll = false;
    bool m_isPresented = false;
    int m_sortsStarted = 0;
    quint64 m_sortGeneration = 0;
    quint64 m_filterGeneration = 0;
    IoExecutor::Request m_sortRequest;
    // The order the background sort under way makes, and the items' revision it was
    // made from: a view asking for that order of those items joins it.
    std::optional<FileSortOrder> m_sortingTo;
    quint64 m_sortingFrom = 0;
    IoExecutor::Request m_filterRequest;
    // The entries that may differ between the rows shown and those the filter under way
    // gives; none when they are to be shown whole.
    std::optional<QSet<QUrl>> m_filterNamed;
    // Results only: the rows shown next are compared with those shown (replaceComparing).
    bool m_comparesRows = false;
    // The watch's batches not yet in the items, oldest first; the first is being merged
    // on a worker. A list taken from the model drops those its revision holds already.
    std::deque<PendingMerge> m_pendingMerges;
    IoExecutor::Request m_mergeRequest;
    quint64 m_mergeGeneration = 0;
};

} // namespace Vorel
