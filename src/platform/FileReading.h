#pragma once

#include "platform/UniqueFd.h"

#include <QUrl>

namespace Vorel {

// Opens a file: URL for reading by its exact path bytes; an invalid descriptor when
// it cannot be opened or is not a local file.
UniqueFd openForReading(const QUrl &url);

// Reads up to `length` bytes at `offset`, going on after interruptions and short
// reads; the count read (less only at the end of the file), or -1 on a read error.
qint64 readAt(int fd, qint64 offset, char *out, qint64 length);

} // namespace Vorel
