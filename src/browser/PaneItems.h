#pragma once

#include "model/FileItem.h"
#include "model/FolderArrangement.h"
#include "model/FolderModel.h"
#include "model/RowChanges.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QPointer>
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

// What one pane shows: its folder's arrangement, shared with every view of the folder
// in the pane's order and filter, or its own search results. Asks the folder's model
// for listings and the arrangement for rows, and shows them; makes the selections
// asked for, one asked for before its items are listed waiting for them. It holds no
// listing of its own.
class PaneItems final : private ArrangementObserver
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
    FolderModel *model() const;
    // The folder's arrangement the pane shows, or shows again after its results.
    FolderArrangement *arrangement() const { return m_arrangement; }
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
    // The view's selection changed: a row chosen beside what the pane selected ends
    // the wait for items still to come.
    void selectionChanged();
    // Selects what waits to be selected among results shown; `finished`: no more come.
    void selectPending(bool finished);
    // Once the next listing is shown, however long it takes, selects `items` (which
    // a command put into the folder), and with `rename` edits the name of the first.
    // Given up when the listing lacks it (a later one would too, and a rename
    // starting minutes later would surprise the user) or the pane went elsewhere.
    void selectWhenListed(const QList<QUrl> &items, bool rename);

    // The items of what is shown (the folder's arrangement or the results), and the
    // rows shown of them.
    const QList<FileItem> &all() const { return shown().all(); }
    const QList<FileItem> &visible() const { return shown().visible(); }
    // The order of all(); none while it is in listing order (or ranked).
    const std::optional<FileSortOrder> &order() const { return shown().order(); }

    // Shows `items` as results in place of the folder, in the pane's order at the next
    // arrange(): the rows whole.
    void showResults(QList<FileItem> items);
    // Shows `items`, a newer list of the results on show (the same search found more or
    // lost some), at the next arrange(): the view's rows change to the new ones as the
    // runs between them. Shown whole when no results are on show.
    void showNewerResults(QList<FileItem> items);
    // Drops the rows shown: results to come replace them.
    void clear() { showResults({}); }
    // Forgets the order of what is shown: the next arrange() sorts it again.
    void forgetOrder();
    // Puts what is shown in the pane's order, then filters and shows it.
    void arrange();
    // Results ranked by relevance: shown in the order `rank` gives them.
    template <typename Rank> void showRanked(Rank rank)
    {
        m_showsResults = true;
        m_results.showRanked(std::move(rank));
    }
    // Reads the items with these URLs again in the background, after a change made
    // to them in place (a tag), and shows them anew where they stand; for results,
    // which are no listing to read again.
    void refreshRows(const QList<QUrl> &urls);

private:
    const FolderArrangement &shown() const;
    bool isShown(const FolderArrangement &arrangement) const;
    FolderArrangement::Key folderKey() const;
    // ArrangementObserver
    bool showsFolderListing() const override;
    const FolderSizes &knownFolderSizes() const override;
    void rowsArranged(FolderArrangement &arrangement) override;
    void rowsChanged(FolderArrangement &arrangement, const RowChanges &changes) override;
    void listingArranged(FolderArrangement &arrangement) override;
    void entriesArranged(FolderArrangement &arrangement, const ReadEntries &entries) override;
    // `isArranged`: the arrangement showed the listing's rows already.
    void showListing(bool isArranged);
    void showArrangement(FolderArrangement &arrangement);
    QSet<QUrl> selectedUrls() const;
    // The selected items among the rows `changes` inserts: rows that go and come again.
    QSet<QUrl> selectedComingBack(const RowChanges &changes) const;
    // Those of `urls` among the rows shown.
    QSet<QUrl> listedAmong(const QSet<QUrl> &urls) const;
    // Selects `urls` once a listing or the watch brings them.
    void waitFor(const QSet<QUrl> &urls);
    void selectInView(FileContentView &view, const QSet<QUrl> &urls);

    PaneItemsHost &m_host;
    QObject &m_context;
    QPointer<FolderArrangement> m_arrangement;
    // The search results shown in place of the folder, while m_showsResults.
    FolderArrangement m_results{*this};
    bool m_showsResults = false;
    std::optional<Error> m_listingError;
    // A listing this pane asked for is to come: it selects what the load asked for.
    bool m_awaitsListing = false;
    // The rows the arrangement holds already are to be shown once the load returns.
    bool m_awaitsShown = false;
    // What the newest load selects once its listing arrives.
    QSet<QUrl> m_selectingWhenListed;
    // A selection asked for before its items were listed: it waits until they are, or
    // until the user selects something else.
    QSet<QUrl> m_pendingSelection;
    // What the pane itself selected (or found selected) while it waits for those.
    QSet<QUrl> m_selectedBeside;
    // The arrangement whose rows the view was last handed, and their revision: the
    // changes from that revision are taken as steps.
    const FolderArrangement *m_shownArrangement = nullptr;
    quint64 m_shownRevision = 0;
};

} // namespace Vorel
