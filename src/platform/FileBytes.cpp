/*
 * Sizes one buffer from fstat on the open descriptor and fills it with a single readAt from offset
 * 0.
 */
#include "platform/FileBytes.h"

#include "platform/FileReading.h"

#include <sys/stat.h>

namespace Vorel {

std::optional<QByteArray> readFileBytes(const QUrl &url, qint64 maximumBytes)
{
    UniqueFd fd = openForReading(url);
    struct stat info
    {
    };
    // The size is checked before the buffer is allocated; a file of exactly `maximumBytes` still
    // passes.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > maximumBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(fd.get(), 0, bytes.data(), bytes.size());
    if (count < 0)
        return std::nullopt;
    bytes.truncate(count);
    return bytes;
}

} // namespace Vorel
