#include "bench/Commands.h"
#include "model/FolderListing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace Vorel::Bench {

namespace {

// The least a listing can cost on one thread: the folder's entries read in large
// batches and one statx each, and nothing made of them. Milliseconds, or -1 when
// the folder cannot be read.
struct Floor
{
    qint64 ms = -1;
    qint64 entries = 0;
};

Floor singleThreadFloor(const QByteArray &path)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<char> buffer(1 << 16);
    qint64 entries = 0;
    for (;;) {
        const long count = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (count <= 0)
            break;
        for (long at = 0; at < count;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length = 0;
            std::memcpy(&length, buffer.data() + at + 16, sizeof length);
            const char *name = buffer.data() + at + 19;
            at += length;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct statx st;
            if (::statx(fd, name, AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st)
                == 0)
                ++entries;
        }
    }
    ::close(fd);
    return {timer.elapsed(), entries};
}

struct Listed
{
    qint64 ms = -1;
    qint64 floorMs = -1;
};

// Lists one folder between two measures of its floor.
std::optional<Listed> listOne(const QString &path, bool sorted)
{
    const QString absolute = QDir(path).absolutePath();
    // Taken in the same run, before and after, so that the ratio compares like with
    // like on a machine whose load changes; the quicker of the two counts.
    const Floor before = singleThreadFloor(QFile::encodeName(absolute));
    QElapsedTimer timer;
    timer.start();
    const QUrl folder = QUrl::fromLocalFile(absolute);
    // A sorted listing makes its sort keys while it reads and puts each record
    // straight in its place, so it has no separate sort to time.
    auto items = sorted ? readSortedFolderItems(folder, true, FileSortOrder{})
                        : readFolderItems(folder, true);
    if (!items) {
        std::fprintf(stderr, "%s\n", qPrintable(items.error().message));
        return std::nullopt;
    }
    const qint64 listed = timer.elapsed();
    const Floor after = singleThreadFloor(QFile::encodeName(absolute));
    const qint64 floorMs = std::min(before.ms, after.ms);
    printResult(QStringLiteral("floor"),
                {QStringLiteral("%1 entries").arg(after.entries),
                 QStringLiteral("one thread getdents64+statx %1 ms").arg(floorMs),
                 QStringLiteral("before %1 ms, after %2 ms").arg(before.ms).arg(after.ms),
                 QStringLiteral("listing/floor %1x")
                     .arg(floorMs > 0 ? double(listed) / double(floorMs) : 0.0, 0, 'f', 2)});
    printResult(sorted ? QStringLiteral("list-sorted") : QStringLiteral("list"),
                {QStringLiteral("%1 items").arg(items->size()), QStringLiteral("%1 ms").arg(listed),
                 sorted ? QStringLiteral("listed and sorted in one pass")
                        : QStringLiteral("listing %1 ms").arg(listed)});
    return Listed{listed, floorMs};
}

// DIR [DIR...]: each folder listed in turn; with several, each one's time against the
// first's, so that folders of other names (f0000000.dat beside f0000000.txt) are
// compared in one run.
int listFolder(const QStringList &args, bool sorted)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench %s DIR [DIR...]\n",
                     sorted ? "list-sorted" : "list");
        return 2;
    }
    QList<Listed> results;
    for (const QString &path : args) {
        const std::optional<Listed> listed = listOne(path, sorted);
        if (!listed)
            return 1;
        results.append(*listed);
    }
    for (qsizetype i = 1; i < results.size(); ++i) {
        const Listed &first = results.first();
        const Listed &other = results[i];
        printResult(QStringLiteral("against first"),
                    {QDir(args[i]).dirName() + QStringLiteral("/") + QDir(args[0]).dirName(),
                     QStringLiteral("%1x").arg(first.ms > 0 ? double(other.ms) / double(first.ms)
                                                            : 0.0,
                                               0, 'f', 2)});
    }
    return 0;
}

int list(const QStringList &args) { return listFolder(args, false); }

int listSorted(const QStringList &args) { return listFolder(args, true); }

const CommandRegistrar listCommand("list", "list DIR [DIR...]", list);
const CommandRegistrar listSortedCommand("list-sorted", "list-sorted DIR [DIR...]", listSorted);

} // namespace

} // namespace Vorel::Bench
