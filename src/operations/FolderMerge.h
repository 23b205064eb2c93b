#pragma once

#include "operations/TransferPlan.h"
#include "operations/TransferProgress.h"
#include "platform/Error.h"

#include <QUrl>

namespace Vorel {

// Merges the folder `source` into the existing folder `destination`: what is missing
// is added, folders meeting folders are merged in turn, a newer incoming file
// replaces the existing one (which goes to the Trash), an incoming item that is not
// newer stays where it is, and a folder meeting a non-folder is added under a free
// name. For a move, source folders left empty are removed. Stops at the first
// failure; what was done stays done.
Result<void> mergeFolders(const QUrl &source,
                          const QUrl &destination,
                          TransferKind kind,
                          TransferProgress &progress);

// The item's modification time in nanoseconds since the epoch; the lowest value when
// it cannot be read.
qint64 itemModificationTime(const QUrl &url);

} // namespace Vorel
