#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <sys/types.h>

namespace Vorel {

// Reads the extended attribute `attribute` of the entry `name` inside the folder
// open as `folderFd`, never following a link. Uses getxattrat (Linux 6.13) so a
// listing pays no path lookup per entry, and `fullPath` with lgetxattr on older
// kernels. Returns the value's length, or -1 with errno set (ENODATA: none).
ssize_t readAttributeAt(int folderFd,
                        const char *name,
                        const char *fullPath,
                        const char *attribute,
                        void *buffer,
                        size_t size);

// Sets the extended attribute `attribute` of `path` to `value`, never following a
// link; an empty `value` removes the attribute (absent already counts as done).
Result<void> writeAttribute(const QByteArray &path, const char *attribute, const QByteArray &value);

// Gives the open file `out` every extended attribute of the open file `in` that its
// file system takes. Attributes it refuses (another file system's namespaces,
// trusted.* without the right) are left behind, as every copier does; the names of
// those the user would miss (user.*: tags and comments; the access lists) come back,
// security.* and trusted.* never do.
QStringList copyAllAttributes(int in, int out);

} // namespace Vorel
