#include "model/NameSearch.h"

#include "model/DirectoryReader.h"
#include "model/TextFolding.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QWaitCondition>
#include <chrono>
#include <memory>
#include <sys/stat.h>

namespace Vorel::NameSearch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WorkerCount = 8;
// Waiting workers look at the cancellation flag and the limit at least this often.
constexpr int WaitMs = 100;
// Matches are handed on in few, large batches: the receiver re-sorts each time.
constexpr auto FlushInterval = std::chrono::milliseconds(150);
// Consumed queue entries are dropped from this index on, so a deep tree does not
// keep every folder path it ever read.
constexpr qsizetype CompactAt = 4096;

QThreadPool &workerPool()
{
    // A lane of its own, never the global pool: the caller blocks while the workers run, and
    // in a pool shared with blocked callers the workers could wait for a thread
    // forever. Two searches may overlap briefly while one is being cancelled.
    return IoExecutor::shared().pool(IoExecutor::Lane::SearchWorkers);
}

bool isSkippedFolder(const QString &name)
{
    return name == u".git" || name == u"node_modules" || name == u".Trash"
           || name.endsWith(u".noindex");
}

struct SharedState
{
    QMutex mutex;
    QWaitCondition condition;
    // Fixed before the workers start.
    DirectoryReader::DeviceSet devices;
    int limit = 0;
    QSet<QByteArray> excluded; // exact paths

    // Guarded by `mutex`.
    QList<QByteArray> queue;
    qsizetype head = 0;
    int busy = 0;
    int matchCount = 0;
    QList<QUrl> batch;
    Clock::time_point lastFlush = Clock::now();

    QSemaphore ended;
};

void nameSearchWorker(SharedState &state,
                      const QString &needle,
                      bool includeHidden,
                      const FolderScanner::Cancellation &cancellation,
                      const BatchCallback &onBatch)
{
    QMutexLocker locker(&state.mutex);
    for (;;) {
        while (state.head == state.queue.size() && state.busy > 0) {
            if (cancellation.isCancelled() || state.matchCount >= state.limit)
                break;
            state.condition.wait(&state.mutex, QDeadlineTimer(WaitMs));
        }
        if (cancellation.isCancelled() || state.matchCount >= state.limit
            || state.head == state.queue.size()) {
            state.condition.wakeAll();
            return;
        }
        const qsizetype index = state.head++;
        const QByteArray folder = state.queue.at(index);
        if (index >= CompactAt) {
            state.queue.remove(0, index + 1);
            state.head = 0;
        }
        ++state.busy;
        locker.unlock();

        QList<QUrl> matches;
        QList<QByteArray> subfolders;
        const QList<DirectoryReader::Entry> entries =
            DirectoryReader::readBulkEntries(folder, state.devices, DirectoryReader::Sizes::Skip);
        for (const DirectoryReader::Entry &entry : entries) {
            if (!includeHidden && entry.nameBytes.startsWith('.'))
                continue;
            const QByteArray path = joinLocalPath(folder, entry.nameBytes);
            if (foldedForMatching(entry.name).contains(needle))
                matches.append(urlFromLocalPath(path));
            if (entry.isDirectory && !isSkippedFolder(entry.name) && !state.excluded.contains(path))
                subfolders.append(path);
        }

        locker.relock();
        state.queue.append(subfolders);
        const int room = std::max(0, state.limit - state.matchCount);
        const qsizetype taken = std::min<qsizetype>(room, matches.size());
        state.batch.append(matches.mid(0, taken));
        state.matchCount += int(taken);
        --state.busy;
        QList<QUrl> flushed;
        const auto now = Clock::now();
        if (!state.batch.isEmpty() && now - state.lastFlush > FlushInterval) {
            state.lastFlush = now;
            flushed = std::exchange(state.batch, {});
        }
        state.condition.wakeAll();
        if (!flushed.isEmpty()) {
            locker.unlock();
            onBatch(flushed);
            locker.relock();
        }
    }
}

} // namespace

QSet<QString> nameSearchExclusions(const QUrl &root)
{
    // The per-user cache: rebuilt data under thousands of hashed names. It is
    // hidden, so this only matters when hidden files are shown.
    const QString cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString rootPath = QDir::cleanPath(displayPath(root));
    if (rootPath == cache || rootPath.startsWith(cache + u'/'))
        return {};
    return {cache};
}

void startNameSearch(const QString &text,
                     const QList<QUrl> &roots,
                     bool includeHidden,
                     int limit,
                     const FolderScanner::Cancellation &cancellation,
                     const BatchCallback &onBatch)
{
    const QString trimmed = trimmedSpacesAndTabs(text);
    if (trimmed.isEmpty() || roots.isEmpty())
        return;
    const QString needle = foldedForMatching(trimmed);
    QList<QByteArray> walked;
    for (const QUrl &root : roots) {
        if (cancellation.isCancelled())
            return;
        const QByteArray rootPath = cleanLocalPath(localPathBytes(root));
        struct stat st;
        if (::lstat(rootPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Shared, not on this stack: a worker that has just released `ended` may
        // still be leaving the semaphore when this function returns.
        auto shared = std::make_shared<SharedState>();
        shared->devices = DirectoryReader::sameVolumeDevices(quint64(st.st_dev));
        shared->limit = limit;
        for (const QString &folder : nameSearchExclusions(root))
            shared->excluded.insert(QFile::encodeName(folder));
        // A root that contains an earlier one (the home folder inside "/") does not
        // walk it a second time.
        for (const QByteArray &earlier : std::as_const(walked)) {
            if (earlier != rootPath)
                shared->excluded.insert(earlier);
        }
        shared->queue.append(rootPath);
        for (int i = 0; i < WorkerCount; ++i) {
            workerPool().start([shared, needle, includeHidden, &cancellation, &onBatch] {
                nameSearchWorker(*shared, needle, includeHidden, cancellation, onBatch);
                shared->ended.release();
            });
        }
        shared->ended.acquire(WorkerCount);
        QList<QUrl> last;
        {
            const QMutexLocker locker(&shared->mutex);
            last = std::exchange(shared->batch, {});
        }
        if (!last.isEmpty())
            onBatch(last);
        walked.append(rootPath);
    }
}

} // namespace Vorel::NameSearch
