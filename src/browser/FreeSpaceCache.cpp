/*
 * Answers at once with the last known free space text of a folder and refreshes it in the
 * background. A call to text() that finds the value 5 seconds old starts a read, unless one is
 * running, and changed() follows only if the text differs.
 */
#include "browser/FreeSpaceCache.h"

#include "model/TextFormatters.h"
#include "platform/IoExecutor.h"

namespace Vorel {

namespace {

constexpr qint64 cacheMilliseconds = 5000;

} // namespace

FreeSpaceCache::FreeSpaceCache(QObject *parent)
    : QObject(parent)
{
}

FreeSpaceCache::~FreeSpaceCache()
{
    for (const Entry &entry : std::as_const(m_entries))
        entry.read.cancel();
}

std::optional<QString> FreeSpaceCache::text(const QUrl &folder)
{
    Entry &entry = m_entries[folder];
    const bool isFresh = entry.age.isValid() && entry.age.elapsed() < cacheMilliseconds;
    if (!isFresh && !entry.read.isActive()) {
        // The metadata lane, so a hung mount ties up none of the listing threads.
        entry.read = IoExecutor::shared().run(
            IoExecutor::Lane::Metadata, this,
            [folder](const IoExecutor::Token &) { return freeSpaceText(folder); },
            [this, folder](std::optional<QString> text) {
                Entry &done = m_entries[folder];
                done.read = {};
                // The age counts from the end of the read, so a slow one does not arrive already
                // stale.
                done.age.start();
                if (text == done.text)
                    return;
                done.text = std::move(text);
                Q_EMIT changed(folder);
            });
    }
    return entry.text;
}

void FreeSpaceCache::invalidate()
{
    for (Entry &entry : m_entries) {
        // The old text stays and is returned until a new read replaces it.
        entry.age.invalidate();
        entry.read.cancel();
        entry.read = {};
    }
}

} // namespace Vorel
