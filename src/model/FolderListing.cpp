#include "model/FolderListing.h"

#include "model/HugePageAllocator.h"
#include "model/Parallel.h"
#include "model/PlainNameKey.h"
#include "model/SortOrder.h"
#include "model/TextFolding.h"
#include "platform/DirectoryStream.h"
#include "platform/FreedMemory.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <vector>

namespace Vorel {

namespace {

constexpr qsizetype ParallelSlice = 2048;

QByteArray folderPathOf(const QUrl &folder)
{
    QByteArray path = localPathBytes(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Names a worker takes at a time. Small enough that a worker the scheduler
// holds back leaves little for the others to wait on; large enough that taking
// the next batch costs nothing beside its statx calls.
constexpr qsizetype ReadBatch = 1024;

// Records are built in slabs of their own, mapped and unmapped here: a slab goes
// back to the system as soon as its records have moved into the listing, so the
// listing never holds its records twice over. Freed to the allocator instead, the
// slabs' pages would stay in the process beside the listing.
class RecordSlabs final
{
public:
    static constexpr size_t SlabBytes = 2 * 1024 * 1024;
    static constexpr qsizetype BatchesPerSlab =
        qsizetype(SlabBytes / (sizeof(FileItem) * size_t(ReadBatch)));
    static_assert(BatchesPerSlab >= 1);

    RecordSlabs() = default;
    RecordSlabs(const RecordSlabs &) = delete;
    RecordSlabs &operator=(const RecordSlabs &) = delete;
    ~RecordSlabs()
    {
        for (void *slab : m_slabs) {
            if (slab)
                ::munmap(slab, SlabBytes);
        }
    }

    // Room for the `count` records of batch `batch`, or null when no memory is left.
    // Batches are asked for in order, by one thread.
    FileItem *recordsFor(qsizetype batch, qsizetype count)
    {
        if (batch == 0 && count < ReadBatch) {
            // A small folder's one batch: a whole slab would be a system call and a
            // large page cleared for a few records.
            m_small.reset(static_cast<FileItem *>(
                ::operator new(size_t(count) * sizeof(FileItem), std::nothrow)));
            return m_small.get();
        }
        const auto slab = size_t(batch / BatchesPerSlab);
        if (slab == m_slabs.size()) {
            void *start = ::mmap(nullptr, SlabBytes, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (start == MAP_FAILED)
                return nullptr;
            ::madvise(start, SlabBytes, MADV_HUGEPAGE);
            m_slabs.push_back(start);
        }
        return static_cast<FileItem *>(m_slabs[slab]) + (batch % BatchesPerSlab) * ReadBatch;
    }

    // Gives back the slab of `batch` once it is emptied, as the last of the slab's
    // batches or the last of all `batches`.
    void releaseAfter(qsizetype batch, qsizetype batches)
    {
        if (m_small) {
            m_small.reset();
            return;
        }
        const auto slab = size_t(batch / BatchesPerSlab);
        if ((batch + 1) % BatchesPerSlab == 0 || batch + 1 == batches) {
            ::munmap(m_slabs[slab], SlabBytes);
            m_slabs[slab] = nullptr;
        }
    }

private:
    struct Free
    {
        void operator()(FileItem *records) const { ::operator delete(records); }
    };
    std::vector<void *> m_slabs;
    std::unique_ptr<FileItem, Free> m_small;
};

// Up to `ReadBatch` names as getdents64 gave them, in one buffer, and the room
// their records are built in.
struct NameBatch
{
    std::vector<char> bytes;
    std::vector<quint32> starts;
    FileItem *records = nullptr;

    qsizetype size() const { return qsizetype(starts.size()); }
    std::string_view at(qsizetype i) const
    {
        const size_t start = starts[size_t(i)];
        const size_t end = size_t(i) + 1 < starts.size() ? starts[size_t(i) + 1] : bytes.size();
        return std::string_view(bytes.data() + start, end - start);
    }
};

// A listing whose records are read while the folder's names still come in: the
// thread that reads the names hands them out in batches, and workers build the
// records as batches come. One thread reading a large folder's names took a
// quarter of the listing while every worker waited for the last name.
//
// Shared with the helpers: one that starts after the listing has returned finds it
// closed and touches nothing else.
struct ReadPipeline
{
    QMutex lock;
    QWaitCondition batchCame; // or the names came to an end
    QWaitCondition workerLeft;
    std::deque<NameBatch> batches; // in listing order; a batch stays where it is
    size_t taken = 0;
    bool namesDone = false;
    bool closed = false;
    int working = 0;
    // What the workers read with, the caller's own, valid until the pipeline closes.
    int fd = -1;
    const QByteArray *folderPath = nullptr;
    const QSet<QByteArray> *dotHidden = nullptr;
    // The request the listing answers; none for a caller that cannot cancel.
    const IoExecutor::Token *token = nullptr;

    bool isCancelled() const { return token && token->isCancelled(); }

    // Builds the records of batches as they come, until the names are done and
    // every batch is taken. Each worker resolves names through a descriptor of its
    // own: threads that share one open file bounce its reference count between
    // their caches on every statx.
    void work()
    {
        {
            const QMutexLocker locker(&lock);
            if (closed)
                return;
            ++working;
        }
        {
            const UniqueFd own(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            FileItemReader reader(own ? own.get() : fd, *folderPath, *dotHidden);
            while (NameBatch *batch = nextBatch()) {
                // A listing no longer wanted reads nothing more: the batches left get
                // empty records, which the joining leaves out as it frees them.
                const bool skipped = isCancelled();
                for (qsizetype i = 0; i < batch->size(); ++i) {
                    if (skipped) {
                        new (batch->records + i) FileItem();
                        continue;
                    }
                    Result<FileItem> item = reader.read(batch->at(i));
                    // An entry that vanished since the names were read keeps an
                    // empty record, left out when the listing is put together.
                    new (batch->records + i) FileItem(item ? std::move(*item) : FileItem());
                }
            }
        }
        const QMutexLocker locker(&lock);
        if (--working == 0)
            workerLeft.wakeAll();
    }

    NameBatch *nextBatch()
    {
        const QMutexLocker locker(&lock);
        while (taken == batches.size() && !namesDone)
            batchCame.wait(&lock);
        return taken < batches.size() ? &batches[taken++] : nullptr;
    }

    void add(NameBatch batch)
    {
        const QMutexLocker locker(&lock);
        batches.push_back(std::move(batch));
        batchCame.wakeOne();
    }

    void endNames()
    {
        const QMutexLocker locker(&lock);
        namesDone = true;
        batchCame.wakeAll();
    }

    // Waits for the workers still busy and keeps any later one out.
    void close()
    {
        const QMutexLocker locker(&lock);
        closed = true;
        while (working > 0)
            workerLeft.wait(&lock);
    }
};

// A folder's entries read into their final list, the records of entries that
// vanished meanwhile left out.
struct ReadEntries
{
    QList<FileItem> items; // in listing order, entries that vanished meanwhile left out
    // For a sorted listing, each record's name collation key, made once every
    // record is built (see `makeNameKeys`).
    std::vector<std::optional<QCollatorSortKey>> nameKeys;
};

// Moves the built records, batch after batch, into one list, giving each slab
// back as soon as it is emptied.
QList<FileItem> joinBatches(std::deque<NameBatch> &batches, RecordSlabs &slabs, qsizetype count)
{
    // A 100,000-item listing is some 20 MB of records; faulting that in as 2 MB
    // pages instead of 4 KB ones saves thousands of page faults per listing.
    QList<FileItem> items;
    items.reserve(count);
    adviseHugePages(items.data(), size_t(count) * sizeof(FileItem));
    qsizetype index = 0;
    const auto total = qsizetype(batches.size());
    for (NameBatch &batch : batches) {
        FileItem *records = batch.records;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (records[i].hasUrl())
                items.append(std::move(records[i]));
            records[i].~FileItem();
        }
        batch = {};
        slabs.releaseAfter(index++, total);
    }
    // A helper that starts late keeps the pipeline alive, not its batches.
    batches = {};
    return items;
}

// The name keys of the records, made in a pass of their own once every record is
// built. Made along with the records, each short-lived key landed between two
// names that stay: once the keys were freed, hardly a page was free as a whole,
// and a million-item listing kept its keys' weight long after the sort.
std::vector<std::optional<QCollatorSortKey>> makeNameKeys(const QList<FileItem> &items)
{
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(items.size()));
    const FileItem *records = items.constData();
    parallelFor(items.size(), ParallelSlice, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)].emplace(nameSortKey(records[i].displayName()));
    });
    return keys;
}

} // namespace

namespace {

Error cancelledListing(const QString &shownPath)
{
    return makeError(Error::Code::UserCancelled,
                     QStringLiteral("The listing of “%1” was cancelled.").arg(shownPath), QString(),
                     shownPath);
}

// Reads `folder`'s records, with name keys when `withNameKeys`. Stops between batches
// of names once `token` is cancelled, and then fails.
Result<ReadEntries> readEntries(const QUrl &folder,
                                bool showHidden,
                                bool withNameKeys,
                                const IoExecutor::Token *token)
{
    if (!folder.isLocalFile())
        return Unexpected(
            makeError(Error::Code::InvalidArgument,
                      QStringLiteral("“%1” is not a local folder.").arg(folder.toString()),
                      QString(), folder.toString()));
    const QByteArray folderPath = folderPathOf(folder);
    const QString shownPath = QFile::decodeName(folderPath);
    auto stream = DirectoryStream::open(folderPath);
    if (!stream) {
        Error e = stream.error();
        e.path = shownPath;
        if (e.code == Error::Code::NoSuchFile)
            e.message = QStringLiteral("The folder “%1” doesn’t exist.").arg(shownPath);
        else if (e.code == Error::Code::PermissionDenied)
            e.message = QStringLiteral("The folder “%1” couldn’t be opened because you don’t "
                                       "have permission to see its contents.")
                            .arg(shownPath);
        return Unexpected(e);
    }

    const QSet<QByteArray> dotHidden = readDotHiddenNames(folderPath);
    auto pipeline = std::make_shared<ReadPipeline>();
    pipeline->fd = stream->fd();
    pipeline->folderPath = &folderPath;
    pipeline->dotHidden = &dotHidden;
    pipeline->token = token;
    RecordSlabs slabs;
    // Above a few thousand entries the statx calls and record building are
    // shared out, a helper for every two batches up to one a processor; that is
    // what lets a 100,000-item folder list faster than a single-threaded stat loop.
    // layers: own thread — reads the lane's size to bound the helpers
    const int laneSize = IoExecutor::shared().pool(IoExecutor::Lane::Compute).maxThreadCount();
    const qsizetype maxHelpers = std::min(7, laneSize);
    qsizetype helpers = 0;
    qsizetype batches = 0;
    qsizetype count = 0;
    bool outOfMemory = false;
    bool cancelled = false;
    NameBatch batch;
    // Hands the batch filled so far to the workers.
    const auto handOn = [&]() -> bool {
        if (batch.starts.empty())
            return true;
        batch.records = slabs.recordsFor(batches, batch.size());
        if (!batch.records) {
            outOfMemory = true;
            return false;
        }
        ++batches;
        pipeline->add(std::exchange(batch, NameBatch()));
        if (batches % 2 == 0 && helpers < maxHelpers) {
            ++helpers;
            IoExecutor::shared().post(IoExecutor::Lane::Compute, [pipeline] { pipeline->work(); });
        }
        return true;
    };
    auto listed = stream->forEach([&](const DirectoryStream::Entry &entry) {
        if (!showHidden) {
            if (entry.name.front() == '.')
                return true;
            if (!dotHidden.isEmpty()
                && dotHidden.contains(QByteArray(entry.name.data(), qsizetype(entry.name.size()))))
                return true;
        }
        if (batch.starts.empty()) {
            batch.starts.reserve(size_t(ReadBatch));
            batch.bytes.reserve(size_t(ReadBatch) * 24);
        }
        batch.starts.push_back(quint32(batch.bytes.size()));
        batch.bytes.insert(batch.bytes.end(), entry.name.begin(), entry.name.end());
        ++count;
        if (qsizetype(batch.starts.size()) < ReadBatch)
            return true;
        if (pipeline->isCancelled()) {
            cancelled = true;
            return false;
        }
        return handOn();
    });
    if (listed && !outOfMemory && !cancelled)
        handOn();
    pipeline->endNames();
    // The names are all read: this thread takes the batches no helper has begun.
    pipeline->work();
    pipeline->close();
    ReadEntries read;
    read.items = joinBatches(pipeline->batches, slabs, count);
    if (!listed) {
        Error e = listed.error();
        e.path = shownPath;
        return Unexpected(e);
    }
    if (outOfMemory)
        return Unexpected(errorFromErrno(ENOMEM, shownPath, QStringLiteral("read")));
    // Cancelled while the last batches were read: their records are empty.
    if (cancelled || pipeline->isCancelled())
        return Unexpected(cancelledListing(shownPath));
    if (withNameKeys)
        read.nameKeys = makeNameKeys(read.items);
    return read;
}

} // namespace

Result<QList<FileItem>>
readFolderItems(const QUrl &folder, bool showHidden, const IoExecutor::Token *token)
{
    Result<ReadEntries> read = readEntries(folder, showHidden, false, token);
    if (!read)
        return Unexpected(read.error());
    returnFreedMemory(); // the names read
    return std::move(read->items);
}

Result<QList<FileItem>> readSortedFolderItems(const QUrl &folder,
                                              bool showHidden,
                                              const FileSortOrder &order,
                                              const FolderSizes &folderSizes,
                                              const IoExecutor::Token *token)
{
    // By name, most names have plain keys, which are made after the listing instead
    // of a collation key for every name.
    const bool byPlainNames = order.key == SortKey::Name && plainNameKeysApply();
    Result<ReadEntries> read = readEntries(folder, showHidden, !byPlainNames, token);
    if (!read)
        return Unexpected(read.error());
    // The sort of a large folder takes as long as its reading.
    if (token && token->isCancelled())
        return Unexpected(cancelledListing(QFile::decodeName(folderPathOf(folder))));
    QList<FileItem> &items = read->items;
    if (byPlainNames) {
        returnFreedMemory(); // the names read
        const std::vector<qsizetype> sorted = *sortedByPlainNames(items, order);
        returnFreedMemory(); // the keys
        reorderItems(items, sorted);
        return std::move(items);
    }
    const qsizetype count = items.size();
    std::vector<SortInput> inputs(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        inputs[size_t(i)] = SortInput{&items.at(i), &*read->nameKeys[size_t(i)]};
    const std::vector<qsizetype> sorted = sortedPermutation(inputs, order, folderSizes);
    inputs = {};
    // A key each is 100,000 blocks to free: shared out like their making.
    std::vector<std::optional<QCollatorSortKey>> &keys = read->nameKeys;
    parallelFor(count, ParallelSlice, [&keys](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)].reset();
    });
    keys = {};
    returnFreedMemory(); // the names read and their keys
    // The list takes its order in place: no second list of records.
    reorderItems(items, sorted);
    return std::move(items);
}

QFuture<Result<QList<FileItem>>> loadFolderItems(const QUrl &folder, bool showHidden)
{
    return IoExecutor::shared().future(
        IoExecutor::Lane::Listing,
        [folder, showHidden](const IoExecutor::Token &token) -> Result<QList<FileItem>> {
            return readFolderItems(folder, showHidden, &token);
        });
}

QList<FileItem> matchItemsByPattern(const QList<FileItem> &items, const QString &pattern)
{
    const QString trimmed = trimmedSpacesAndTabs(pattern);
    QList<FileItem> matches;
    if (trimmed.isEmpty())
        return matches;

    if (trimmed.contains(u'*') || trimmed.contains(u'?')) {
        const QByteArray glob = trimmed.toUtf8();
        for (const FileItem &item : items) {
            if (::fnmatch(glob.constData(), item.name.toUtf8().constData(), FNM_CASEFOLD) == 0)
                matches.append(item);
        }
        return matches;
    }
    const QString needle = foldedForMatching(trimmed);
    for (const FileItem &item : items) {
        if (foldedForMatching(item.displayName()).contains(needle))
            matches.append(item);
    }
    return matches;
}

} // namespace Vorel
