#include "browser/FileSearch.h"

#include "model/FileItemUrls.h"
#include "model/MetadataQuery.h"
#include "model/NameSearch.h"
#include "model/SearchFolderWatch.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace Vorel {

namespace {

QString cleanShownPath(const QUrl &url) { return QDir::cleanPath(displayPath(url)); }

// Matches are told apart by their bytes: two names that read the same are two items.
QList<FileItem> convertMatches(const QList<QUrl> &urls)
{
    QList<FileItem> items;
    items.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (auto item = readFileItem(url))
            items.append(std::move(*item));
    }
    return items;
}

} // namespace

bool isHiddenSearchPath(const QString &path, const QStringList &rootPaths)
{
    QStringView relative = path;
    for (const QString &root : rootPaths) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (path.startsWith(prefix)) {
            relative = QStringView(path).mid(prefix.size() - 1);
            break;
        }
    }
    for (const QStringView piece : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (piece.startsWith(u'.'))
            return true;
    }
    return false;
}

FileSearch::FileSearch(const QString &query,
                       Scope scope,
                       bool includeHidden,
                       QList<FileItem> seed,
                       Update onUpdate,
                       QObject *parent)
    : QObject(parent)
    , m_query(query)
    , m_scope(std::move(scope))
    , m_includeHidden(includeHidden)
    , m_onUpdate(std::move(onUpdate))
    , m_found(std::move(seed))
    , m_cancellation(std::make_shared<FolderScanner::Cancellation>())
{
    // Shown until found again, and then as read anew: a row shown before the search
    // may have changed since it was read.
    for (const FileItem &item : std::as_const(m_found))
        m_seeded.insert(standardizedLocalPath(item.url()));
}

FileSearch::~FileSearch() { cancel(); }

QList<QUrl> FileSearch::searchRoots() const
{
    if (m_scope.kind == Scope::Kind::folder)
        return {m_scope.folder};
    return {QUrl::fromLocalFile(QDir::homePath()), m_scope.folder};
}

void FileSearch::start()
{
    if (m_started)
        return;
    m_started = true;
    const QPointer<FileSearch> self(this);
    const QString query = m_query;
    const QList<QUrl> roots = searchRoots();
    const bool includeHidden = m_includeHidden;
    const auto cancellation = m_cancellation;
    // The walk's task blocks until its workers end: it has a lane of its own.
    IoExecutor::shared().post(
        IoExecutor::Lane::SearchTasks, [self, query, roots, includeHidden, cancellation] {
            NameSearch::startNameSearch(
                query, roots, includeHidden, nameLimit, *cancellation,
                [self](const QList<QUrl> &batch) {
                    IoExecutor::toMainThread(self, [batch](FileSearch &search) { search.addMatches(batch); });
                });
            IoExecutor::toMainThread(self, [](FileSearch &search) { search.nameSearchFinished(); });
        });
    // Names and contents: the metadata query walks the same ground (the home
    // folder for the whole computer) and reads the text files' contents.
    std::optional<QUrl> folder;
    if (m_scope.kind == Scope::Kind::folder)
        folder = m_scope.folder;
    m_metadata =
        std::make_unique<MetadataQuery>(MetadataPredicate::nameOrContent(m_query), folder, false,
                                        [self](const QList<QUrl> &urls, bool finished) {
                                            if (self)
                                                self->metadataUpdated(urls, finished);
                                        });
    m_metadata->setIncludeHidden(m_includeHidden);
    m_metadata->start();
    // The query keeps what it found in its own folders true; the walk's matches
    // elsewhere are kept true by watching their folders.
    m_folderWatch = std::make_unique<SearchFolderWatch>(
        roots, m_metadata->roots(), m_includeHidden, NameSearch::nameMatcher(m_query),
        [self](const QList<SearchFolderWatch::Check> &checks) {
            if (self)
                self->foldersChecked(checks);
        });
    m_folderWatch->watchFoldersOf(urlsOf(m_found));
}

void FileSearch::cancel()
{
    m_cancellation->cancel();
    if (m_metadata)
        m_metadata->stop();
    if (m_folderWatch)
        m_folderWatch->stop();
}

void FileSearch::addMatches(const QList<QUrl> &candidates)
{
    if (m_cancellation->isCancelled())
        return;
    QStringList rootPaths;
    QSet<QString> excluded;
    acceptanceRules(rootPaths, excluded);
    QList<QUrl> accepted;
    for (const QUrl &url : candidates) {
        if (acceptMatch(url, rootPaths, excluded))
            accepted.append(url);
    }
    if (accepted.isEmpty())
        return;
    ++m_converting;
    const QPointer<FileSearch> self(this);
    IoExecutor::shared().post(IoExecutor::Lane::Metadata, [self, accepted, postedAt = m_serial] {
        QList<FileItem> items = convertMatches(accepted);
        IoExecutor::toMainThread(self, [items = std::move(items), postedAt](FileSearch &search) mutable {
            search.deliverConverted(std::move(items), postedAt);
        });
    });
}

void FileSearch::acceptanceRules(QStringList &rootPaths, QSet<QString> &excluded) const
{
    for (const QUrl &root : searchRoots()) {
        rootPaths.append(cleanShownPath(root));
        excluded.unite(NameSearch::nameSearchExclusions(root));
    }
}

bool FileSearch::acceptMatch(const QUrl &url,
                             const QStringList &rootPaths,
                             const QSet<QString> &excluded)
{
    const QString path = cleanShownPath(url);
    if (!m_includeHidden && isHiddenSearchPath(path, rootPaths))
        return false;
    for (const QString &folder : excluded) {
        if (path.startsWith(folder + u'/'))
            return false;
    }
    const QByteArray key = standardizedLocalPath(url);
    if (m_seen.contains(key))
        return false;
    m_seen.insert(key);
    return true;
}

std::optional<bool> FileSearch::isLiveSince(const QByteArray &key, quint64 since) const
{
    for (auto word = m_words.crbegin(); word != m_words.crend() && word->serial > since; ++word) {
        if (const std::optional<bool> live = word->isLive(key))
            return live;
    }
    return std::nullopt;
}

void FileSearch::deliverConverted(QList<FileItem> items, quint64 postedAt)
{
    --m_converting;
    if (m_cancellation->isCancelled())
        return;
    // Read before a word came that its file is gone: it stays out, and may be found again.
    items.removeIf([this, postedAt](const FileItem &item) {
        const QByteArray key = standardizedLocalPath(item.url());
        if (isLiveSince(key, postedAt).value_or(true))
            return false;
        m_seen.remove(key);
        m_seeded.remove(key);
        return true;
    });
    if (m_converting == 0)
        m_words.clear();
    // A row shown since the start takes the record read now in its place.
    if (!m_seeded.isEmpty()) {
        QHash<QByteArray, qsizetype> seededAt;
        for (const FileItem &item : std::as_const(items)) {
            if (m_seeded.contains(standardizedLocalPath(item.url()))) {
                for (qsizetype i = 0; i < m_found.size(); ++i)
                    seededAt.insert(standardizedLocalPath(m_found.at(i).url()), i);
                break;
            }
        }
        items.removeIf([this, &seededAt](const FileItem &item) {
            const QByteArray key = standardizedLocalPath(item.url());
            const auto at = seededAt.constFind(key);
            if (at == seededAt.cend() || !m_seeded.remove(key))
                return false;
            m_found[*at] = item;
            return true;
        });
    }
    m_found.append(items);
    if (m_folderWatch)
        m_folderWatch->watchFoldersOf(urlsOf(items));
    report();
}

void FileSearch::nameSearchFinished()
{
    m_nameSearchDone = true;
    if (!m_cancellation->isCancelled())
        report();
}

void FileSearch::metadataUpdated(const QList<QUrl> &urls, bool finished)
{
    if (m_cancellation->isCancelled())
        return;
    if (m_metadataDone || finished) {
        // The first gathering's end, or a later gathering: its whole list is what
        // matches now below the query's own folders. What left it there (gone, renamed,
        // no longer matching), or was never in it (a row shown before the search that
        // another program removed meanwhile), leaves the results, unless the list was
        // cut at its limit and cannot tell; what is new joins them. The query never
        // looks outside its folders (for the whole computer it covers the home folder
        // only), so the name walk's matches there are none of its business: the folder
        // watch keeps them true.
        if (urls.size() < MetadataQuery::resultLimit) {
            QSet<QByteArray> live;
            for (const QUrl &url : urls)
                live.insert(standardizedLocalPath(url));
            QList<QByteArray> liveRoots;
            for (const QUrl &root : m_metadata->roots()) {
                QByteArray path = standardizedLocalPath(root);
                if (!path.endsWith('/'))
                    path += '/';
                liveRoots.append(path);
            }
            if (m_converting > 0) {
                m_words.append({++m_serial, [live, liveRoots](const QByteArray &key) -> std::optional<bool> {
                                    if (live.contains(key))
                                        return true;
                                    for (const QByteArray &root : liveRoots) {
                                        if (key.size() > root.size() && key.startsWith(root))
                                            return false;
                                    }
                                    return std::nullopt;
                                }});
            }
            const qsizetype before = m_found.size();
            m_found.removeIf([this, &live, &liveRoots](const FileItem &item) {
                const QByteArray key = standardizedLocalPath(item.url());
                if (live.contains(key))
                    return false;
                const bool isCovered = std::any_of(
                    liveRoots.cbegin(), liveRoots.cend(), [&key](const QByteArray &root) {
                        return key.size() > root.size() && key.startsWith(root);
                    });
                if (!isCovered)
                    return false;
                m_seen.remove(key);
                m_seeded.remove(key);
                return true;
            });
            if (m_found.size() != before && !finished)
                report();
        }
        addMatches(urls);
        if (finished && !m_metadataDone) {
            m_metadataDone = true;
            report();
        }
        return;
    }
    addMatches(urls);
}

void FileSearch::foldersChecked(const QList<SearchFolderWatch::Check> &checks)
{
    if (m_cancellation->isCancelled() || checks.isEmpty())
        return;
    // One pass over everything found, however many folders were checked: a burst of
    // checks as the watches come to hold must not cost a pass each.
    QHash<QByteArray, const SearchFolderWatch::Check *> byFolder;
    QHash<QByteArray, const FileItem *> matching;
    QSet<QByteArray> looked; // the entries named in checks that were not whole
    for (const SearchFolderWatch::Check &check : checks) {
        byFolder.insert(check.folder, &check);
        for (const FileItem &item : check.matching)
            matching.insert(standardizedLocalPath(item.url()), &item);
        for (const QByteArray &name : check.names)
            looked.insert(joinLocalPath(check.folder, name));
    }
    if (m_converting > 0) {
        // What each folder checked says of its entries, for the matches still being read.
        struct Said
        {
            bool isWhole = false;
            QSet<QByteArray> matching;
            QSet<QByteArray> looked;
        };
        QHash<QByteArray, Said> said;
        for (const SearchFolderWatch::Check &check : checks) {
            Said &folder = said[check.folder];
            folder.isWhole = check.isWhole && !check.isCut;
            for (const FileItem &item : check.matching)
                folder.matching.insert(standardizedLocalPath(item.url()));
            for (const QByteArray &name : check.names)
                folder.looked.insert(joinLocalPath(check.folder, name));
        }
        m_words.append({++m_serial, [said](const QByteArray &key) -> std::optional<bool> {
                            const auto folder = said.constFind(parentLocalPath(key));
                            if (folder == said.cend())
                                return std::nullopt;
                            if (folder->matching.contains(key))
                                return true;
                            if (folder->isWhole || folder->looked.contains(key))
                                return false;
                            return std::nullopt;
                        }});
    }
    bool changed = false;
    QSet<QByteArray> shown;
    // An entry looked at that matches no more (gone, renamed, replaced) leaves; one
    // that still matches is shown as read now, and is a change when anything its row
    // shows is (a file rewritten within one tick of the clock keeps its date).
    QList<FileItem> kept;
    kept.reserve(m_found.size());
    for (FileItem &item : m_found) {
        const QByteArray key = standardizedLocalPath(item.url());
        const auto check = byFolder.constFind(parentLocalPath(key));
        if (check == byFolder.cend()) {
            kept.append(std::move(item));
            continue;
        }
        if (const auto match = matching.constFind(key); match != matching.cend()) {
            shown.insert(key);
            changed = changed || !showsSameRecord(item, **match);
            kept.append(**match);
            continue;
        }
        const bool isLookedAt = (*check)->isWhole ? !(*check)->isCut : looked.contains(key);
        if (!isLookedAt) {
            kept.append(std::move(item));
            continue;
        }
        m_seen.remove(key);
        m_seeded.remove(key);
        changed = true;
    }
    m_found = std::move(kept);
    // New matches join, under the rules every match meets.
    QStringList rootPaths;
    QSet<QString> excluded;
    acceptanceRules(rootPaths, excluded);
    for (const SearchFolderWatch::Check &check : checks) {
        for (const FileItem &item : check.matching) {
            if (m_found.size() >= mostFound)
                break;
            if (shown.contains(standardizedLocalPath(item.url()))
                || !acceptMatch(item.url(), rootPaths, excluded))
                continue; // shown, or found by the walk and still being read
            m_found.append(item);
            changed = true;
        }
    }
    if (changed)
        report();
}

void FileSearch::report()
{
    if (m_onUpdate)
        m_onUpdate(m_found, isComplete());
}

} // namespace Vorel
