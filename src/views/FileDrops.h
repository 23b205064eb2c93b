#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace Vorel {

// The file URLs a drag carries, in order; empty when it carries none.
QList<QUrl> readDraggedFileURLs(const QMimeData *data);

// Ctrl forces a copy and Shift a move, as Linux file managers do; otherwise a
// drag between file systems copies and a drag within one moves. When either
// side cannot be examined the drag copies, which never loses the source.
bool dragOperationIsCopy(const QList<QUrl> &urls,
                         const QUrl &destination,
                         Qt::KeyboardModifiers modifiers);

// What a drop of `urls` onto `target` would do: nothing when it carries no files
// or drops a folder onto itself, nothing for a move into the folder the items
// are already in, else copy or move.
Qt::DropAction
validateDropTarget(const QList<QUrl> &urls, const QUrl &target, Qt::KeyboardModifiers modifiers);

} // namespace Vorel
