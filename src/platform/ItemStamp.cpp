#include "platform/ItemStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Vorel {

namespace {

qint64 nanoseconds(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::optional<ItemStamp> stampOfStatx(int dirFd, const char *path, int flags)
{
    struct statx st;
    if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st)
        != 0)
        return std::nullopt;
    ItemStamp stamp;
    stamp.size = qint64(st.stx_size);
    stamp.modifiedNs = nanoseconds(st.stx_mtime);
    stamp.device = quint64(makedev(st.stx_dev_major, st.stx_dev_minor));
    stamp.inode = quint64(st.stx_ino);
    // Without a birth time (ext4 with small inodes, NFS, some FUSE file systems) the
    // status change stands in: a re-made item has its own, and an item that merely
    // changed its permissions or tags since counts as another, which only makes an
    // undo leave it alone.
    if (st.stx_mask & STATX_BTIME)
        stamp.bornNs = nanoseconds(st.stx_btime);
    else if (st.stx_mask & STATX_CTIME)
        stamp.bornNs = nanoseconds(st.stx_ctime);
    return stamp;
}

} // namespace

ItemStamp itemStampFrom(const struct stat &info)
{
    return ItemStamp{qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     quint64(info.st_dev), quint64(info.st_ino)};
}

std::optional<ItemStamp> itemStampAt(const QByteArray &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return stampOfStatx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW);
}

std::optional<ItemStamp> itemStampOfOpened(int fd) { return stampOfStatx(fd, "", AT_EMPTY_PATH); }

} // namespace Vorel
