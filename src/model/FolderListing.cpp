#include "model/FolderListing.h"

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
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <fnmatch.h>
#include <string_view>
#include <sys/mman.h>
#include <vector>

namespace Vorel {

namespace {

constexpr qsizetype ParallelSlice = 2048;

// A 100,000-item listing is some 20 MB of records; faulting that in as 2 MB
// pages instead of 4 KB ones saves thousands of page faults per listing.
void adviseHugePages(void *start, size_t length)
{
    constexpr uintptr_t HugePage = 2 * 1024 * 1024;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + length) & ~(HugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

QByteArray folderPathOf(const QUrl &folder)
{
    QByteArray path = localPathBytes(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The names of a folder's entries in one buffer: no allocation per name.
class EntryNames final
{
public:
    void append(std::string_view name)
    {
        m_starts.push_back(m_bytes.size());
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    }
    qsizetype size() const { return qsizetype(m_starts.size()); }
    std::string_view at(qsizetype i) const
    {
        const size_t start = m_starts[size_t(i)];
        const size_t end =
            size_t(i) + 1 < m_starts.size() ? m_starts[size_t(i) + 1] : m_bytes.size();
        return std::string_view(m_bytes.data() + start, end - start);
    }

private:
    std::vector<char> m_bytes;
    std::vector<size_t> m_starts;
};

// A folder's entries read into their final list: the names first, then the
// list sized once, then its ranges filled in parallel. Each record is built in
// its place, so the listing never holds its records twice over.
struct ReadEntries
{
    QList<FileItem> items; // in listing order, entries that vanished meanwhile left out
    // For a sorted listing, each record's name collation key, made once every
    // record is built (see `makeNameKeys`).
    std::vector<std::optional<QCollatorSortKey>> nameKeys;
};

// Names a worker takes at a time. Small enough that a worker the scheduler
// holds back leaves little for the others to wait on; large enough that taking
// the next batch costs nothing beside its statx calls.
constexpr qsizetype ReadBatch = 1024;

// Builds records in place, batch after batch, until `next` passes the last name.
// Workers take batches as they go rather than a fixed share each: on a busy
// machine one thread's share finishing late held up the whole listing. Each
// worker resolves names through a descriptor of its own: threads that share one
// open file bounce its reference count between their caches on every statx.
void readBatches(int fd,
                 const QByteArray &folderPath,
                 const QSet<QByteArray> &dotHidden,
                 const EntryNames &names,
                 std::atomic<qsizetype> &next,
                 FileItem *items)
{
    const qsizetype count = names.size();
    qsizetype begin = next.fetch_add(ReadBatch, std::memory_order_relaxed);
    if (begin >= count)
        return; // a helper that started late: every batch is taken
    const UniqueFd own(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileItemReader reader(own ? own.get() : fd, folderPath, dotHidden);
    for (; begin < count; begin = next.fetch_add(ReadBatch, std::memory_order_relaxed)) {
        const qsizetype end = std::min(count, begin + ReadBatch);
        for (qsizetype i = begin; i < end; ++i) {
            if (Result<FileItem> item = reader.read(names.at(i)))
                items[i] = std::move(*item);
        }
    }
}

// Drops the records of entries that vanished between reading the folder and
// their statx, moving the rest down in place.
void dropVanished(QList<FileItem> &items)
{
    qsizetype kept = 0;
    const qsizetype count = items.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (!items.at(i).hasUrl())
            continue;
        if (kept != i)
            items[kept] = std::move(items[i]);
        ++kept;
    }
    if (kept < count)
        items.resize(kept);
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

// Reads `folder`'s records, with name keys when `withNameKeys`.
Result<ReadEntries> readEntries(const QUrl &folder, bool showHidden, bool withNameKeys)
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
    EntryNames names;
    auto listed = stream->forEach([&](const DirectoryStream::Entry &entry) {
        if (!showHidden) {
            if (entry.name.front() == '.')
                return true;
            if (!dotHidden.isEmpty()
                && dotHidden.contains(QByteArray(entry.name.data(), qsizetype(entry.name.size()))))
                return true;
        }
        names.append(entry.name);
        return true;
    });
    if (!listed) {
        Error e = listed.error();
        e.path = shownPath;
        return Unexpected(e);
    }

    // Above a few thousand entries the statx calls and record building are
    // shared out; that is what lets a 100,000-item folder list faster than a
    // single-threaded stat loop.
    const qsizetype count = names.size();
    ReadEntries read;
    read.items.reserve(count);
    adviseHugePages(read.items.data(), size_t(count) * sizeof(FileItem));
    read.items.resize(count);
    // Taken once here: the workers then write through plain pointers, never
    // through the list's detaching accessors.
    FileItem *items = read.items.data();
    const int fd = stream->fd();
    std::atomic<qsizetype> next{0};
    const qsizetype workers = (count + ParallelSlice - 1) / ParallelSlice;
    parallelFor(workers, 1, [&](qsizetype begin, qsizetype end) {
        for (qsizetype w = begin; w < end; ++w)
            readBatches(fd, folderPath, dotHidden, names, next, items);
    });
    dropVanished(read.items);
    if (withNameKeys)
        read.nameKeys = makeNameKeys(read.items);
    return read;
}

} // namespace

Result<QList<FileItem>> readFolderItems(const QUrl &folder, bool showHidden)
{
    Result<ReadEntries> read = readEntries(folder, showHidden, false);
    if (!read)
        return Unexpected(read.error());
    returnFreedMemory(); // the names read
    return std::move(read->items);
}

Result<QList<FileItem>> readSortedFolderItems(const QUrl &folder,
                                              bool showHidden,
                                              const FileSortOrder &order,
                                              const FolderSizes &folderSizes)
{
    // By name, most names have plain keys, which are made after the listing instead
    // of a collation key for every name.
    const bool byPlainNames = order.key == SortKey::Name && plainNameKeysApply();
    Result<ReadEntries> read = readEntries(folder, showHidden, !byPlainNames);
    if (!read)
        return Unexpected(read.error());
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
    return IoExecutor::shared().future(IoExecutor::Lane::Listing,
                                       [folder, showHidden]() -> Result<QList<FileItem>> {
                                           return readFolderItems(folder, showHidden);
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
