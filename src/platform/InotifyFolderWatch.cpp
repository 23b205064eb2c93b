#include "platform/InotifyFolderWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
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
// Not IN_MODIFY: it fires for every write of a copy in progress, and a file
// written steadily (a log) would hold back the debounced report, and every
// other change with it, for as long as it grows. The price: setting the
// modification date alone (touch -m) comes as IN_MODIFY and goes unseen until
// the next change; touch and copiers set both dates, which is IN_ATTRIB.
//
// IN_EXCL_UNLINK drops events of files already unlinked but still open, which
// no listing shows.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR
                                    | IN_EXCL_UNLINK;

// Reads per notifier activation before the event loop gets a turn; the notifier
// is level-triggered, so whatever is left fires it again.
constexpr int maxReadsPerActivation = 16;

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
    if (m_fd)
        return {};
    // Opened on first use, and retried on the next one after a failure: the
    // per-user limit on inotify instances may have been freed meanwhile.
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return Unexpected(errorFromErrno(errno, QString(), QStringLiteral("watch")));
    m_fd = std::move(fd);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Read);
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
    const int wd = ::inotify_add_watch(m_fd.get(), path.constData(), watchMask);
    if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC) // the watch limit, not the disk
            return Unexpected(makeError(
                Error::Code::Errno,
                QCoreApplication::translate("Vorel::FolderWatch",
                                            "Changes in “%1” can’t be followed: the system’s "
                                            "limit of watched folders has been reached.")
                    .arg(QFile::decodeName(path)),
                QStringLiteral("fs.inotify.max_user_watches"), QFile::decodeName(path)));
        return Unexpected(errorFromErrno(err, path, QStringLiteral("watch")));
    }
    const WatchId id = m_nextId++;
    m_subscribers.emplace(id, Subscriber{wd, std::move(onEvent)});
    m_subscribersByWd[wd].append(id);
    return id;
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
        ::inotify_rm_watch(m_fd.get(), wd);
    }
}

void InotifyFolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    QSet<int> changed;
    QSet<int> dropped;
    bool overflowed = false;
    for (int round = 0; round < maxReadsPerActivation; ++round) {
        const ssize_t count = ::read(m_fd.get(), buffer, sizeof buffer);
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
            changed.insert(event->wd);
            // IN_IGNORED: the folder was removed or unmounted, or we removed the watch.
            if (event->mask & IN_IGNORED)
                dropped.insert(event->wd);
        }
    }
    if (changed.isEmpty() && !overflowed)
        return;

    std::vector<WatchId> due;
    for (const auto &[id, subscriber] : m_subscribers) {
        if (subscriber.wd >= 0 && (overflowed || changed.contains(subscriber.wd)))
            due.push_back(id);
    }
    // The kernel reuses the numbers of dropped watches: forget them now, so that
    // a later removeWatch can never end a new watch that got the same number.
    for (const int wd : std::as_const(dropped)) {
        const QList<WatchId> ids = m_subscribersByWd.take(wd);
        for (const WatchId id : ids)
            m_subscribers.at(id).wd = -1;
    }
    // A callback may add or remove subscriptions, its own included: look each
    // one up again and call a copy.
    for (const WatchId id : due) {
        const auto it = m_subscribers.find(id);
        if (it == m_subscribers.end())
            continue;
        const auto onEvent = it->second.onEvent;
        if (onEvent)
            onEvent();
    }
}

} // namespace Vorel
