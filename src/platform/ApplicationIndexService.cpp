/*
 * Keeps a current ApplicationIndex and reads it anew when the folders behind it change. A refresh
 * runs in steps: a worker lists the folders to watch, watch replaces the old watches, and once
 * every new one has been answered a worker reads the index, which readFinished publishes. Watches
 * are requested and answered before the read, so a change made during it is noticed rather than
 * lost. m_isRefreshing keeps refreshes from overlapping, and m_isStale asks for another one after
 * the current.
 */
#include "platform/ApplicationIndexService.h"

#include "platform/FileOperations.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// How long the folders must stay quiet before the entries are read again.
constexpr int settleMs = 250;

} // namespace

namespace {

// Weak, so that no QObject outlives the application in a static.
std::weak_ptr<ApplicationIndexService> s_instance;

} // namespace

// The service lives as long as some caller keeps the returned pointer; after the last is dropped,
// the next call builds a new one and starts reading from scratch. Main thread only.
std::shared_ptr<ApplicationIndexService> ApplicationIndexService::shared()
{
    Q_ASSERT(QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread());
    auto instance = s_instance.lock();
    if (!instance) {
        instance = std::shared_ptr<ApplicationIndexService>(new ApplicationIndexService);
        s_instance = instance;
    }
    return instance;
}

std::shared_ptr<const ApplicationIndex> ApplicationIndexService::currentIndex()
{
    const auto instance = s_instance.lock();
    return instance ? instance->index() : nullptr;
}

ApplicationIndexService::ApplicationIndexService()
    : m_watch(FolderWatch::shared())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &ApplicationIndexService::refresh);
    startRefresh();
}

ApplicationIndexService::~ApplicationIndexService()
{
    m_request.cancel();
    // The watch callbacks capture this, so none may stay registered once the object is gone.
    for (const FolderWatch::WatchId id : std::as_const(m_watchIds))
        m_watch->removeWatch(id);
}

void ApplicationIndexService::refresh()
{
    if (m_isRefreshing) {
        m_isStale = true; // the read under way may have missed the change
        return;
    }
    startRefresh();
}

void ApplicationIndexService::startRefresh()
{
    m_isRefreshing = true;
    m_isStale = false;
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this, [](const IoExecutor::Token &) { return watchTargets(); },
        [this](const QList<WatchTarget> &targets) { watch(targets); });
}

QList<ApplicationIndexService::WatchTarget> ApplicationIndexService::watchTargets()
{
    QList<WatchTarget> targets;
    const auto add = [&targets](WatchTarget target) {
        // A folder that does not exist yet is watched through its nearest
        // ancestor, for the creation of the next folder on the way down.
        while (!isFolder(target.path, Links::Followed).value_or(false) && target.path != "/") {
            const qsizetype slash = target.path.lastIndexOf('/');
            target.name = target.path.mid(slash + 1);
            target.isSuffix = false;
            target.path = slash > 0 ? target.path.left(slash) : QByteArray("/");
        }
        // Several missing folders may climb to the same ancestor and name, which needs one watch.
        const bool known =
            std::any_of(targets.cbegin(), targets.cend(), [&target](const WatchTarget &other) {
                return other.path == target.path && other.name == target.name;
            });
        if (!known)
            targets.append(target);
    };
    for (const QString &folder : ApplicationIndex::applicationFolderPaths()) {
        add({QFile::encodeName(QDir::cleanPath(folder)), {}, false});
        // Entries in subfolders count too (their IDs join the folder names).
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            add({QFile::encodeName(QDir::cleanPath(it.next())), {}, false});
    }
    // Configuration folders hold every program's settings: only the association
    // files count.
    for (const QString &folder : ApplicationIndex::configFolderPaths())
        add({QFile::encodeName(QDir::cleanPath(folder)), "mimeapps.list", true});
    return targets;
}

void ApplicationIndexService::watch(const QList<WatchTarget> &targets)
{
    for (const FolderWatch::WatchId id : std::as_const(m_watchIds))
        m_watch->removeWatch(id);
    m_watchIds.clear();
    // The number marks this set, so a late answer for an older one is told apart and its watch
    // given back.
    const int generation = ++m_generation;
    // Counts answers, failed ones included, and holds the full number before the first request, so
    // the read starts once, after the last answer.
    m_pendingWatches = int(targets.size());
    if (m_pendingWatches == 0) {
        startRead();
        return;
    }
    for (const WatchTarget &target : targets) {
        m_watch->addWatchInBackground(
            target.path,
            [this, target](const FolderWatch::Change &change) { changed(target, change); }, this,
            [this, generation](Result<FolderWatch::Subscription> subscription) {
                if (generation != m_generation) {
                    if (subscription)
                        m_watch->removeWatch(subscription->id); // a newer set replaced it
                    return;
                }
                // A folder gone meanwhile is told by its parent's watch.
                if (subscription)
                    m_watchIds.append(subscription->id);
                if (--m_pendingWatches == 0)
                    startRead();
            });
    }
}

void ApplicationIndexService::startRead()
{
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) {
            return std::make_shared<const ApplicationIndex>(ApplicationIndex::read());
        },
        [this](std::shared_ptr<const ApplicationIndex> index) { readFinished(std::move(index)); });
}

void ApplicationIndexService::readFinished(std::shared_ptr<const ApplicationIndex> index)
{
    m_isRefreshing = false;
    m_index = std::move(index);
    // The flag and m_index are set before the signal, so a slot may call refresh itself;
    // startRefresh then clears m_isStale, and the check below does not start a second one.
    Q_EMIT indexChanged();
    if (m_isStale)
        startRefresh();
}

void ApplicationIndexService::changed(const WatchTarget &target, const FolderWatch::Change &change)
{
    // A target without a name counts every change in its folder. With the suffix mimeapps.list,
    // gnome-mimeapps.list counts too.
    bool counts = change.isComplete || target.name.isEmpty();
    for (const QByteArray &name : change.names)
        counts = counts || (target.isSuffix ? name.endsWith(target.name) : name == target.name);
    // Starting a running timer begins its wait anew, so a burst of changes leads to one refresh.
    if (counts)
        m_settle.start();
}

} // namespace Vorel
