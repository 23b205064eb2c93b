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
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer for ever. No
    // controlling terminal, should the "file" be a terminal device.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == LinkPolicy::refuse)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::openat(folderFd, path.constData(), flags));
    if (!fd)
        return fd;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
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
