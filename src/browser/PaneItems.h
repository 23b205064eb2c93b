#pragma once

#include "model/FileItem.h"
#include "model/FolderModel.h"
#include "model/ListingEdits.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <optional>
#include <vector>

class QObject;

namespace Vorel {

class FileContentView;

// What a pane's items need of the pane showing them.
class PaneItemsHost
{
public:
    // The folder view the rows go to; none while the pane is made or changes views.
    virtual FileContentView *shownView() const = 0;
    // Whether search results stand in place of the folder's listing.
    virtual bool showsResults() const = 0;
    // The filter typed for the folder, trimmed; empty when nothing filters.
    virtual QString shownFilter() const = 0;
    virtual QUrl shownFolder() const = 0;
    virtual FileSortOrder sortOrder() const = 0;
    virtual const FolderSizes &knownFolderSizes() const = 0;
    // The rows on show changed. `isWhole`: a new list (or a new order of it) is shown,
    // whose sub-folders may want sizes; otherwise only some rows were edited.
    virtual void rowsChanged(bool isWhole) = 0;
    // A listing of the folder (or its failure, listingError()) is shown.
    virtual void listingShown() = 0;
    // Entries the folder's watch named were read again and are shown.
    virtual void entriesShown() = 0;
    // Whether the view shows more than the folder's own rows (the column view's
    // deeper columns), so that a selection of items not listed may still land.
    virtual bool showsDeeperFolders() const = 0;

protected:
    ~PaneItemsHost() = default; // the pane owns its items
};

// The items of one pane, its folder's listing or search results, and the rows shown
// of them: the pane's view of its folder's shared model. The items are sorted in the
// pane's order and filtered by its text, off the main thread when they are many, and
// kept current as the folder's watch reports changes; a sort or filter made stale by
// a newer listing, sort or filter is dropped. A selection asked for before its items
// are listed waits for them.
//
// The list is shared, record for record, with the folder's model and with the view
// while they agree: a re-sort of a large listing moves the records where they
// stand, and the model takes the list back in its new order.
class PaneItems final : private FolderModelObserver
{
public:
    // `context`: the pane, which outlives its items; background results are
    // delivered while it lives.
    PaneItems(PaneItemsHost &host, QObject &context);
    ~PaneItems();
    PaneItems(const PaneItems &) = delete;
    PaneItems &operator=(const PaneItems &) = delete;

    // Shows `folder` through its shared model, attached anew when needed, and selects
    // `selecting` once its listing arrives. A new folder, or one the pane moves to,
    // joins the listing other views have or are making.
    void
    showFolder(const QUrl &folder, bool showHidden, bool isNewFolder, const QSet<QUrl> &selecting);
    // The shared model of the folder shown; none only while the pane is made.
    FolderModel *model() const { return m_model; }
    // Whether a listing, or the set-up of the watch that guards it, is under way.
    bool isLoading() const;
    // Whether the rows still wait for a listing; the watch's set-up aside, which can end
    // after the rows are shown.
    bool awaitsRows() const { return m_awaitsListing || m_awaitsShown; }
    // Stops waiting for a listing; one that other views wait for goes on.
    void cancelListing();
    // Why the last listing failed; none after one that worked, or in a new folder.
    const std::optional<Error> &listingError() const { return m_listingError; }
    void forgetListingError() { m_listingError.reset(); }
    // Selects now, or when a listing or the watch brings the items.
    void select(const QSet<QUrl> &urls);
    // Selects what waits to be selected among results shown; `finished`: no more come.
    void selectPending(bool finished);
    // Once the next listing is shown, however long it takes, selects `items` (which
    // a command put into the folder), and with `rename` edits the name of the first.
    // Given up when the listing lacks it (a later one would too, and a rename
    // starting minutes later would surprise the user) or the pane went elsewhere.
    void selectWhenListed(const QList<QUrl> &items, bool rename);

    const QList<FileItem> &all() const { return m_all; }
    const QList<FileItem> &visible() const { return m_visible; }
    // The order of all(); none while it is in listing order (or ranked).
    const std::optional<FileSortOrder> &order() const { return m_order; }

    // Takes `items`, in `order` or in none, in place of the items; the rows shown
    // follow at the next arrange(). The list let go of is freed off the main thread.
    void replace(QList<FileItem> items, const std::optional<FileSortOrder> &order);
    void clear() { replace({}, std::nullopt); }
    // Forgets the items' order: the next arrange() sorts them again.
    void forgetOrder() { m_order.reset(); }
    // Puts the items in the pane's order, then filters and shows them.
    void arrange();
    // Results ranked by relevance: shown in the order `rank` gives them.
    template <typename Rank> void showRanked(Rank rank)
    {
        m_all = rank(std::move(m_all));
        m_order.reset();
        ++m_sortGeneration; // a background sort under way is stale now
        showVisible();
    }
    // Shows the items, filtered, in their order; `changed`: only the rows with these
    // URLs differ from those shown.
    void showVisible(const QSet<QUrl> *changed = nullptr);
    // Puts the entries the folder's watch named into the items and the rows shown.
    // Returns the list handed back to the model: still the model's, in its order.
    std::optional<QList<FileItem>> mergeEntries(const MergedEntries &merged);
    // Reads the items with these URLs again in the background, after a change made
    // to them in place (a tag), and shows them anew where they stand; for results,
    // which are no listing to read again.
    void refreshRows(const QList<QUrl> &urls);

private:
    void replaceRows(const QList<FileItem> &fresh);
    // FolderModelObserver
    bool showsFolderListing() const override;
    bool holdsListing(const QList<FileItem> &listing) const override;
    void folderListed(FolderModel &model) override;
    std::optional<QList<FileItem>> entriesRead(const MergedEntries &merged) override;
    void showListing();
    QSet<QUrl> selectedUrls() const;

    template <typename Work, typename Done> void runSortJob(Work work, Done done);
    void applySortedOrder(const std::vector<qsizetype> &sorted, const FileSortOrder &order);
    void shareListingOrder();
    void present(QList<FileItem> visible, const QSet<QUrl> *changed);
    void showChanged(const QSet<QUrl> &named, bool inOrder);
    bool editInView(const ListingEdits &edits, const QSet<QUrl> &named, bool inOrder);

    PaneItemsHost &m_host;
    QObject &m_context;
    FolderModel *m_model = nullptr;
    std::optional<Error> m_listingError;
    // A listing this pane asked for is to come: it selects what the load asked for.
    bool m_awaitsListing = false;
    // The listing the model holds already is to be shown once the load returns.
    bool m_awaitsShown = false;
    // What the newest load selects once its listing arrives.
    QSet<QUrl> m_selectingWhenListed;
    // A selection asked for before its items were listed.
    QSet<QUrl> m_pendingSelection;
    QList<FileItem> m_all;
    std::optional<FileSortOrder> m_order;
    QList<FileItem> m_visible;
    quint64 m_sortGeneration = 0;
    quint64 m_filterGeneration = 0;
    IoExecutor::Request m_sortRequest;
    IoExecutor::Request m_filterRequest;
};

} // namespace Vorel
