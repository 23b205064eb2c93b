#include "model/FolderListing.h"

#include "model/Parallel.h"
#include "model/SortOrder.h"
#include "model/TextFolding.h"
#include "platform/DirectoryStream.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <deque>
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

// One run of names read from the folder and the records made from them. A slice
// is handed to a worker as soon as its names are in, so the statx calls of the
// first entries overlap the reading of the rest.
struct Slice
{
    EntryNames names;
    QList<FileItem> items; // one per name; an entry that vanished meanwhile has no URL
    // For a sorted listing, each read record's name collation key, made on the
    // same worker while the record is still in its cache.
    std::vector<std::optional<QCollatorSortKey>> nameKeys;
};

// Reads a slice's records. Each worker resolves names through a descriptor of its
// own: threads that share one open file bounce its reference count between their
// caches on every statx.
void readSlice(int fd,
               const QByteArray &folderPath,
               const QSet<QByteArray> &dotHidden,
               bool withNameKeys,
               Slice &slice)
{
    const UniqueFd own(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileItemReader reader(own ? own.get() : fd, folderPath, dotHidden);
    slice.items.resize(slice.names.size());
    if (withNameKeys)
        slice.nameKeys.resize(size_t(slice.names.size()));
    for (qsizetype i = 0; i < slice.names.size(); ++i) {
        if (Result<FileItem> item = reader.read(slice.names.at(i))) {
            if (withNameKeys)
                slice.nameKeys[size_t(i)].emplace(nameSortKey(item->displayName));
            slice.items[i] = std::move(*item);
        }
    }
    slice.names = {};
}

// Slices grow from small, so that a folder of a few thousand entries is still
// shared out, to large, so that each worker's type cache serves many entries.
qsizetype sliceSize(qsizetype index)
{
    return std::min<qsizetype>(ParallelSlice << std::min<qsizetype>(index, 2), 4 * ParallelSlice);
}

} // namespace

namespace {

// Reads `folder` into slices of records, with name keys when `withNameKeys`.
Result<std::deque<Slice>> readSlices(const QUrl &folder, bool showHidden, bool withNameKeys)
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
    // Above a few thousand entries the statx calls and record building are
    // shared out, each slice starting while the folder is still being read; that
    // is what lets a 100,000-item folder list faster than a single-threaded stat
    // loop. A deque, so that a slice a worker holds never moves.
    std::deque<Slice> slices(1);
    QList<QFuture<void>> started;
    const int fd = stream->fd();
    auto listed = stream->forEach([&](const DirectoryStream::Entry &entry) {
        if (!showHidden) {
            if (entry.name.front() == '.')
                return true;
            if (!dotHidden.isEmpty()
                && dotHidden.contains(QByteArray(entry.name.data(), qsizetype(entry.name.size()))))
                return true;
        }
        Slice &current = slices.back();
        current.names.append(entry.name);
        if (current.names.size() == sliceSize(qsizetype(slices.size()) - 1)) {
            started.append(IoExecutor::shared().future(
                IoExecutor::Lane::Compute, [&folderPath, &dotHidden, fd, withNameKeys, &current] {
                    readSlice(fd, folderPath, dotHidden, withNameKeys, current);
                }));
            slices.emplace_back();
        }
        return true;
    });
    // The last, partial slice is this thread's share.
    if (slices.back().names.size() > 0)
        readSlice(fd, folderPath, dotHidden, withNameKeys, slices.back());
    for (QFuture<void> &future : started)
        future.waitForFinished();
    if (!listed) {
        Error e = listed.error();
        e.path = shownPath;
        return Unexpected(e);
    }
    return slices;
}

} // namespace

Result<QList<FileItem>> readFolderItems(const QUrl &folder, bool showHidden)
{
    Result<std::deque<Slice>> read = readSlices(folder, showHidden, false);
    if (!read)
        return Unexpected(read.error());
    std::deque<Slice> &slices = *read;
    qsizetype count = 0;
    for (const Slice &slice : slices)
        count += slice.items.size();
    QList<FileItem> items;
    items.reserve(count);
    adviseHugePages(items.data(), size_t(count) * sizeof(FileItem));
    for (Slice &slice : slices) {
        for (FileItem &item : slice.items) {
            if (item.hasUrl())
                items.append(std::move(item));
        }
        slice = {}; // its records' pages go back before the next slice's are touched
    }
    return items;
}

Result<QList<FileItem>> readSortedFolderItems(const QUrl &folder,
                                              bool showHidden,
                                              const FileSortOrder &order,
                                              const FolderSizes &folderSizes)
{
    Result<std::deque<Slice>> read = readSlices(folder, showHidden, true);
    if (!read)
        return Unexpected(read.error());
    std::deque<Slice> &slices = *read;
    std::vector<SortInput> inputs;
    for (Slice &slice : slices) {
        for (qsizetype i = 0; i < slice.items.size(); ++i) {
            const FileItem &item = slice.items[i];
            if (item.hasUrl())
                inputs.push_back(SortInput{&item, &*slice.nameKeys[size_t(i)]});
        }
    }
    const qsizetype count = qsizetype(inputs.size());
    const std::vector<qsizetype> sorted = sortedPermutation(inputs, order, folderSizes);
    inputs = {};
    // The keys go before the list's pages are touched, and each slice as soon as
    // its records are in the list, which then takes its order in place: the
    // listing never holds its records twice over.
    parallelFor(qsizetype(slices.size()), 1, [&](qsizetype begin, qsizetype end) {
        for (qsizetype s = begin; s < end; ++s)
            slices[size_t(s)].nameKeys = {};
    });
    QList<FileItem> items;
    items.reserve(count);
    adviseHugePages(items.data(), size_t(count) * sizeof(FileItem));
    for (Slice &slice : slices) {
        for (FileItem &item : slice.items) {
            if (item.hasUrl())
                items.append(std::move(item));
        }
        slice = {};
    }
    reorderItems(items, sorted);
    return items;
}

std::optional<QUrl> systemTwinFolder(const QUrl &) { return std::nullopt; }

Result<QList<FileItem>> readMergedFolderItems(const QUrl &folder, const QUrl &twin, bool showHidden)
{
    auto own = readFolderItems(folder, true);
    if (!own)
        return own;
    QList<FileItem> result;
    QSet<QByteArray> names;
    for (FileItem &item : *own) {
        const bool dotted = item.name.startsWith(u'.');
        if (dotted && !showHidden)
            continue;
        if (!dotted)
            item.isHidden = false;
        names.insert(fileNameBytes(item.url()));
        result.append(std::move(item));
    }
    if (auto twinItems = readFolderItems(twin, showHidden)) {
        for (FileItem &item : *twinItems) {
            if (!names.contains(fileNameBytes(item.url())))
                result.append(std::move(item));
        }
    }
    return result;
}

QFuture<Result<QList<FileItem>>> loadFolderItems(const QUrl &folder, bool showHidden)
{
    return IoExecutor::shared().future(
        IoExecutor::Lane::Listing, [folder, showHidden]() -> Result<QList<FileItem>> {
            if (const auto twin = systemTwinFolder(folder))
                return readMergedFolderItems(folder, *twin, showHidden);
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
        if (foldedForMatching(item.displayName).contains(needle))
            matches.append(item);
    }
    return matches;
}

} // namespace Vorel
