#pragma once

#include "operations/TransferPlan.h"
#include "platform/Error.h"

#include <QList>
#include <QUrl>
#include <QUuid>
#include <Qt>
#include <functional>
#include <optional>

class QMimeData;
class QUndoStack;

namespace Vorel {

class TransferQueue;

// Why transferIntoFolder submitted nothing, for the caller to show.
struct TransferRefusal
{
    bool nothingLeft = false;    // no source, or each one is the destination or holds it
    std::optional<Error> reason; // with sources given: why none could go (say it, or beep)
};

// The one way local items are copied or moved into a local folder: sources that are
// the destination or contain it are left out (`refusal` says so when none is left),
// clashes are settled through `resolver`, and the plan goes to `queue`. True when a
// plan with at least one step was submitted; the transfer itself runs later, as the
// job `submittedJob` receives when given.
bool transferIntoFolder(const QList<QUrl> &sources,
                        const QUrl &destination,
                        TransferKind kind,
                        TransferQueue &queue,
                        ConflictResolver &resolver,
                        QObject *window = nullptr,
                        QUndoStack *undoStack = nullptr,
                        QUuid *submittedJob = nullptr,
                        TransferRefusal *refusal = nullptr);

// What a transfer planned in the background came to: the job that goes on (null when
// none does) and, when none does, why.
struct TransferOutcome
{
    QUuid job;
    TransferRefusal refusal;
};

// As transferIntoFolder, with everything that reads the file system off the main
// thread: the job joins `queue` at once and holds its place while its plan is built;
// each clash is put to the user through `question` on the main thread while the
// planner waits. `done` gets the outcome on the main thread, unless the job was
// cancelled first. Returns the job.
QUuid transferIntoFolderInBackground(const QList<QUrl> &sources,
                                     const QUrl &destination,
                                     TransferKind kind,
                                     TransferQueue &queue,
                                     ConflictQuestion question,
                                     QObject *window,
                                     QUndoStack *undoStack,
                                     std::function<void(const TransferOutcome &)> done);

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
