#include "model/FolderListing.h"

#include "model/Parallel.h"
#include "model/TextFolding.h"
#include "platform/DirectoryStream.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <fnmatch.h>
#include <map>
#include <vector>

namespace Vorel {

namespace {

constexpr qsizetype ParallelSlice = 2048;

QThreadPool &loadPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

QString folderPathOf(const QUrl &folder)
{
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QList<FileItem> readChunk(int fd,
                          const QString &folderPath,
                          const QSet<QString> &dotHidden,
                          const std::vector<std::string> &names,
                          qsizetype begin,
                          qsizetype end)
{
    FileItemReader reader(fd, folderPath, dotHidden);
    QList<FileItem> items;
    items.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        Result<FileItem> item = reader.read(names[size_t(i)]);
        if (item)
            items.append(std::move(*item));
    }
    return items;
}

} // namespace

Result<QList<FileItem>> readFolderItems(const QUrl &folder, bool showHidden)
{
    if (!folder.isLocalFile())
        return Unexpected(
            makeError(Error::Code::InvalidArgument,
                      QStringLiteral("“%1” is not a local folder.").arg(folder.toString()),
                      QString(), folder.toString()));
    const QString folderPath = folderPathOf(folder);
    auto stream = DirectoryStream::open(QFile::encodeName(folderPath));
    if (!stream) {
        Error e = stream.error();
        e.path = folderPath;
        if (e.code == Error::Code::NoSuchFile)
            e.message = QStringLiteral("The folder “%1” doesn’t exist.").arg(folderPath);
        else if (e.code == Error::Code::PermissionDenied)
            e.message = QStringLiteral("The folder “%1” couldn’t be opened because you don’t "
                                       "have permission to see its contents.")
                            .arg(folderPath);
        return Unexpected(e);
    }

    const QSet<QString> dotHidden = readDotHiddenNames(folderPath);
    std::vector<std::string> names;
    auto listed = stream->forEach([&](const DirectoryStream::Entry &entry) {
        if (!showHidden) {
            if (entry.name.front() == '.')
                return true;
            if (!dotHidden.isEmpty()
                && dotHidden.contains(
                    QFile::decodeName(QByteArray(entry.name.data(), qsizetype(entry.name.size())))))
                return true;
        }
        names.emplace_back(entry.name);
        return true;
    });
    if (!listed) {
        Error e = listed.error();
        e.path = folderPath;
        return Unexpected(e);
    }

    // Above a few thousand entries the statx calls and record building are
    // shared out; that is what lets a 100,000-item folder list faster than a
    // single-threaded stat loop.
    const qsizetype count = qsizetype(names.size());
    QMutex mutex;
    std::map<qsizetype, QList<FileItem>> slices; // by first index, to keep the kernel's order
    parallelFor(count, ParallelSlice, [&](qsizetype begin, qsizetype end) {
        QList<FileItem> slice = readChunk(stream->fd(), folderPath, dotHidden, names, begin, end);
        const QMutexLocker lock(&mutex);
        slices.emplace(begin, std::move(slice));
    });
    if (slices.empty())
        return QList<FileItem>(); // an empty folder, or every entry hidden
    QList<FileItem> items = std::move(slices.begin()->second);
    items.reserve(count);
    for (auto it = std::next(slices.begin()); it != slices.end(); ++it) {
        for (FileItem &item : it->second)
            items.append(std::move(item));
    }
    return items;
}

std::optional<QUrl> systemTwinFolder(const QUrl &) { return std::nullopt; }

Result<QList<FileItem>> readMergedFolderItems(const QUrl &folder, const QUrl &twin, bool showHidden)
{
    auto own = readFolderItems(folder, true);
    if (!own)
        return own;
    QList<FileItem> result;
    QSet<QString> names;
    for (FileItem &item : *own) {
        const bool dotted = item.name.startsWith(u'.');
        if (dotted && !showHidden)
            continue;
        if (!dotted)
            item.isHidden = false;
        names.insert(item.name);
        result.append(std::move(item));
    }
    if (auto twinItems = readFolderItems(twin, showHidden)) {
        for (FileItem &item : *twinItems) {
            if (!names.contains(item.name))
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
    qsizetype start = 0;
    qsizetype end = pattern.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(pattern[start]))
        ++start;
    while (end > start && blank(pattern[end - 1]))
        --end;
    const QString trimmed = pattern.mid(start, end - start);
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
