#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace Vorel {

namespace Detail {

// A watcher that cancels what it watches when it goes unfinished with its owner.
template <typename T> class CancellingWatcher final : public QFutureWatcher<T>
{
public:
    using QFutureWatcher<T>::QFutureWatcher;
    ~CancellingWatcher() override { this->future().cancel(); }
};

template <typename T, typename Done, typename Otherwise>
void watch(QFutureWatcher<T> *watcher,
           QObject *owner,
           const QFuture<T> &future,
           Done done,
           Otherwise otherwise)
{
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

} // namespace Detail

// The one place a future's result is waited for on the main thread. Runs `done` with
// the future's result on the owner's thread once the future has finished, always from
// the event loop. Never after the owner is gone: the watcher goes with it, so a window
// closed mid-work gets no late call. A cancelled future, or one that finished with no
// result, calls `otherwise` instead.
template <typename T, typename Done, typename Otherwise>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done, Otherwise otherwise)
{
    Detail::watch(new QFutureWatcher<T>(owner), owner, future, std::move(done),
                  std::move(otherwise));
}

// The same, with nothing to do for a cancelled future or one with no result.
template <typename T, typename Done>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done)
{
    whenFinished(owner, future, std::move(done), [] {});
}

// The same for a request that nobody but the owner waits for (a future made for it
// alone): when the owner goes first, the future is cancelled, so that its work stops
// instead of running on for a window that is closed.
template <typename T, typename Done, typename Otherwise>
void whenFinishedForOwner(QObject *owner, const QFuture<T> &future, Done done, Otherwise otherwise)
{
    Detail::watch(new Detail::CancellingWatcher<T>(owner), owner, future, std::move(done),
                  std::move(otherwise));
}

} // namespace Vorel
