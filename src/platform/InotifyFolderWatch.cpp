#include "platform/InotifyFolderWatch.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

// What changes a folder listing: entries coming and going (IN_CREATE, IN_DELETE,
// IN_MOVED_FROM, IN_MOVED_TO); mode, owner, link count, times set by touch and
// the tags xattr (IN_ATTRIB); size and modification date once a writer closes
// (IN_CLOSE_WRITE); and the folder itself going away (IN_DELETE_SELF,
// IN_MOVE_SELF). IN_IGNORED, IN_UNMOUNT and IN_Q_OVERFLOW come unasked.
//
// IN_MODIFY only for folders: the kernel reports a modification date set alone
// (utimensat with the access time left as it is, as copiers and sync tools date
// a folder) as a write, and for a folder, which no one writes, that is all it
// can mean. A file's IN_MODIFY fires for every write of a copy in progress, and
// a file written steadily (a log) would hold back the debounced report, and
// every other change with it, for as long as it grows: those are dropped as they
// are read. The price: setting a file's modification date alone (touch -m) goes
// unseen until the next change; touch and copiers set both dates, which is
// IN_ATTRIB.
//
// IN_EXCL_UNLINK drops events of files already unlinked but still open, which
// no listing shows.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                    | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF
                                    | IN_ONLYDIR | IN_EXCL_UNLINK;

// After a read that held nothing but the writes of files, the descriptor rests
// this long, so that a steady writer wakes the main thread a few times a second
// rather than once per write; the kernel folds repeats meanwhile. Well within the
// debounce of every subscriber.
constexpr std::chrono::milliseconds writesOnlyRest{50};

// Reads per notifier activation before the event loop gets a turn; the notifier
// is level-triggered, so whatever is left fires it again.
constexpr int maxReadsPerActivation = 16;

Error watchError(int err, const QByteArray &path)
{
    const QString shown = displayName(path);
    if (err == ENOSPC) // the watch limit, not the disk
        return makeError(Error::Code::Errno,
                         QCoreApplication::translate("Vorel::FolderWatch",
                                                     "Changes in “%1” can’t be followed: the "
                                                     "system’s limit of watched folders has been "
                                                     "reached.")
                             .arg(shown),
                         QStringLiteral("fs.inotify.max_user_watches"), shown);
    return errorFromErrno(err, path, QStringLiteral("watch"));
}

using TimePoint = std::chrono::steady_clock::time_point;

bool isMainThread()
{
    return QCoreApplication::instance()
           && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

InotifyFolderWatch::InotifyFolderWatch() = default;

InotifyFolderWatch::~InotifyFolderWatch() = default;

Result<void> InotifyFolderWatch::open()
{
    if (m_fd && *m_fd)
        return {};
    // Opened on first use, and retried on the next one after a failure: the
    // per-user limit on inotify instances may have been freed meanwhile.
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return Unexpected(errorFromErrno(errno, QString(), QStringLiteral("watch")));
    m_fd = std::make_shared<UniqueFd>(std::move(fd));
    m_notifier = std::make_unique<QSocketNotifier>(m_fd->get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readEvents(); });
    return {};
}

Result<FolderWatch::WatchId> InotifyFolderWatch::addWatch(const QByteArray &path,
                                                          std::function<void()> onEvent)
{
    Q_ASSERT(isMainThread());
    if (auto opened = open(); !opened)
        return Unexpected(opened.error());
    const int wd = ::inotify_add_watch(m_fd->get(), path.constData(), watchMask);
    if (wd < 0)
        return Unexpected(watchError(errno, path));
    return subscribe(wd, [onEvent = std::move(onEvent)](const Change &) {
        if (onEvent)
            onEvent();
    });
}

void InotifyFolderWatch::addWatchInBackground(const QByteArray &path,
                                              Handler onEvent,
                                              QObject *context,
                                              std::function<void(Result<Subscription>)> done,
                                              std::function<void()> answered)
{
    Q_ASSERT(isMainThread());
    const QPointer<QObject> receiver(context);
    if (auto opened = open(); !opened) {
        if (answered)
            answered();
        QMetaObject::invokeMethod(
            context, [done, error = opened.error()] { done(Unexpected(error)); },
            Qt::QueuedConnection);
        return;
    }
    ++m_pendingAdds;
    // The notifier is the context: it lives as long as this object, so the
    // answer always comes back and the count of adds under way stays right,
    // also when the asking watcher is gone by then.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, m_notifier.get(),
        [fd = m_fd, path, answered = std::move(answered)](
            const IoExecutor::Token &) -> Result<std::pair<int, TimePoint>> {
            const int wd = ::inotify_add_watch(fd->get(), path.constData(), watchMask);
            const int err = errno;
            const TimePoint heldSince = std::chrono::steady_clock::now();
            if (answered)
                answered();
            if (wd < 0)
                return Unexpected(watchError(err, path));
            return std::pair(wd, heldSince);
        },
        [this, receiver, onEvent = std::move(onEvent),
         done = std::move(done)](Result<std::pair<int, TimePoint>> added) {
            Result<int> wd = Unexpected(Error{});
            if (added)
                wd = added->first;
            else
                wd = Unexpected(added.error());
            --m_pendingAdds;
            if (!wd) {
                settleIfIdle();
                if (receiver)
                    done(Unexpected(wd.error()));
                return;
            }
            if (!receiver) {
                if (!m_subscribersByWd.contains(*wd))
                    releaseKernelWatch(*wd);
                settleIfIdle();
                return;
            }
            const bool missed = m_unclaimed.contains(*wd);
            const WatchId id = subscribe(*wd, std::move(onEvent));
            settleIfIdle();
            done(Subscription{id, added->second});
            if (!missed)
                return;
            // Events came before anyone held the descriptor: their names are
            // gone, so the subscriber looks at everything once.
            QMetaObject::invokeMethod(
                m_notifier.get(),
                [this, id] {
                    const auto it = m_subscribers.find(id);
                    if (it != m_subscribers.end() && it->second.onEvent)
                        Handler(it->second.onEvent)(Change{{}, true});
                },
                Qt::QueuedConnection);
        });
}

FolderWatch::WatchId InotifyFolderWatch::subscribe(int wd, Handler onEvent)
{
    const WatchId id = m_nextId++;
    m_subscribers.emplace(id, Subscriber{wd, std::move(onEvent)});
    m_subscribersByWd[wd].append(id);
    m_lingering.remove(wd);
    return id;
}

void InotifyFolderWatch::releaseKernelWatch(int wd)
{
    // An add under way may be handed this very descriptor: keep it until they are done.
    if (m_pendingAdds > 0)
        m_lingering.insert(wd);
    else
        ::inotify_rm_watch(m_fd->get(), wd);
}

void InotifyFolderWatch::settleIfIdle()
{
    if (m_pendingAdds > 0)
        return;
    for (const int wd : std::as_const(m_lingering)) {
        if (!m_subscribersByWd.contains(wd))
            ::inotify_rm_watch(m_fd->get(), wd);
    }
    m_lingering.clear();
    m_unclaimed.clear();
}

void InotifyFolderWatch::removeWatch(WatchId id)
{
    Q_ASSERT(isMainThread());
    const auto it = m_subscribers.find(id);
    if (it == m_subscribers.end())
        return;
    const int wd = it->second.wd;
    m_subscribers.erase(it);
    if (wd < 0)
        return; // the kernel dropped the watch already, and may hand its number out again
    auto ids = m_subscribersByWd.find(wd);
    Q_ASSERT(ids != m_subscribersByWd.end());
    ids->removeOne(id);
    if (ids->isEmpty()) {
        m_subscribersByWd.erase(ids);
        releaseKernelWatch(wd);
    }
}

void InotifyFolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    QHash<int, Change> changed;
    QSet<int> dropped;
    bool overflowed = false;
    int fileWrites = 0;
    for (int round = 0; round < maxReadsPerActivation; ++round) {
        const ssize_t count = ::read(m_fd->get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // EAGAIN: drained
        for (ssize_t offset = 0; offset < count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, for any folder: everyone must look again.
                overflowed = true;
                continue;
            }
            if ((event->mask & IN_MODIFY) && !(event->mask & IN_ISDIR)) {
                ++fileWrites; // a file's content, seen once its writer closes
                continue;
            }
            Change &change = changed[event->wd];
            // The folder itself changed, went or was unmounted: no one entry to name.
            if (event->len == 0
                || (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)))
                change.isComplete = true;
            else
                change.names.append(QByteArray(event->name)); // NUL-padded by the kernel
            // IN_IGNORED: the folder was removed or unmounted, or we removed the watch.
            if (event->mask & IN_IGNORED)
                dropped.insert(event->wd);
        }
    }
    if (changed.isEmpty() && !overflowed) {
        if (fileWrites > 0) {
            m_notifier->setEnabled(false);
            // Level-triggered: whatever came meanwhile fires it again at once.
            QTimer::singleShot(writesOnlyRest, m_notifier.get(),
                               [notifier = m_notifier.get()] { notifier->setEnabled(true); });
        }
        return;
    }

    if (m_pendingAdds > 0) {
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            if (!m_subscribersByWd.contains(it.key()))
                m_unclaimed.insert(it.key());
        }
    }
    std::vector<std::pair<WatchId, Change>> due;
    for (const auto &[id, subscriber] : m_subscribers) {
        if (subscriber.wd < 0)
            continue;
        if (overflowed)
            due.emplace_back(id, Change{{}, true});
        else if (const auto found = changed.constFind(subscriber.wd); found != changed.cend())
            due.emplace_back(id, *found);
    }
    // The kernel reuses the numbers of dropped watches: forget them now, so that
    // a later removeWatch can never end a new watch that got the same number.
    for (const int wd : std::as_const(dropped)) {
        const QList<WatchId> ids = m_subscribersByWd.take(wd);
        for (const WatchId id : ids)
            m_subscribers.at(id).wd = -1;
        m_lingering.remove(wd);
    }
    // A callback may add or remove subscriptions, its own included: look each
    // one up again and call a copy.
    for (const auto &[id, change] : due) {
        const auto it = m_subscribers.find(id);
        if (it == m_subscribers.end())
            continue;
        const Handler onEvent = it->second.onEvent;
        if (onEvent)
            onEvent(change);
    }
}

} // namespace Vorel
