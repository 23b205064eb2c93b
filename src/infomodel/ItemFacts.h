#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace Vorel {

// Facts of one local item that a Get Info window shows beyond its FileItem.
// Every call here is blocking: run them off the main thread.

// The immutable attribute of the item itself; false when it cannot be read.
bool isItemLocked(const QByteArray &path);

// Sets or clears the immutable attribute on the item itself (never through a
// link). Needs CAP_LINUX_IMMUTABLE and a file system that keeps the flag; the
// failure then names the item in a sentence.
Result<void> setItemLocked(const QByteArray &path, bool locked);

// Blocks allocated on disk × 512; absent when the item cannot be examined.
std::optional<qint64> allocatedSize(const QByteArray &path);

// Where a download came from, as browsers record it: the origin URL, then the
// referring page, each when present.
QStringList whereFroms(const QByteArray &path);

// The newest visit of `fileUrl` (encoded form) in the desktop's recently-used
// list, $XDG_DATA_HOME/recently-used.xbel; absent when it is not listed.
std::optional<QDateTime> lastOpenedDate(const QByteArray &encodedFileUrl);

} // namespace Vorel
