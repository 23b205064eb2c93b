#include "platform/FileOperations.h"

#include "platform/UniqueFd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

bool refusesNoReplace(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// For file systems without RENAME_NOREPLACE: claim `to` with an empty item of our
// own (creation is exclusive), then rename over it. Renaming onto our own empty
// placeholder replaces nothing anybody else owns.
Result<void> renameOverPlaceholder(const QByteArray &from,
                                   const QByteArray &to,
                                   bool isFolder,
                                   const QByteArray &toPath)
{
    if (isFolder) {
        if (::mkdir(to.constData(), 0700) != 0)
            return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
    } else {
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return Unexpected(errorFromErrno(errno, toPath, QStringLiteral("move")));
        ::close(fd);
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        const int err = errno;
        if (isFolder)
            ::rmdir(to.constData());
        else
            ::unlink(to.constData());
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

int removeChildren(int dirFd);

int removeEntry(int parentFd, const char *name)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // A folder copied without read or search rights for its owner: give them back
        // so its contents can go.
        if (errno != EACCES || ::fchmodat(parentFd, name, 0700, 0) != 0)
            return errno;
        fd.reset(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return errno;
    }
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd.get(), st.st_mode | S_IRWXU);
    if (const int err = removeChildren(fd.get()))
        return err;
    fd.reset();
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

int removeChildren(int dirFd)
{
    std::vector<QByteArray> names;
    if (const int err = readEntryNames(dirFd, names))
        return err;
    for (const QByteArray &name : names) {
        if (const int err = removeEntry(dirFd, name.constData()))
            return err;
    }
    return 0;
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
int removeCopiedEntry(int sourceFd, const char *name, int copyFd, const char *copyName, bool &kept)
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
                                              child.constData(), keptInside)) {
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

Result<void> renameExclusive(const QByteArray &from, const QByteArray &to)
{
    const QByteArray &f = from;
    const QByteArray &t = to;
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (!refusesNoReplace(errno))
        return Unexpected(errorFromErrno(errno, to, QStringLiteral("move")));
    struct stat st;
    if (::lstat(f.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, from, QStringLiteral("move")));
    if (!S_ISDIR(st.st_mode)) {
        // link() fails with EEXIST instead of replacing, and never follows a symlink.
        if (::link(f.constData(), t.constData()) == 0) {
            if (::unlink(f.constData()) != 0)
                return Unexpected(errorFromErrno(errno, from, QStringLiteral("move")));
            return {};
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return Unexpected(errorFromErrno(errno, to, QStringLiteral("move")));
    }
    return renameOverPlaceholder(f, t, S_ISDIR(st.st_mode), to);
}

Result<void> removeTree(const QByteArray &path)
{
    const QByteArray &p = path;
    if (const int err = removeEntry(AT_FDCWD, p.constData()))
        return Unexpected(errorFromErrno(err, path, QStringLiteral("remove")));
    return {};
}

Result<bool> removeCopiedTree(const QByteArray &source, const QByteArray &copy)
{
    const QByteArray &s = source;
    const QByteArray &c = copy;
    bool kept = false;
    if (const int err = removeCopiedEntry(AT_FDCWD, s.constData(), AT_FDCWD, c.constData(), kept))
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
