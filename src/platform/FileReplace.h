#pragma once

#include "platform/Error.h"

#include <QByteArray>

namespace Vorel {

// Replaces the contents of the file at `path` (exact bytes) with `data` so that a
// reader sees either the old file or the new one, never half of each: the data go
// into a new file in the same folder, are flushed, get the old file's mode, owner
// (where permitted) and every extended attribute (tags live there), and the new
// file is then renamed over the old one. A symbolic link stays a link: the file it
// points to is replaced. Whatever fails, the new file is removed and the old one
// is left whole.
Result<void> replaceFileContents(const QByteArray &path, const QByteArray &data);

} // namespace Vorel
