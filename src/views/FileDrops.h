#pragma once

#include "operations/TransferEntry.h"

#include <QList>
#include <QUrl>

class QMimeData;

namespace Vorel {

// The file URLs a drag carries, in order; empty when it carries none. Whether the
// drop copies or moves, and whether a folder takes it at all, is the transfer
// entry's decision (`dragOperationIsCopy`, `validateDropTarget`).
QList<QUrl> readDraggedFileURLs(const QMimeData *data);

} // namespace Vorel
