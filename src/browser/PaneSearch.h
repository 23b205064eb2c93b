#pragma once

#include "browser/SearchScopeBar.h"
#include "model/FileItem.h"
#include "model/MetadataQuery.h"
#include "platform/IoExecutor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QTimer;

namespace Vorel {

class FileSearch;

// What a pane's search asks of the pane that shows it.
class PaneSearchHost
{
public:
    // The folder shown, which a search typed now covers.
    virtual QUrl searchedFolder() const = 0;
    // The items shown before a search of the folder starts: those matching stay.
    virtual const QList<FileItem> &itemsBeforeSearch() const = 0;
    virtual bool searchesHiddenFiles() const = 0;
    // How many results are on show.
    virtual qsizetype shownResultCount() const = 0;
    // Results come in place of the folder: a listing finishing now would overwrite them.
    virtual void stopFolderWork() = 0;
    // Drops the items shown; a smart view's first results replace them.
    virtual void dropShownItems() = 0;
    // Which list of a search's results a report brings.
    enum class ResultsList
    {
        // The search's first: shown whole, in place of what was shown.
        first,
        // A newer one of the same search: the rows shown change to it as runs, keeping
        // the selection, the current item and the scroll position with their items.
        newer,
    };
    // Shows `items` as results; `selectsPending`: the selection waiting for its
    // items is made among them, and kept no longer once `finished`.
    virtual void
    showResults(QList<FileItem> items, ResultsList list, bool finished, bool selectsPending) = 0;
    // The typed text changed while the folder is on show: filter it again.
    virtual void filterAgain() = 0;
    // The search's status changed: the footer and the scope bar say so.
    virtual void searchStatusChanged() = 0;
    // Search mode began or ended: the window's title and commands follow.
    virtual void searchModeChanged() = 0;
    // Search mode ended: the folder is listed again.
    virtual void listFolderAgain() = 0;
    // Whether rows show where each item lies, and from which folder down.
    virtual void showResultLocations(bool shows, const std::optional<QUrl> &root) = 0;

protected:
    ~PaneSearchHost() = default; // hosts are never deleted through this
};

// The search mode of one pane: the text typed in its search field, the name
// search it starts below the pane's folder a moment after the last keystroke,
// or a smart view's live query (Recents, a tag), with the folder a search covers,
// its scope and whether it has finished. The pane shows what it finds.
class PaneSearch final : public QObject
{
    Q_OBJECT
public:
    // The host owns the search and outlives it; `scopeBar` is the pane's.
    PaneSearch(PaneSearchHost &host, SearchScopeBar &scopeBar, QObject *parent = nullptr);
    ~PaneSearch() override;

    // The search field's text.
    QString text() const { return m_text; }
    // Filters the folder at once and searches below it 0.2 s after the last change;
    // empty text ends the search.
    void schedule(const QString &text);
    // Starts a search for the trimmed text now, replacing a running one.
    void start();
    // Cancels the pending start and the running search.
    void stop();
    // Leaves search mode and lists the folder again.
    void end();
    // Leaves search mode without listing: the pane goes to another folder. The text
    // goes with it.
    void leave();
    // Leaves search mode, and the text goes when a smart view's title stood there; the
    // rows no longer show where each item lies.
    void reset();
    // Empties the text, leaving search mode as it is.
    void clearText() { m_text.clear(); }

    // Fills the pane with what a metadata query finds, under `title`; typing a
    // search or navigating ends it.
    void
    runSmartQuery(const QString &title, const MetadataPredicate &predicate, bool sortsByLastUsed);
    std::optional<QString> smartTitle() const { return m_smartTitle; }

    // Whether results (running or finished) are shown instead of the folder.
    bool showsResults() const { return m_fileSearch != nullptr || m_smartQuery != nullptr; }
    // Whether search mode lasts: results are shown, or a search waits to start.
    bool isInSearchMode() const { return showsResults() || m_root.has_value(); }
    bool isFinished() const { return m_finished; }
    // The folder a search covers while search mode lasts.
    std::optional<QUrl> root() const { return m_root; }
    SearchScope scope() const { return m_scope; }
    // Records the scope; with text in the field a new search starts at once.
    void setScope(SearchScope scope);
    // Where "This Computer" walks beside the home folder: the root of the file system,
    // or a smaller tree that stands for it.
    void setComputerRoot(const QUrl &root) { m_computerRoot = root; }
    // Results are ordered by relevance until a sort order is chosen.
    bool sortsByRelevance() const { return m_sortsByRelevance; }
    void setSortsByRelevance(bool sorts) { m_sortsByRelevance = sorts; }
    // Whether the results shown are ranked by relevance now.
    bool ranksResults() const { return showsResults() && m_sortsByRelevance && !m_smartTitle; }

    // "Searching… 12 found" while results may arrive, else "12 results"; empty
    // outside search mode and while no text is entered.
    QString statusText() const;
    // Brings the scope bar up to date with the search state and the count.
    void updateScopeBar();
    // Tells the pane's rows whether to show where each result lies.
    void showLocations();

private:
    void beginDisplay();
    void applyResults(const QList<FileItem> &items, bool finished);
    void applySmartResults(const QList<QUrl> &urls, bool finished);
    // Which list of the running search the report about to be shown is.
    PaneSearchHost::ResultsList resultsList();

    PaneSearchHost &m_host;
    SearchScopeBar &m_scopeBar;
    QString m_text;
    // The running or finished search, the folder it covers (fixed while search mode
    // lasts) and the pending start after typing.
    std::unique_ptr<FileSearch> m_fileSearch;
    std::optional<QUrl> m_root;
    SearchScope m_scope = SearchScope::thisFolder;
    QUrl m_computerRoot = QUrl::fromLocalFile(QStringLiteral("/"));
    bool m_finished = false;
    bool m_sortsByRelevance = true;
    QTimer *m_debounce;
    // A smart view: its live query, its title and the read of its latest report.
    std::unique_ptr<MetadataQuery> m_smartQuery;
    std::optional<QString> m_smartTitle;
    IoExecutor::Request m_smartRead;
    // The search running (a name search or a smart view) has shown results already: its
    // later reports are newer lists of them.
    bool m_hasShownResults = false;
};

} // namespace Vorel
