#pragma once

#include "platform/FolderWatch.h"
#include "platform/UniqueFd.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <map>
#include <memory>

class QSocketNotifier;

namespace Vorel {

// FolderWatch on one inotify descriptor, read on the main thread. The kernel
// keeps one watch per inode and hands out the same descriptor for every path
// that reaches it (two panes on one folder, a symbolic link and its target),
// so subscribers are counted per watch descriptor, and the kernel watch ends
// with the last of them.
class InotifyFolderWatch final : public FolderWatch
{
public:
    InotifyFolderWatch();
    ~InotifyFolderWatch() override;

    Result<WatchId> addWatch(const QByteArray &path, std::function<void()> onEvent) override;
    void addWatchInBackground(const QByteArray &path,
                              Handler onEvent,
                              QObject *context,
                              std::function<void(Result<Subscription>)> done,
                              std::function<void()> answered) override;
    void removeWatch(WatchId id) override;

private:
    struct Subscriber
    {
        int wd = -1; // -1 once the kernel has dropped the watch
        Handler onEvent;
    };

    Result<void> open();
    void readEvents();
    WatchId subscribe(int wd, Handler onEvent);
    void releaseKernelWatch(int wd);
    void settleIfIdle();

    // Shared with background adds, which may still be asking the kernel when
    // the last watcher lets go. Declared before the notifier, so the notifier
    // goes first.
    std::shared_ptr<UniqueFd> m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<WatchId, Subscriber> m_subscribers; // ordered: callbacks in subscription order
    QHash<int, QList<WatchId>> m_subscribersByWd;
    WatchId m_nextId = 1;
    // While adds are under way in the background, a kernel watch whose last
    // subscriber left is kept (an add may be about to get the same descriptor),
    // and events for descriptors nobody holds yet are remembered.
    int m_pendingAdds = 0;
    QSet<int> m_lingering;
    QSet<int> m_unclaimed;
};

} // namespace Vorel
