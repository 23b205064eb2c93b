#include "platform/FileReplace.h"

#include "platform/ExtendedAttributes.h"
#include "platform/UniqueFd.h"

#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString shown(const QByteArray &path) { return QString::fromUtf8(path); }

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a chain of links ends at; the path itself when it is no link. A dangling
// link resolves to the missing file it names, so the save creates it there.
Result<QByteArray> resolveLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return Unexpected(errorFromErrno(errno, shown(path), QStringLiteral("save")));
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return Unexpected(errorFromErrno(ELOOP, shown(path), QStringLiteral("save")));
}

Result<void> writeAll(int fd, const QByteArray &data, const QByteArray &path)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected(errorFromErrno(errno, shown(path), QStringLiteral("save")));
        }
        p += n;
        left -= n;
    }
    // The rename must not make a name point at data still only in the page cache.
    if (::fsync(fd) != 0)
        return Unexpected(errorFromErrno(errno, shown(path), QStringLiteral("save")));
    return {};
}

// A name in `folder` that no other item has, hidden and recognisable as ours.
QByteArray temporaryName(const QByteArray &folder, const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1).left(200);
    return folder + "/." + name + ".saving-"
           + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

Result<void> replaceFileContents(const QByteArray &requestedPath, const QByteArray &data)
{
    const auto resolved = resolveLinks(requestedPath);
    if (!resolved)
        return Unexpected(resolved.error());
    const QByteArray path = *resolved;
    const QByteArray folder = folderOf(path);

    struct stat old;
    const bool hadOld = ::stat(path.constData(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode))
        return Unexpected(errorFromErrno(EISDIR, shown(path), QStringLiteral("save")));
    UniqueFd oldFd(hadOld ? ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1);

    // An unnamed file first: if the program dies while writing, nothing is left behind.
    const mode_t mode = hadOld ? (old.st_mode & 07777) : 0666;
    UniqueFd fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    bool unnamed = fd.isValid();
    QByteArray temporary;
    if (!unnamed) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Unexpected(errorFromErrno(errno, shown(path), QStringLiteral("save")));
        for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
            temporary = temporaryName(folder, path);
            fd.reset(::open(temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd && errno != EEXIST)
                return Unexpected(errorFromErrno(errno, shown(path), QStringLiteral("save")));
        }
        if (!fd)
            return Unexpected(errorFromErrno(EEXIST, shown(path), QStringLiteral("save")));
    }
    const auto discard = [&] {
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
    };

    if (auto written = writeAll(fd.get(), data, path); !written) {
        discard();
        return written;
    }
    if (hadOld) {
        // Only the superuser may give a file away; otherwise keep the group when we can.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
            ::fchown(fd.get(), uid_t(-1), old.st_gid);
        if (oldFd)
            copyAllAttributes(oldFd.get(), fd.get());
    }
    // After the owner: chown clears the set-id bits. A new file follows the umask.
    if (hadOld) {
        if (::fchmod(fd.get(), mode) != 0) {
            const int err = errno;
            discard();
            return Unexpected(errorFromErrno(err, shown(path), QStringLiteral("save")));
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), mode & ~mask);
    }

    if (unnamed) {
        // linkat by descriptor needs a capability; the /proc name does not.
        const QByteArray procName = "/proc/self/fd/" + QByteArray::number(fd.get());
        for (int attempt = 0; attempt < 16; ++attempt) {
            temporary = temporaryName(folder, path);
            if (::linkat(AT_FDCWD, procName.constData(), AT_FDCWD, temporary.constData(),
                         AT_SYMLINK_FOLLOW)
                == 0)
                break;
            const int err = errno;
            temporary.clear();
            if (err != EEXIST)
                return Unexpected(errorFromErrno(err, shown(path), QStringLiteral("save")));
        }
        if (temporary.isEmpty())
            return Unexpected(errorFromErrno(EEXIST, shown(path), QStringLiteral("save")));
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int err = errno;
        discard();
        return Unexpected(errorFromErrno(err, shown(path), QStringLiteral("save")));
    }
    return {};
}

} // namespace Vorel
