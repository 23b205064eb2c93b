#include "bench/Commands.h"
#include "model/FolderListing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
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

int listFolder(const QStringList &args, bool sorted)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench %s DIR\n", sorted ? "list-sorted" : "list");
        return 2;
    }
    const QString absolute = QDir(args[0]).absolutePath();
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
        return 1;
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
    return 0;
}

int list(const QStringList &args) { return listFolder(args, false); }

int listSorted(const QStringList &args) { return listFolder(args, true); }

const CommandRegistrar listCommand("list", "list DIR", list);
const CommandRegistrar listSortedCommand("list-sorted", "list-sorted DIR", listSorted);

} // namespace

} // namespace Vorel::Bench
