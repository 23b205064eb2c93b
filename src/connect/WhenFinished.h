#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace Vorel {

// Runs `done` with the future's result on the owner's thread once the future has
// finished, always from the event loop. Never after the owner is gone: the watcher
// goes with it, so a window closed mid-connection gets no late call. A cancelled
// future calls nothing.
template <typename T, typename Done>
void whenFinished(QObject *owner, const QFuture<T> &future, Done done)
{
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
                             done(watcher->result());
                     });
    watcher->setFuture(future);
}

} // namespace Vorel
