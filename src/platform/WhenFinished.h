#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace Vorel {

// The one place a future's result is waited for on the main thread. Runs `done` with
// the future's result on the owner's thread once the future has finished, always from
// the event loop. Never after the owner is gone: the watcher goes with it, so a window
// closed mid-work gets no late call. A cancelled future, or one that finished with no
// result, calls `otherwise` instead.
template <typename T, typename Done, typename Otherwise>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done, Otherwise otherwise)
{
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, done = std::move(done), otherwise = std::move(otherwise)]() mutable {
                         watcher->deleteLater();
                         if (watcher->isCanceled() || watcher->future().resultCount() == 0)
                             otherwise();
                         else
                             done(watcher->result());
                     });
    watcher->setFuture(future);
}

// The same, with nothing to do for a cancelled future or one with no result.
template <typename T, typename Done>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done)
{
    whenFinished(owner, future, std::move(done), [] {});
}

} // namespace Vorel
