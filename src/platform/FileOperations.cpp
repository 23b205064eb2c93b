#include "platform/FileOperations.h"
#include "platform/TreeRemoval.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::FileOperations", text); }

bool refusesNoReplace(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// For file systems without RENAME_NOREPLACE: claim `to` with an empty item of our
// own (creation is exclusive), then rename over it. Renaming onto our own empty
// placeholder replaces nothing anybody else owns.
Result<void> renameOverPlaceholder(const QByteArray &from,
                                   int toFolder,
                                   const QByteArray &to,
                                   bool isFolder,
                                   const QByteArray &toPath)
{
    if (isFolder) {
        if (::mkdirat(toFolder, to.constData(), 0700) != 0)
            return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
    } else {
        const int fd = ::openat(toFolder, to.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
        ::close(fd);
    }
    if (::renameat(AT_FDCWD, from.constData(), toFolder, to.constData()) != 0) {
        const int err = errno;
        ::unlinkat(toFolder, to.constData(), isFolder ? AT_REMOVEDIR : 0);
        return Unexpected(errorFromErrno(err, toPath, QStringLiteral("move")));
    }
    return {};
}

// The names in the folder open as `dirFd`, read through a descriptor of their
// own so the caller's stays usable; 0 or the errno.
int readEntryNames(int dirFd, std::vector<QByteArray> &names)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return errno;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return errno;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return 0;
}

// Where an item sits: its device, and the mount it was reached through. A folder of
// the same file system bind-mounted into a tree keeps the device number, so the mount
// id is what gives it away.
struct Placement
{
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool knowsMount = false;
    bool isFolder = false;

    bool sameAs(const Placement &other) const
    {
        if (knowsMount && other.knowsMount && mount != other.mount)
            return false;
        // Only folders' device numbers are compared: an overlay reports the device of
        // the layer a file comes from, which is no mount point.
        return !isFolder || !other.isFolder || device == other.device;
    }
};

// Examines `name` in `dirFd`, or the folder `dirFd` itself for "", never following a
// link. 0 or the errno.
int placementOf(int dirFd, const char *name, Placement &placement, mode_t *mode = nullptr)
{
    struct statx st;
    const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &st) != 0)
        return errno;
    placement.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    placement.knowsMount = (st.stx_mask & STATX_MNT_ID) != 0;
    placement.mount = st.stx_mnt_id;
    placement.isFolder = S_ISDIR(st.stx_mode);
    if (mode)
        *mode = st.stx_mode;
    return 0;
}

QByteArray childPath(const QByteArray &folder, const char *name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Looks through the folder open as `dirFd` (at `path`) for an item on another device or
// mount and sets `crossing` to its path. A folder that cannot be read is not entered:
// the removal looks at every folder again before it empties it.
void findCrossing(int dirFd, const QByteArray &path, const Placement &root, QByteArray &crossing)
{
    std::vector<QByteArray> names;
    if (readEntryNames(dirFd, names) != 0)
        return;
    for (const QByteArray &name : names) {
        Placement placement;
        mode_t mode = 0;
        if (placementOf(dirFd, name.constData(), placement, &mode) != 0)
            continue;
        if (!placement.sameAs(root)) {
            crossing = childPath(path, name.constData());
            return;
        }
        if (!S_ISDIR(mode))
            continue;
        UniqueFd folder(
            ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            continue;
        findCrossing(folder.get(), childPath(path, name.constData()), root, crossing);
        if (!crossing.isEmpty())
            return;
    }
}

struct RemovalWalk
{
    Placement root;      // the device and mount of the item being removed
    QByteArray crossing; // the path of another device's folder met on the way
};

int removeChildren(int dirFd, const QByteArray &path, RemovalWalk &walk);

// Removes `name` of `parentFd` (at `path`) with everything beneath it: unlinkat relative
// to folders opened without following links, so a link swapped in anywhere is removed
// as a link and never leads out of the tree.
int removeEntry(int parentFd, const char *name, const QByteArray &path, RemovalWalk &walk)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    UniqueFd fd;
    if (const int err = openFolderForRemoval(parentFd, name, fd))
        return err == ENOENT ? 0 : err;
    // The descriptor's own placement, not the name's: a mount point that took the
    // folder's place after the first look is still never emptied.
    Placement here;
    if (const int err = placementOf(fd.get(), "", here))
        return err;
    if (!here.sameAs(walk.root)) {
        walk.crossing = path;
        return EXDEV;
    }
    struct stat own;
    if (::fstat(fd.get(), &own) == 0 && (own.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd.get(), own.st_mode | S_IRWXU);
    if (const int err = removeChildren(fd.get(), path, walk))
        return err;
    fd.reset();
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

int removeChildren(int dirFd, const QByteArray &path, RemovalWalk &walk)
{
    std::vector<QByteArray> names;
    if (const int err = readEntryNames(dirFd, names))
        return err;
    for (const QByteArray &name : names) {
        if (const int err =
                removeEntry(dirFd, name.constData(), childPath(path, name.constData()), walk))
            return err;
    }
    return 0;
}

// Delete refused because the tree holds another device's folder at `crossing`.
Error crossingError(const QString &path, const QByteArray &item, const QByteArray &crossing)
{
    Error error = errorFromErrno(EXDEV, path, QStringLiteral("delete"));
    const QString itemName = displayName(fileNameBytes(urlFromLocalPath(item)));
    const QString where = displayPath(urlFromLocalPath(crossing));
    if (crossing == item)
        error.message = tr("“%1” wasn’t deleted, because it is the mount point of another "
                           "file system.")
                            .arg(itemName);
    else
        error.message = tr("“%1” wasn’t deleted, because “%2” inside it is the mount point of "
                           "another file system.")
                            .arg(itemName, where);
    error.detail = tr("Nothing was removed. Unmount “%1” first.").arg(where);
    return error;
}

// Whether the copy's time is the source's, allowing for a destination that keeps
// coarser times than it was given (FAT: 2 s, exFAT: 10 ms, NTFS: 100 ns), which
// stores a time cut down to its step.
bool sameModificationTime(const struct stat &source, const struct stat &copy)
{
    if (source.st_mtim.tv_sec == copy.st_mtim.tv_sec
        && source.st_mtim.tv_nsec == copy.st_mtim.tv_nsec)
        return true;
    if (copy.st_mtim.tv_nsec % 100 != 0)
        return false; // the copy keeps times finer than any such step: they differ
    const qint64 nanos = 1000000000;
    const qint64 difference = (qint64(source.st_mtim.tv_sec) - copy.st_mtim.tv_sec) * nanos
                              + (source.st_mtim.tv_nsec - copy.st_mtim.tv_nsec);
    return difference >= 0 && difference < 2 * nanos;
}

// Removes the entry `name` of `sourceFd` where `copyFd` holds the same under
// `name`; sets `kept` when anything stays. Returns an errno or 0.
int removeCopiedEntry(int sourceFd,
                      const char *name,
                      int copyFd,
                      const char *copyName,
                      const Placement &root,
                      bool &kept)
{
    struct stat st;
    if (::fstatat(sourceFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    struct stat copied;
    if (::fstatat(copyFd, copyName, &copied, AT_SYMLINK_NOFOLLOW) != 0
        || (st.st_mode & S_IFMT) != (copied.st_mode & S_IFMT)) {
        kept = true;
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && st.st_size != copied.st_size)
            || !sameModificationTime(st, copied)) {
            kept = true;
            return 0;
        }
        return ::unlinkat(sourceFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    UniqueFd folder(::openat(sourceFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return errno;
    // Another device's folder in the source is never emptied: it stays, with what holds it.
    Placement here;
    if (placementOf(folder.get(), "", here) != 0 || !here.sameAs(root)) {
        kept = true;
        return 0;
    }
    UniqueFd copyFolder(
        ::openat(copyFd, copyName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copyFolder) {
        kept = true;
        return 0;
    }
    std::vector<QByteArray> names;
    if (const int err = readEntryNames(folder.get(), names))
        return err;
    const bool opened = (st.st_mode & S_IRWXU) != S_IRWXU;
    if (opened)
        ::fchmod(folder.get(), st.st_mode | S_IRWXU);
    bool keptInside = false;
    for (const QByteArray &child : names) {
        if (const int err = removeCopiedEntry(folder.get(), child.constData(), copyFolder.get(),
                                              child.constData(), root, keptInside)) {
            if (opened)
                ::fchmod(folder.get(), st.st_mode & 07777);
            return err;
        }
    }
    int err = 0;
    if (!keptInside) {
        if (::unlinkat(sourceFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return 0;
        // Not empty: something arrived after the listing, and stays.
        if (errno != ENOTEMPTY && errno != EEXIST)
            err = errno;
    }
    // The folder stays: it keeps its own mode.
    if (opened)
        ::fchmod(folder.get(), st.st_mode & 07777);
    kept = true;
    return err;
}

} // namespace

Result<bool> isFolder(const QByteArray &path, Links links)
{
    struct stat st;
    const int flags = links == Links::Followed ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(AT_FDCWD, path.constData(), &st, flags) == 0)
        return S_ISDIR(st.st_mode);
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
        return false;
    return Unexpected(errorFromErrno(err, path, QStringLiteral("read")));
}

Result<void> renameExclusive(const QByteArray &from, const QByteArray &to)
{
    return renameExclusiveInto(from, AT_FDCWD, to, to);
}

Result<void> renameExclusiveInto(const QByteArray &from,
                                 int toFolder,
                                 const QByteArray &to,
                                 const QByteArray &toPath)
{
    const QByteArray &f = from;
    const QByteArray &t = to;
    if (::renameat2(AT_FDCWD, f.constData(), toFolder, t.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (!refusesNoReplace(errno))
        return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
    struct stat st;
    if (::lstat(f.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, from, QStringLiteral("move")));
    if (!S_ISDIR(st.st_mode)) {
        // link() fails with EEXIST instead of replacing, and never follows a symlink.
        if (::linkat(AT_FDCWD, f.constData(), toFolder, t.constData(), 0) == 0) {
            if (::unlink(f.constData()) != 0)
                return Unexpected(errorFromErrno(errno, from, QStringLiteral("move")));
            return {};
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
    }
    return renameOverPlaceholder(f, toFolder, t, S_ISDIR(st.st_mode), toPath);
}

Result<void> removeTree(const QByteArray &path)
{
    const QByteArray &p = path;
    const qsizetype slash = p.lastIndexOf('/');
    const QByteArray name = slash < 0 ? p : p.mid(slash + 1);
    const QByteArray parent = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : p.left(slash);
    if (name.isEmpty() || name == "." || name == "..")
        return Unexpected(errorFromErrno(EINVAL, path, QStringLiteral("remove")));
    // Links on the way to the item are the user's road to it; only the item itself
    // and what is beneath it are never followed.
    UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("remove")));
    RemovalWalk walk;
    // A missing item is an error: the caller meant to remove something that is there.
    if (const int err = placementOf(parentFd.get(), name.constData(), walk.root))
        return Unexpected(errorFromErrno(err, path, QStringLiteral("remove")));
    // Checked before anything goes, so a refusal loses nothing: the item must not be a
    // mount point itself, nor hold one.
    Placement above;
    if (placementOf(parentFd.get(), "", above) == 0 && !walk.root.sameAs(above))
        return Unexpected(crossingError(path, p, p));
    UniqueFd folder(::openat(parentFd.get(), name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        QByteArray crossing;
        findCrossing(folder.get(), p, walk.root, crossing);
        if (!crossing.isEmpty())
            return Unexpected(crossingError(path, p, crossing));
        folder.reset();
    }
    if (const int err = removeEntry(parentFd.get(), name.constData(), p, walk)) {
        if (err == EXDEV && !walk.crossing.isEmpty())
            return Unexpected(crossingError(path, p, walk.crossing));
        return Unexpected(errorFromErrno(err, path, QStringLiteral("remove")));
    }
    return {};
}

Result<bool> removeCopiedTree(const QByteArray &source, const QByteArray &copy)
{
    const QByteArray &s = source;
    const QByteArray &c = copy;
    bool kept = false;
    Placement root;
    if (const int err = placementOf(AT_FDCWD, s.constData(), root))
        return err == ENOENT ? Result<bool>(true)
                             : Unexpected(errorFromErrno(err, source, QStringLiteral("remove")));
    if (const int err =
            removeCopiedEntry(AT_FDCWD, s.constData(), AT_FDCWD, c.constData(), root, kept))
        return Unexpected(errorFromErrno(err, source, QStringLiteral("remove")));
    return !kept;
}

Result<void> syncFileSystem(const QByteArray &path)
{
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd || ::syncfs(fd.get()) != 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("write")));
    return {};
}

QByteArray nameWithinBytes(const QByteArray &name, qsizetype maxBytes)
{
    if (name.size() <= maxBytes)
        return name;
    // Never cut inside a UTF-8 sequence: the last character would turn into bytes
    // no decoder reads. Continuation bytes look like 10xxxxxx.
    qsizetype end = std::max<qsizetype>(maxBytes, 0);
    while (end > 0 && (static_cast<unsigned char>(name.at(end)) & 0xC0) == 0x80)
        --end;
    return name.left(end);
}

bool folderIgnoresCase(const QByteArray &path)
{
    const QByteArray &p = path;
    struct statfs fs;
    if (::statfs(p.constData(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44:     // vfat, msdos
        case 0x2011BAB0: // exfat
        case 0x5346544e: // ntfs, ntfs3
        case 0xFF534D42: // cifs
        case 0xFE534D42: // smb2
            return true;
        default:
            break;
        }
    }
    UniqueFd fd(::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0)
        return (flags & FS_CASEFOLD_FL) != 0;
    return false;
}

} // namespace Vorel
