#include "platform/FileReading.h"

#include "platform/LocalPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

UniqueFd openForReading(const QByteArray &path, LinkPolicy links)
{
    return openForReadingAt(AT_FDCWD, path, links);
}

UniqueFd openForReadingAt(int folderFd, const QByteArray &path, LinkPolicy links)
{
    if (path.isEmpty())
        return UniqueFd();
    // Looked at before it is opened: opening a device has effects of its own (a tape
    // rewinds, a watchdog starts, a terminal may become the controlling one), and a FIFO
    // or a device may have been swapped in under a listed name. An O_PATH descriptor
    // opens nothing; only a regular file is then opened, through that very descriptor,
    // so nothing swapped in between is reached.
    int lookFlags = O_PATH | O_CLOEXEC;
    if (links == LinkPolicy::refuse)
        lookFlags |= O_NOFOLLOW;
    const UniqueFd look(::openat(folderFd, path.constData(), lookFlags));
    if (!look)
        return UniqueFd();
    struct stat seen;
    if (::fstat(look.get(), &seen) != 0 || !S_ISREG(seen.st_mode)) {
        errno = EINVAL;
        return UniqueFd();
    }
    // O_NONBLOCK and no controlling terminal all the same, should the reopening reach
    // something else after all.
    UniqueFd fd(::open(descriptorPath(look.get()).constData(),
                       O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return fd;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != seen.st_dev
        || info.st_ino != seen.st_ino) {
        errno = EINVAL;
        return UniqueFd();
    }
    // Regular files never block on reads, but callers may hand the descriptor on.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status == -1 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) == -1)
        return UniqueFd();
    return fd;
}

UniqueFd openForReading(const QUrl &url, LinkPolicy links)
{
    return openForReading(localPathBytes(url), links);
}

qint64 readAt(int fd, qint64 offset, char *out, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, size_t(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace Vorel
