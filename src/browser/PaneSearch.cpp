#include "browser/PaneSearch.h"

#include "browser/FileSearch.h"
#include "model/FolderListing.h"
#include "model/TextFolding.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace Vorel {

namespace {

// A search starts this long after the last keystroke, not at each one.
constexpr int searchDelayMs = 200;

} // namespace

PaneSearch::PaneSearch(PaneSearchHost &host, SearchScopeBar &scopeBar, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_scopeBar(scopeBar)
    , m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(searchDelayMs);
    connect(m_debounce, &QTimer::timeout, this, &PaneSearch::start);
    m_scopeBar.onScopeChange = [self = QPointer<PaneSearch>(this)](SearchScope scope) {
        if (self)
            self->setScope(scope);
    };
}

PaneSearch::~PaneSearch() = default;

void PaneSearch::schedule(const QString &text)
{
    // Typing replaces a smart view by a search of the pane's folder.
    if (m_smartTitle)
        end();
    m_text = text;
    if (!trimmedSpacesAndTabs(text).isEmpty()) {
        if (!m_root) {
            m_root = m_host.searchedFolder();
            m_sortsByRelevance = true;
        }
        if (!showsResults())
            m_host.filterAgain();
        m_debounce->start(); // restarts the wait when already pending
        m_host.searchStatusChanged();
        return;
    }
    if (showsResults()) {
        end();
    } else {
        m_root.reset();
        m_host.filterAgain();
    }
}

void PaneSearch::start()
{
    const QString query = trimmedSpacesAndTabs(m_text);
    if (query.isEmpty())
        return;
    stop();
    m_host.stopFolderWork();
    m_finished = false;
    m_hasShownResults = false;
    const QUrl root = m_root.value_or(m_host.searchedFolder());
    const FileSearch::Scope scope = m_scope == SearchScope::thisComputer
                                        ? FileSearch::Scope::computer(m_computerRoot)
                                        : FileSearch::Scope::inFolder(root);
    // What is shown already and matches stays while the walk finds it again.
    QList<FileItem> seed;
    if (m_scope == SearchScope::thisFolder) {
        const QString needle = foldedForMatching(query);
        for (const FileItem &item : m_host.itemsBeforeSearch()) {
            if (containsFoldedNeedle(item.displayName(), needle))
                seed.append(item);
        }
    }
    const QPointer<PaneSearch> self(this);
    m_fileSearch =
        std::make_unique<FileSearch>(query, scope, m_host.searchesHiddenFiles(), std::move(seed),
                                     [self](const QList<FileItem> &items, bool finished) {
                                         if (self)
                                             self->applyResults(items, finished);
                                     });
    m_fileSearch->start();
    beginDisplay();
}

void PaneSearch::stop()
{
    m_debounce->stop();
    if (m_fileSearch) {
        m_fileSearch->cancel();
        m_fileSearch.reset();
    }
    if (m_smartQuery) {
        m_smartQuery->stop();
        m_smartQuery.reset();
    }
    m_smartRead.cancel();
}

void PaneSearch::reset()
{
    stop();
    m_root.reset();
    m_finished = false;
    // A smart view's title stood where the text would be.
    if (std::exchange(m_smartTitle, std::nullopt))
        m_text.clear();
    // The rows lose the results' "Where" column, whichever way search mode ends: the
    // folders shown next are no results.
    showLocations();
}

void PaneSearch::end()
{
    reset();
    m_host.listFolderAgain();
    m_host.searchStatusChanged();
    m_host.searchModeChanged();
}

void PaneSearch::leave()
{
    m_text.clear();
    // Another folder ends search mode, also one still waiting to start.
    if (isInSearchMode())
        reset();
}

void PaneSearch::showLocations()
{
    if (!showsResults()) {
        m_host.showResultLocations(false, std::nullopt);
        return;
    }
    // Below the root the column shows the way down from it; the whole computer
    // has no root to start from.
    std::optional<QUrl> root;
    if (m_scope != SearchScope::thisComputer)
        root = m_root.value_or(m_host.searchedFolder());
    m_host.showResultLocations(true, root);
}

void PaneSearch::beginDisplay()
{
    showLocations();
    m_host.searchStatusChanged();
    m_host.searchModeChanged();
}

void PaneSearch::applyResults(const QList<FileItem> &items, bool finished)
{
    m_finished = m_finished || finished;
    m_host.showResults(items, resultsList(), finished, true);
}

PaneSearchHost::ResultsList PaneSearch::resultsList()
{
    return std::exchange(m_hasShownResults, true) ? PaneSearchHost::ResultsList::newer
                                                  : PaneSearchHost::ResultsList::first;
}

void PaneSearch::runSmartQuery(const QString &title,
                               const MetadataPredicate &predicate,
                               bool sortsByLastUsed)
{
    stop();
    m_text.clear();
    m_smartTitle = title;
    m_host.stopFolderWork();
    m_host.dropShownItems();
    m_finished = false;
    m_hasShownResults = false;
    const QPointer<PaneSearch> self(this);
    m_smartQuery = std::make_unique<MetadataQuery>(predicate, std::nullopt, sortsByLastUsed,
                                                   [self](const QList<QUrl> &urls, bool finished) {
                                                       if (self)
                                                           self->applySmartResults(urls, finished);
                                                   });
    m_smartQuery->setIncludeHidden(m_host.searchesHiddenFiles());
    m_smartQuery->start();
    beginDisplay();
}

void PaneSearch::applySmartResults(const QList<QUrl> &urls, bool finished)
{
    if (!m_smartQuery)
        return;
    // Up to a few thousand items read on a worker: a slow disk must not freeze the
    // window. A newer report replaces one still being read; the end of the first
    // gathering is remembered by the query, so it is not lost with it.
    m_smartRead.cancel();
    const bool gathered = finished || m_smartQuery->isGatheringFinished();
    m_smartRead = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [urls, showHidden = m_host.searchesHiddenFiles()](const IoExecutor::Token &token) {
            QList<FileItem> items;
            items.reserve(urls.size());
            for (const QUrl &url : urls) {
                if (token.isCancelled())
                    break;
                if (auto item = readFileItem(url); item && (showHidden || !item->isHidden))
                    items.append(std::move(*item));
            }
            return items;
        },
        [this, gathered](QList<FileItem> items) {
            if (!m_smartQuery)
                return;
            m_finished = m_finished || gathered;
            m_host.showResults(std::move(items), resultsList(), gathered, false);
        });
}

void PaneSearch::setScope(SearchScope scope)
{
    m_scope = scope;
    if (!m_text.isEmpty())
        start();
    m_host.searchStatusChanged();
}

QString PaneSearch::statusText() const
{
    if (!showsResults() && m_text.isEmpty())
        return {};
    const QLocale locale;
    const qsizetype count = m_host.shownResultCount();
    if (showsResults() && !m_finished)
        return tr("Searching\u2026 %1 found").arg(locale.toString(count));
    return count == 1 ? tr("1 result") : tr("%1 results").arg(locale.toString(count));
}

void PaneSearch::updateScopeBar()
{
    if (!showsResults()) {
        m_scopeBar.setVisible(!m_text.isEmpty());
        if (m_text.isEmpty())
            return;
    } else {
        m_scopeBar.show();
    }
    const QString rootPath = QDir::cleanPath(displayPath(m_root.value_or(m_host.searchedFolder())));
    const QString rootName = QFileInfo(rootPath).fileName();
    m_scopeBar.setFolderScopeLabel(u'\u201C' + (rootName.isEmpty() ? rootPath : rootName)
                                   + u'\u201D');
    m_scopeBar.setSelectedScope(m_scope);
    m_scopeBar.setScopesVisible(!m_smartTitle);
    m_scopeBar.setTitle(m_smartTitle.value_or(tr("Search:")));
    m_scopeBar.setStatus(statusText());
}

} // namespace Vorel
