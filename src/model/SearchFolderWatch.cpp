/*
 * Watches the folders that hold search matches and, when one changes, matches its entries again on
 * a worker and hands the results to a callback. The watchers' signals go to queueCheck, which
 * merges the requests per folder in m_pending; startChecks turns all that is pending into one
 * round of jobs, and the answer is reported through checked. Requests that come while a round runs
 * wait in m_pending until its answer starts the next. Once m_stopped is set it stays set, and each
 * of these steps then does nothing.
 */
#include "model/SearchFolderWatch.h"

#include "model/DirectoryWatcher.h"
#include "platform/LocalPath.h"

#include <QPointer>
#include <algorithm>

namespace Vorel {

namespace {

QByteArray withSlash(QByteArray path)
{
    // The root folder "/" already ends in a slash; a second one would give "//", which no ordinary
    // path starts with.
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

bool isAtOrBelow(const QByteArray &path, const QByteArray &folderWithSlash)
{
    // The closing slash keeps siblings apart: "/a/b/" holds "/a/b/c" but not "/a/bc". The second
    // test lets in the folder itself, "/a/b", which has no slash to match.
    return path.startsWith(folderWithSlash) || withSlash(path) == folderWithSlash;
}

// One folder's check on a worker: the entries matched again and read into items.
// An entry that matches but cannot be read (gone meanwhile) is no match.
SearchFolderWatch::Check checkFolder(const QUrl &root,
                                     const QByteArray &folder,
                                     bool isWhole,
                                     const QList<QByteArray> &names,
                                     bool includeHidden,
                                     const NameSearch::MatcherFactory &makeMatcher)
{
    SearchFolderWatch::Check check;
    check.folder = folder;
    check.isWhole = isWhole;
    QList<QUrl> urls;
    if (isWhole) {
        NameSearch::FolderMatches found = NameSearch::matchFolder(
            root, folder, includeHidden, SearchFolderWatch::matchLimit, makeMatcher);
        urls = std::move(found.urls);
        check.isCut = found.isCut;
    } else {
        check.names = names;
        urls = NameSearch::matchEntries(root, folder, names, includeHidden, makeMatcher);
    }
    check.matching.reserve(urls.size());
    for (const QUrl &url : std::as_const(urls)) {
        if (auto item = readFileItem(url))
            check.matching.append(std::move(*item));
    }
    return check;
}

} // namespace

SearchFolderWatch::SearchFolderWatch(QList<QUrl> roots,
                                     QList<QUrl> leftAlone,
                                     bool includeHidden,
                                     NameSearch::MatcherFactory makeMatcher,
                                     Checked onChecked,
                                     QObject *parent)
    : QObject(parent)
    , m_roots(std::move(roots))
    , m_includeHidden(includeHidden)
    , m_makeMatcher(std::move(makeMatcher))
    , m_onChecked(std::move(onChecked))
{
    for (const QUrl &url : std::as_const(leftAlone))
        m_leftAlone.append(withSlash(standardizedLocalPath(url)));
}

SearchFolderWatch::~SearchFolderWatch() { stop(); }

std::optional<QUrl> SearchFolderWatch::rootFor(const QByteArray &folder) const
{
    // The order of the roots decides when they nest: with "/a" before "/a/b", the folder "/a/b/c"
    // is matched as part of "/a".
    for (const QUrl &root : m_roots) {
        if (isAtOrBelow(folder, withSlash(standardizedLocalPath(root))))
            return root;
    }
    return std::nullopt;
}

void SearchFolderWatch::watchFoldersOf(const QList<QUrl> &urls)
{
    if (m_stopped || !m_makeMatcher)
        return;
    for (const QUrl &url : urls) {
        // Tested for each URL, since the loop itself adds watchers; the URLs after the limit is
        // reached are passed over.
        if (m_watchers.size() >= folderLimit)
            return;
        if (!url.isLocalFile())
            continue;
        const QByteArray folder = parentLocalPath(standardizedLocalPath(url));
        // Matches that share a folder share one watcher, so the same URLs may be given again.
        if (!folder.startsWith('/') || m_watchers.contains(folder))
            continue;
        const bool isLeftAlone =
            std::any_of(m_leftAlone.cbegin(), m_leftAlone.cend(),
                        [&folder](const QByteArray &other) { return isAtOrBelow(folder, other); });
        if (isLeftAlone)
            continue;
        const std::optional<QUrl> root = rootFor(folder);
        // A folder no walk reads (a hidden one, say) was never searched: its entries are
        // nothing a check could speak for.
        if (!root || !NameSearch::isWalkedFolder(*root, folder, m_includeHidden))
            continue;
        auto *watcher = new DirectoryWatcher({}, this);
        // Both signals are connected before watch() is called, so none can come unheard.
        connect(watcher, &DirectoryWatcher::watchStarted, this,
                [this, folder] { queueCheck(folder, true, {}); });
        connect(watcher, &DirectoryWatcher::folderChanged, this, [this, watcher, folder] {
            const FolderWatch::Change &change = watcher->change();
            queueCheck(folder, change.isComplete || change.names.size() > mostNamesChecked,
                       change.names);
        });
        // The kernel is asked on a worker: a hung mount must not stall the window.
        watcher->watch(urlFromLocalPath(folder));
        m_watchers.insert(folder, watcher);
    }
}

void SearchFolderWatch::stop()
{
    // Set first, so that nothing below can queue or start another check. The destructor calls this
    // again after an owner's own stop, and then finds no watchers left.
    m_stopped = true;
    m_check.cancel();
    m_check = {};
    m_isChecking = false;
    m_pending.clear();
    for (DirectoryWatcher *watcher : std::as_const(m_watchers)) {
        watcher->stop();
        watcher->deleteLater();
    }
    m_watchers.clear();
}

void SearchFolderWatch::queueCheck(const QByteArray &folder,
                                   bool isWhole,
                                   const QList<QByteArray> &names)
{
    if (m_stopped)
        return;
    Pending &pending = m_pending[folder];
    // A whole check covers any names, so once asked for it stays until a round takes it, and names
    // that come later are dropped.
    pending.isWhole = pending.isWhole || isWhole;
    if (pending.isWhole)
        pending.names.clear();
    else
        pending.names.unite(QSet<QByteArray>(names.cbegin(), names.cend()));
    // Changes that are small one by one can add up: 600 names and then 600 others make 1200, over
    // the limit of 1000, and the folder is checked whole.
    if (!pending.isWhole && pending.names.size() > mostNamesChecked) {
        pending.isWhole = true;
        pending.names.clear();
    }
    startChecks();
}

void SearchFolderWatch::startChecks()
{
    if (m_stopped || m_isChecking || m_pending.isEmpty())
        return;
    QList<Job> jobs;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (const std::optional<QUrl> root = rootFor(it.key()))
            jobs.append({*root, it.key(), it->isWhole, it->names.values()});
    }
    // Emptied as the round starts: the jobs hold their own copies, and what is queued from now on
    // belongs to the next round.
    m_pending.clear();
    if (jobs.isEmpty())
        return;
    m_isChecking = true;
    // The worker gets copies of all it needs and never touches this object; the request is kept so
    // that stop() can cancel it.
    m_check = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [jobs, includeHidden = m_includeHidden,
         makeMatcher = m_makeMatcher](const IoExecutor::Token &token) {
            Round round;
            qsizetype items = 0;
            // The count is tested before a folder is read, not after: folders giving 3000 and 2500
            // items are both taken, and a third is deferred at 5500. As the count starts at 0, a
            // round that is not cancelled checks at least one folder.
            for (const Job &job : jobs) {
                // Bounded memory: past `matchLimit` items the rest waits for the next round.
                if (token.isCancelled() || items >= matchLimit) {
                    round.deferred.append(job);
                    continue;
                }
                round.checks.append(checkFolder(job.root, job.folder, job.isWhole, job.names,
                                                includeHidden, makeMatcher));
                items += round.checks.constLast().matching.size();
            }
            return round;
        },
        [this](const Round &round) {
            // Cleared before the callback runs; while it is set, startChecks returns at once.
            m_isChecking = false;
            m_check = {};
            // The owner may stop this watch in its callback.
            const QPointer<SearchFolderWatch> alive(this);
            checked(round.checks);
            if (!alive)
                return;
            // Deferred folders merge with changes queued meanwhile. The first one queued starts
            // the next round, and those after it wait in m_pending.
            for (const Job &job : round.deferred)
                queueCheck(job.folder, job.isWhole, job.names);
            // Needed when nothing was deferred but changes came during the round.
            startChecks();
        });
}

void SearchFolderWatch::checked(const QList<Check> &checks)
{
    if (!m_stopped && m_onChecked && !checks.isEmpty())
        m_onChecked(checks);
}

} // namespace Vorel
