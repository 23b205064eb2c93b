#include "browser/PaneItems.h"

#include "platform/LocalPath.h"
#include "views/FileContentView.h"

#include <QTimer>
#include <algorithm>

namespace Vorel {

PaneItems::PaneItems(PaneItemsHost &host, QObject &context)
    : m_host(host)
    , m_context(context)
{
}

PaneItems::~PaneItems() { FolderArrangement::detach(m_arrangement.data(), *this); }

FolderModel *PaneItems::model() const
{
    return m_arrangement ? m_arrangement->model() : nullptr;
}

const FolderArrangement &PaneItems::shown() const
{
    return m_showsResults || !m_arrangement ? m_results : *m_arrangement;
}

bool PaneItems::isShown(const FolderArrangement &arrangement) const
{
    return &arrangement == &shown();
}

FolderArrangement::Key PaneItems::folderKey() const
{
    return {m_host.sortOrder(), m_host.shownFilter()};
}

void PaneItems::showFolder(const QUrl &folder,
                           bool showHidden,
                           bool isNewFolder,
                           const QSet<QUrl> &selecting)
{
    if (isNewFolder) {
        m_listingError.reset();
        // What waited to be selected in the folder left is not looked for in this one.
        m_pendingSelection.clear();
    }
    // Only the newest load's listing is taken, so its selection is the one kept.
    m_selectingWhenListed = selecting;
    FolderModel *previous = model();
    FolderArrangement *arrangement =
        FolderArrangement::attach(folder, showHidden, folderKey(), *this, m_arrangement.data());
    m_arrangement = arrangement;
    FolderModel *shownModel = arrangement->model();
    const bool isSwitched = shownModel != previous;
    m_awaitsListing = true;
    m_awaitsShown = false;
    // Another view shows the folder already: its listing, or the one under way,
    // serves this pane too, kept current by the one watch.
    const bool joinsOthers =
        (isSwitched || isNewFolder)
        && (shownModel->observerCount() > 1 || arrangement->observerCount() > 1)
        && (shownModel->isLoading() || (shownModel->hasListing() && !shownModel->listingError()));
    if (!joinsOthers) {
        shownModel->load(m_host.sortOrder(), m_host.knownFolderSizes());
        return;
    }
    if (shownModel->isLoading())
        return;
    // Shown once the caller is done, as a listing would be.
    m_awaitsShown = true;
    QTimer::singleShot(0, &m_context, [this, arrangement = m_arrangement] {
        if (arrangement && m_arrangement == arrangement && std::exchange(m_awaitsShown, false))
            showListing(false);
    });
}

bool PaneItems::isLoading() const
{
    const FolderModel *shownModel = model();
    return m_awaitsShown
           || (shownModel != nullptr
               && (shownModel->isLoading() || shownModel->isAwaitingWatch()));
}

void PaneItems::cancelListing()
{
    // A listing other views wait for goes on; this pane no longer takes it.
    if (FolderModel *shownModel = model();
        shownModel != nullptr && shownModel->observerCount() == 1
        && m_arrangement->observerCount() == 1)
        shownModel->cancel();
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
    const bool showsDeeper = m_host.showsDeeperFolders();
    const QSet<QUrl> listed = listedAmong(urls);
    if (!listed.isEmpty() || showsDeeper) {
        if (view != nullptr)
            selectInView(*view, urls);
        // Rows another window arranged already are listed here before this pane's view
        // has them: the listing still to be shown gives the view its rows, then the
        // selection its load was to make, which this one replaces.
        if (m_awaitsListing)
            m_selectingWhenListed = urls;
        // Items not listed yet (made a moment ago, the watch still to report them) are
        // selected beside these once they come.
        if (!showsDeeper)
            waitFor(QSet<QUrl>(urls).subtract(listed));
        return;
    }
    waitFor(urls);
}

QSet<QUrl> PaneItems::listedAmong(const QSet<QUrl> &urls) const
{
    QSet<QUrl> listed;
    if (urls.isEmpty())
        return listed;
    // By name first: items keep no URL of their own, and making 100,000 to compare
    // would hold up the window.
    QSet<QString> names;
    for (const QUrl &url : urls)
        names.insert(displayName(fileNameBytes(url)));
    for (const QList<FileItem> &rows = visible(); const FileItem &item : rows) {
        if (names.contains(item.name)) {
            if (const QUrl url = item.url(); urls.contains(url))
                listed.insert(url);
        }
    }
    return listed;
}

void PaneItems::waitFor(const QSet<QUrl> &urls)
{
    m_pendingSelection = urls;
    // What is selected now stays beside them; anything else the user selects meanwhile
    // means they no longer want these.
    m_selectedBeside = selectedUrls();
}

void PaneItems::selectInView(FileContentView &view, const QSet<QUrl> &urls)
{
    m_selectedBeside = urls;
    view.selectItems(urls);
}

void PaneItems::selectionChanged()
{
    if (m_pendingSelection.isEmpty())
        return;
    // A row the pane did not select, nor waits for: the user chose something else.
    QSet<QUrl> chosen = selectedUrls();
    chosen.subtract(m_selectedBeside).subtract(m_pendingSelection);
    if (!chosen.isEmpty())
        m_pendingSelection.clear();
}

void PaneItems::selectPending(bool finished)
{
    FileContentView *view = m_host.shownView();
    if (m_pendingSelection.isEmpty() || view == nullptr)
        return;
    selectInView(*view, m_pendingSelection);
    if (finished)
        m_pendingSelection.clear();
}

void PaneItems::selectWhenListed(const QList<QUrl> &items, bool rename)
{
    FolderModel *shownModel = model();
    if (shownModel == nullptr || items.isEmpty())
        return;
    const QUrl location = m_host.shownFolder();
    shownModel->whenListed(&m_context, [this, location, items, rename] {
        if (m_host.shownFolder() != location)
            return;
        if (!rename) {
            // After the listing: the reload keeps the old selection, which these replace.
            select(QSet<QUrl>(items.cbegin(), items.cend()));
            return;
        }
        const QUrl &item = items.first();
        const QList<FileItem> &rows = visible();
        const bool isListed = std::any_of(rows.cbegin(), rows.cend(), [&item](const FileItem &row) {
            return row.url() == item;
        });
        // In column view the item may sit in a deeper column, which the listing
        // of the pane's own folder does not show.
        if (!isListed && !m_host.showsDeeperFolders())
            return;
        select({item});
        if (FileContentView *view = m_host.shownView())
            view->beginRename(item);
    });
}

bool PaneItems::showsFolderListing() const { return !m_host.showsResults(); }

const FolderSizes &PaneItems::knownFolderSizes() const { return m_host.knownFolderSizes(); }

void PaneItems::rowsArranged(FolderArrangement &arrangement)
{
    if (&arrangement == &m_results) {
        m_showsResults = true;
    } else {
        // Results are not the folder: its rows must not replace them.
        if (&arrangement != m_arrangement || m_host.showsResults())
            return;
        if (std::exchange(m_showsResults, false))
            m_results.replace({}, std::nullopt);
    }
    m_shownArrangement = &arrangement;
    m_shownRevision = arrangement.rowsRevision();
    if (FileContentView *view = m_host.shownView())
        view->showItems(arrangement.visible(), m_host.shownFolder());
    m_host.rowsChanged(true);
}

void PaneItems::rowsChanged(FolderArrangement &arrangement, const RowChanges &changes)
{
    // The view shows this arrangement's rows of the revision the steps start from: it
    // takes them on its own rows, its selection and open rows staying with them.
    const bool isShownNow = &arrangement == &m_results
                                ? m_showsResults
                                : &arrangement == m_arrangement && !m_host.showsResults()
                                      && !m_showsResults;
    const bool isFollowing = isShownNow && m_shownArrangement == &arrangement
                             && m_shownRevision == changes.from;
    FileContentView *view = m_host.shownView();
    const QSet<QUrl> selectedBack =
        isFollowing && view != nullptr ? selectedComingBack(changes) : QSet<QUrl>();
    if (isFollowing && view != nullptr && view->changeItems(arrangement.visible(), changes)) {
        m_shownRevision = changes.to;
        // A selected row that went and came again in this change (its record read again
        // after a rename, or moved) is the same item: it stays selected.
        if (!selectedBack.isEmpty()) {
            const QSet<QUrl> selectedNow = selectedUrls();
            if (!selectedNow.contains(selectedBack))
                view->selectItems(selectedNow | selectedBack);
        }
        m_host.rowsChanged(changes.isReorder());
        return;
    }
    // Otherwise the rows are shown whole, as any new rows are: the view finds its
    // selection again by URL.
    rowsArranged(arrangement);
}

QSet<QUrl> PaneItems::selectedComingBack(const RowChanges &changes) const
{
    QSet<QUrl> back;
    if (changes.removed.isEmpty() || changes.inserted.isEmpty())
        return back;
    const QSet<QUrl> selected = selectedUrls();
    if (selected.isEmpty())
        return back;
    for (const InsertedRows &run : changes.inserted) {
        for (const FileItem &item : run.items) {
            if (const QUrl url = item.url(); selected.contains(url))
                back.insert(url);
        }
    }
    return back;
}

void PaneItems::listingArranged(FolderArrangement &arrangement)
{
    if (&arrangement != m_arrangement)
        return;
    m_awaitsShown = false;
    // Results are not the folder: a listing must not replace them.
    if (m_host.showsResults()) {
        m_awaitsListing = false;
        return;
    }
    // The arrangement took the listing and showed its rows already.
    showListing(true);
}

void PaneItems::showListing(bool isArranged)
{
    // A listing another view asked for (or the watch) keeps this pane's selection.
    const QSet<QUrl> selecting =
        std::exchange(m_awaitsListing, false) ? m_selectingWhenListed : selectedUrls();
    m_listingError = model()->listingError();
    if (!isArranged)
        showArrangement(*m_arrangement);
    if (!m_listingError) {
        if (FileContentView *view = m_host.shownView())
            selectInView(*view, selecting | m_pendingSelection);
        // An item the listing lacks may be one made a moment before a listing another
        // window read: it stays waited for, and the watch's report of it selects it.
        if (!m_host.showsDeeperFolders())
            m_pendingSelection.subtract(listedAmong(m_pendingSelection));
        else
            m_pendingSelection.clear();
    }
    m_host.listingShown();
}

void PaneItems::showArrangement(FolderArrangement &arrangement)
{
    // Rows another view shows already are shown here as they are; rows still to be
    // arranged are shown once they are.
    if (arrangement.isPresented())
        rowsArranged(arrangement);
    else
        arrangement.arrange();
}

void PaneItems::entriesArranged(FolderArrangement &arrangement, const ReadEntries &entries)
{
    if (&arrangement != m_arrangement || m_host.showsResults())
        return;
    // A selection asked for before its items existed applies once they are listed.
    FileContentView *view = m_host.shownView();
    if (!m_pendingSelection.isEmpty() && view != nullptr) {
        QSet<QUrl> named;
        for (const auto &entry : entries) {
            if (entry.second && m_pendingSelection.contains(entry.first))
                named.insert(entry.first);
        }
        if (const QSet<QUrl> arrived = listedAmong(named); !arrived.isEmpty()) {
            m_pendingSelection.subtract(arrived);
            selectInView(*view, arrived | selectedUrls());
        }
    }
    m_host.entriesShown();
}

void PaneItems::showResults(QList<FileItem> items)
{
    m_showsResults = true;
    m_results.replace(std::move(items), std::nullopt);
}

void PaneItems::showNewerResults(QList<FileItem> items)
{
    if (!m_showsResults) {
        showResults(std::move(items));
        return;
    }
    m_results.replaceComparing(std::move(items));
}

void PaneItems::forgetOrder()
{
    if (m_showsResults || !m_arrangement)
        m_results.forgetOrder();
    else
        m_arrangement->forgetOrder();
}

void PaneItems::arrange()
{
    if (m_host.showsResults() || !m_arrangement) {
        // Every search result matches already; they are not filtered again.
        m_results.setKey({m_host.sortOrder(), QString()});
        m_results.arrange();
        return;
    }
    const FolderArrangement::Key key = folderKey();
    FolderArrangement *current = m_arrangement.data();
    FolderArrangement *arrangement = FolderArrangement::attach(
        current->model()->folder(), current->model()->showsHidden(), key, *this, current);
    m_arrangement = arrangement;
    // Another view shows the folder in this order and filter: its rows are taken as
    // they are, and that view's are left alone.
    if (arrangement->observerCount() > 1)
        showArrangement(*arrangement);
    else
        arrangement->arrange();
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
            if (m_host.showsResults() && m_showsResults)
                m_results.replaceRows(fresh);
        });
}

} // namespace Vorel
