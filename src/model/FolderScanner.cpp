#include "model/FolderScanner.h"

#include "model/DirectoryReader.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QWaitCondition>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace Vorel::FolderScanner {

namespace {

using DirectoryReader::Folder;
using Clock = std::chrono::steady_clock;

constexpr int WorkerCount = 8;
constexpr auto ReportInterval = std::chrono::milliseconds(200);
// Waiting workers look at the cancellation flag at least this often, even when
// nothing wakes them.
constexpr int WaitMs = 100;

// A folder still to read: its name in its parent, whose descriptor stays open
// until every subfolder of it has been opened. Walking by descriptor rather
// than by path keeps trees deeper than PATH_MAX in reach.
struct WorkItem
{
    std::shared_ptr<const Folder> parent;
    std::string name;
    int child = 0;        // index of the sub-folder of the scanned folder this subtree is in
    bool isChild = false; // the sub-folder itself, directly inside the scanned folder
};

// A sub-folder directly inside the scanned folder, while its subtree is read.
struct Subfolder
{
    QByteArray name; // as the listing shows it, in UTF-8
    Size subtotal;
    qint64 pending = 1; // folders of its subtree still to read
    // It could not be opened: its size is unknown, which is not a size of zero.
    bool unreadable = false;
};

// One folder read outside the lock.
struct FolderRead
{
    Size sums;
    qint64 entries = 0;
    std::shared_ptr<const Folder> folder;
    std::vector<std::string> subfolders;
    bool unreadable = false;
};

struct SharedState
{
    QMutex mutex;
    QWaitCondition condition;
    // Fixed before the workers start; read without the lock.
    DirectoryReader::DeviceSet devices;
    HardLinks hardLinks = HardLinks::CountEach;

    // Guarded by `mutex`.
    Size total;
    qint64 itemCount = 0;
    std::vector<WorkItem> work; // a stack: the tree is read roughly depth first
    int busy = 0;
    // The sizes of the scanned folder's entries known so far: a file's as it is read,
    // a sub-folder's once its subtree is. The one map a result hands out, shared with
    // the snapshots: a folder of a million files holds no second table of its entries
    // while it is read, and a snapshot costs no million insertions.
    EntrySizes children;
    QHash<QString, qint64> subfolderSizes; // the sub-folders' entries of `children`
    std::vector<Subfolder> subfolders;
    std::optional<Clock::time_point> lastReport;

    // Inodes of multiply-linked files already counted; only files with more
    // than one link ever take this lock.
    QMutex linksMutex;
    std::unordered_set<quint64> seenLinks;

    // Released by each posted worker as it ends.
    QSemaphore ended;
    // Workers started so far, the calling thread the first of them, guarded by `mutex`:
    // others are posted as the folders waiting to be read outnumber the idle workers, up
    // to WorkerCount in all, so a small tree keeps its scan to a thread or two instead
    // of waking eight.
    int started = 0;
    // Set before the first worker starts, for the workers to post more: the caller's
    // objects, alive until every worker has ended.
    std::weak_ptr<SharedState> self;
    const Cancellation *cancellation = nullptr;
    const Progress *progress = nullptr;

    bool countsFirstLink(quint64 inode)
    {
        const QMutexLocker locker(&linksMutex);
        return seenLinks.insert(inode).second;
    }

    Result snapshotLocked() const
    {
        Result r;
        r.total = total.onDisk;
        r.logicalTotal = total.logical;
        r.itemCount = itemCount;
        r.children = children;
        r.subfolders = subfolderSizes;
        return r;
    }
};

// Sums the folder's own size and every entry that is not a folder.
// `visitEntry` sees each entry with the bytes it added.
template <typename Visit>
Vorel::Result<void>
readFolderSizes(SharedState &state, const Folder &folder, FolderRead &read, Visit visitEntry)
{
    read.sums.onDisk += folder.allocatedSize();
    read.sums.logical += folder.logicalSize();
    return folder.read(DirectoryReader::Sizes::Read, [&](const DirectoryReader::RawEntry &entry) {
        ++read.entries;
        Size added;
        if (!entry.isDirectory
            && (entry.linkCount <= 1 || state.hardLinks == HardLinks::CountEach
                || state.countsFirstLink(entry.inode))) {
            added.onDisk = entry.allocatedSize;
            added.logical = entry.logicalSize;
        }
        read.sums.onDisk += added.onDisk;
        read.sums.logical += added.logical;
        visitEntry(entry, added);
    });
}

FolderRead readSubfolder(SharedState &state, const WorkItem &item)
{
    FolderRead read;
    auto folder = Folder::openAt(*item.parent, item.name.c_str(), state.devices);
    if (!folder) {
        // Another device adds nothing to this tree; a folder that could not be
        // opened has a size nobody knows. The parent counted either as an item.
        read.unreadable = folder.error().errnoValue != EXDEV;
        return read;
    }
    auto shared = std::make_shared<const Folder>(std::move(*folder));
    (void)readFolderSizes(state, *shared, read,
                          [&](const DirectoryReader::RawEntry &entry, const Size &) {
                              if (entry.isDirectory)
                                  read.subfolders.emplace_back(entry.name);
                          });
    if (!read.subfolders.empty())
        read.folder = std::move(shared);
    return read;
}

void scanWorker(SharedState &state);

// Posts the workers the waiting folders need beyond the idle ones, up to WorkerCount in
// all. The caller holds `state.mutex`.
void startWorkersLocked(SharedState &state)
{
    const auto idle = qsizetype(state.started - state.busy);
    const auto wanted =
        std::min<qsizetype>(qsizetype(state.work.size()) - idle, WorkerCount - state.started);
    for (qsizetype i = 0; i < wanted; ++i) {
        ++state.started;
        // The workers' lane is never the caller's, which blocks while they run.
        IoExecutor::shared().post(IoExecutor::Lane::ScanWorkers, [shared = state.self.lock()] {
            scanWorker(*shared);
            shared->ended.release();
        });
    }
}

void scanWorker(SharedState &state)
{
    const Cancellation &cancellation = *state.cancellation;
    const Progress &progress = *state.progress;
    QMutexLocker locker(&state.mutex);
    for (;;) {
        while (state.work.empty() && state.busy > 0) {
            if (cancellation.isCancelled())
                break;
            state.condition.wait(&state.mutex, QDeadlineTimer(WaitMs));
        }
        if (cancellation.isCancelled() || state.work.empty()) {
            // Cancelled, or no work and nobody busy: the tree is done.
            state.condition.wakeAll();
            return;
        }
        WorkItem item = std::move(state.work.back());
        state.work.pop_back();
        ++state.busy;
        locker.unlock();

        FolderRead read = readSubfolder(state, item);
        item.parent.reset(); // may close the parent's descriptor; done outside the lock

        locker.relock();
        state.total.onDisk += read.sums.onDisk;
        state.total.logical += read.sums.logical;
        state.itemCount += read.entries;
        Subfolder &child = state.subfolders[size_t(item.child)];
        if (item.isChild && read.unreadable)
            child.unreadable = true;
        child.subtotal.onDisk += read.sums.onDisk;
        child.subtotal.logical += read.sums.logical;
        for (std::string &name : read.subfolders)
            state.work.push_back(WorkItem{read.folder, std::move(name), item.child});
        child.pending += qint64(read.subfolders.size()) - 1;
        if (child.pending == 0 && !child.unreadable) {
            state.children.insertUtf8(
                std::string_view(child.name.constData(), size_t(child.name.size())),
                child.subtotal.onDisk);
            state.subfolderSizes.insert(QString::fromUtf8(child.name), child.subtotal.onDisk);
        }
        --state.busy;
        startWorkersLocked(state);

        std::optional<Result> snapshot;
        if (progress) {
            const auto now = Clock::now();
            if (!state.lastReport || now - *state.lastReport > ReportInterval) {
                state.lastReport = now;
                snapshot = state.snapshotLocked();
            }
        }
        state.condition.wakeAll();
        if (snapshot) {
            locker.unlock();
            progress(*snapshot);
            locker.relock();
        }
    }
}

Error cancelledError(const QString &path)
{
    return makeError(
        Error::Code::UserCancelled,
        QCoreApplication::translate("Vorel::FolderScanner", "The size calculation was cancelled."),
        QString(), path);
}

} // namespace

Vorel::Result<Result> scanFolderSize(const QByteArray &path,
                                     const Cancellation &cancellation,
                                     const Progress &progress,
                                     HardLinks hardLinks)
{
    if (cancellation.isCancelled())
        return Unexpected(cancelledError(QFile::decodeName(path)));
    const QByteArray &encoded = path;
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("read")));
    if (!S_ISDIR(st.st_mode))
        return Result{}; // a link or a file: nothing inside to walk

    auto root = Folder::open(encoded, {});
    if (!root)
        return Unexpected(root.error());
    auto rootFolder = std::make_shared<const Folder>(std::move(*root));

    // Shared, not on this stack: a worker that has just released `ended` may still
    // be leaving the semaphore when this function returns.
    auto shared = std::make_shared<SharedState>();
    SharedState &state = *shared;
    state.devices = DirectoryReader::sameVolumeDevices(rootFolder->device());
    state.hardLinks = hardLinks;
    FolderRead read;
    auto listed = readFolderSizes(
        state, *rootFolder, read, [&](const DirectoryReader::RawEntry &entry, const Size &added) {
            // The name as the listing shows it: a name that is not valid UTF-8 shows
            // with escapes, and its folder never got its size otherwise. Most names
            // are their own UTF-8, and go into the table as they are.
            const QByteArray bytes =
                QByteArray::fromRawData(entry.name.data(), qsizetype(entry.name.size()));
            QByteArray escaped;
            if (!isPrintableAscii(entry.name) && hasShownEscapes(bytes))
                escaped = displayName(bytes).toUtf8();
            const std::string_view name =
                escaped.isNull() ? entry.name
                                 : std::string_view(escaped.constData(), size_t(escaped.size()));
            if (entry.isDirectory) {
                const int child = int(state.subfolders.size());
                state.subfolders.push_back(
                    Subfolder{QByteArray(name.data(), qsizetype(name.size())), {}});
                state.work.push_back(WorkItem{rootFolder, std::string(entry.name), child, true});
            } else {
                state.children.insertUtf8(name, added.onDisk);
            }
        });
    if (!listed) {
        Error e = listed.error();
        e.path = QFile::decodeName(path);
        return Unexpected(e);
    }
    rootFolder.reset(); // the work items keep it open while they need it
    state.total = read.sums;
    state.itemCount = read.entries;

    if (!state.work.empty()) {
        state.self = shared;
        state.cancellation = &cancellation;
        state.progress = &progress;
        {
            const QMutexLocker locker(&state.mutex);
            // This thread would only wait for the workers: it is one of them, and a
            // small tree needs no other thread.
            ++state.started;
            startWorkersLocked(state);
        }
        scanWorker(state);
        // Only a running worker starts another, before it ends: once as many have ended
        // as were started, none runs and none can start.
        for (int endedCount = 1;; ++endedCount) {
            {
                const QMutexLocker locker(&state.mutex);
                if (endedCount == state.started)
                    break;
            }
            state.ended.acquire();
        }
    }

    if (cancellation.isCancelled())
        return Unexpected(cancelledError(QFile::decodeName(path)));
    const QMutexLocker locker(&state.mutex);
    return state.snapshotLocked();
}

} // namespace Vorel::FolderScanner
