#pragma once

#include <QList>
#include <QUrl>
#include <Qt>
#include <optional>

class QMimeData;

namespace Vorel {

// The local file URLs a clipboard or drag carries, in order: `text/uri-list`, else the
// GNOME form; empty when there are none or any entry is not a local file.
QList<QUrl> readFileUrls(const QMimeData *data);

// Whether a drop of `dragged` on `destination` copies: Ctrl forces a copy and Shift
// a move; otherwise items from another volume are copied and those on the same
// volume moved (only the first item decides).
bool dragOperationIsCopy(const QList<QUrl> &dragged,
                         const QUrl &destination,
                         Qt::KeyboardModifiers modifiers);

// The answer to a proposed drop: no action onto an item itself, or for a move into
// the folder the items are already in; else copy or move.
Qt::DropAction
validateDropTarget(const QList<QUrl> &dragged, const QUrl &target, Qt::KeyboardModifiers modifiers);

// The same answer with the volume question answered by the caller, so that a
// drag over a folder never waits on the file system: `sameVolume` is whether
// the first dragged item and the target share a volume, none while unknown,
// which counts as another volume (a copy: never a move that was not meant).
Qt::DropAction dropActionFor(const QList<QUrl> &dragged,
                             const QUrl &target,
                             Qt::KeyboardModifiers modifiers,
                             std::optional<bool> sameVolume);

} // namespace Vorel
