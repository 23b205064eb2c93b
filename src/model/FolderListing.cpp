#include "model/FolderListing.h"

#include "model/Parallel.h"
#include "model/TextFolding.h"
#include "platform/DirectoryStream.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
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

QThreadPool &loadPool() { return IoExecutor::shared().pool(IoExecutor::Lane::Listing); }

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

// Reads entries [begin, end) into the same slots of `items`; an entry that
// cannot be read (it vanished meanwhile) leaves its slot without a URL.
void readChunk(int fd,
               const QByteArray &folderPath,
               const QSet<QByteArray> &dotHidden,
               const EntryNames &names,
               QList<FileItem> &items,
               qsizetype begin,
               qsizetype end)
{
    // Each worker resolves names through a descriptor of its own: threads that
    // share one open file bounce its reference count between their caches on
    // every statx.
    const UniqueFd own(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileItemReader reader(own ? own.get() : fd, folderPath, dotHidden);
    for (qsizetype i = begin; i < end; ++i) {
        if (Result<FileItem> item = reader.read(names.at(i)))
            items[i] = std::move(*item);
    }
}

} // namespace

Result<QList<FileItem>> readFolderItems(const QUrl &folder, bool showHidden)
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
    // Every slice writes straight into its own part of one list: no second
    // copy of 100,000 records, and no second set of fresh pages to fault in.
    const qsizetype count = names.size();
    QList<FileItem> items;
    items.reserve(count);
    adviseHugePages(items.data(), size_t(count) * sizeof(FileItem));
    items.resize(count);
    parallelFor(count, ParallelSlice, [&](qsizetype begin, qsizetype end) {
        readChunk(stream->fd(), folderPath, dotHidden, names, items, begin, end);
    });
    items.removeIf([](const FileItem &item) { return item.url.isEmpty(); });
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
        names.insert(fileNameBytes(item.url));
        result.append(std::move(item));
    }
    if (auto twinItems = readFolderItems(twin, showHidden)) {
        for (FileItem &item : *twinItems) {
            if (!names.contains(fileNameBytes(item.url)))
                result.append(std::move(item));
        }
    }
    return result;
}

QFuture<Result<QList<FileItem>>> loadFolderItems(const QUrl &folder, bool showHidden)
{
    return QtConcurrent::run(&loadPool(), [folder, showHidden]() -> Result<QList<FileItem>> {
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
