#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

namespace Vorel {

enum class LinkPolicy
{
    follow,
    refuse, // a link as the last component fails to open (O_NOFOLLOW)
};

// Opens a regular file: URL for reading by its exact path bytes; an invalid
// descriptor when it cannot be opened, is not a local file or is no regular file.
// Files from outside may be FIFOs or devices swapped in under a listed name: the open
// never blocks on one, and the descriptor it hands back is blocking again.
UniqueFd openForReading(const QUrl &url, LinkPolicy links = LinkPolicy::follow);
UniqueFd openForReading(const QByteArray &path, LinkPolicy links = LinkPolicy::follow);
// The same for the entry `name` of the folder open as `folderFd`, so that what is read
// comes from the folder that was checked, not from whatever the path names by then.
UniqueFd openForReadingAt(int folderFd,
                          const QByteArray &name,
                          LinkPolicy links = LinkPolicy::follow);

// The name that opens again the file open as `fd`, for what takes only a path (a library,
// a second descriptor): the very file checked, not whatever its path names by now.
inline QByteArray descriptorPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// Reads up to `length` bytes at `offset`, going on after interruptions and short
// reads; the count read (less only at the end of the file), or -1 on a read error.
qint64 readAt(int fd, qint64 offset, char *out, qint64 length);

} // namespace Vorel
