#include "platform/FileOperations.h"

#include "platform/UniqueFd.h"

#include <QFile>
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

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

bool refusesNoReplace(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// For file systems without RENAME_NOREPLACE: claim `to` with an empty item of our
// own (creation is exclusive), then rename over it. Renaming onto our own empty
// placeholder replaces nothing anybody else owns.
Result<void> renameOverPlaceholder(const QByteArray &from,
                                   const QByteArray &to,
                                   bool isFolder,
                                   const QString &toPath)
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
    }
    for (const QByteArray &name : names) {
        if (const int err = removeEntry(dirFd, name.constData()))
            return err;
    }
    return 0;
}

} // namespace

Result<void> renameExclusive(const QString &from, const QString &to)
{
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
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

Result<void> removeTree(const QString &path)
{
    const QByteArray p = encoded(path);
    if (const int err = removeEntry(AT_FDCWD, p.constData()))
        return Unexpected(errorFromErrno(err, path, QStringLiteral("remove")));
    return {};
}

Result<void> syncFileSystem(const QString &path)
{
    UniqueFd fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd || ::syncfs(fd.get()) != 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("write")));
    return {};
}

QString nameWithinBytes(const QString &name, qsizetype maxBytes)
{
    QString cut = name;
    while (!cut.isEmpty() && encoded(cut).size() > maxBytes) {
        // Never split a surrogate pair: half a character encodes as a replacement.
        const bool pair = cut.size() >= 2 && cut.back().isLowSurrogate()
                          && cut.at(cut.size() - 2).isHighSurrogate();
        cut.chop(pair ? 2 : 1);
    }
    return cut;
}

bool folderIgnoresCase(const QString &path)
{
    const QByteArray p = encoded(path);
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
