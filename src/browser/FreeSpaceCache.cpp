#include "browser/FreeSpaceCache.h"

#include "model/TextFormatters.h"
#include "platform/IoExecutor.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

namespace Vorel {

namespace {

constexpr qint64 cacheMilliseconds = 5000;

// The metadata lane, so a hung mount ties up none of the listing threads.
QThreadPool &freeSpacePool() { return IoExecutor::shared().pool(IoExecutor::Lane::Metadata); }

} // namespace

FreeSpaceCache::FreeSpaceCache(QObject *parent)
    : QObject(parent)
{
}

std::optional<QString> FreeSpaceCache::text(const QUrl &folder)
{
    Entry &entry = m_entries[folder];
    const bool isFresh = entry.age.isValid() && entry.age.elapsed() < cacheMilliseconds;
    if (!isFresh && !entry.isRunning) {
        entry.isRunning = true;
        auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder] {
            watcher->deleteLater();
            Entry &done = m_entries[folder];
            done.isRunning = false;
            const std::optional<QString> text = watcher->result();
            if (done.isStale) {
                // Read before the change: kept without an age, and the owner asked
                // again, which starts the read that counts.
                done.isStale = false;
                done.text = text;
                Q_EMIT changed(folder);
                return;
            }
            done.age.start();
            if (text == done.text)
                return;
            done.text = text;
            Q_EMIT changed(folder);
        });
        watcher->setFuture(QtConcurrent::run(&freeSpacePool(), freeSpaceText, folder));
    }
    return entry.text;
}

void FreeSpaceCache::invalidate()
{
    for (Entry &entry : m_entries) {
        entry.age.invalidate();
        entry.isStale = entry.isRunning;
    }
}

} // namespace Vorel
