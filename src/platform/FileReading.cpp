#include "platform/FileReading.h"

#include "platform/LocalPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Vorel {

UniqueFd openForReading(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return UniqueFd();
    // No controlling terminal, should the "file" be a terminal device.
    return UniqueFd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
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
