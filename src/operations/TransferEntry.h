#pragma once

#include "operations/TransferPlan.h"
#include "platform/Error.h"

#include <QList>
#include <QUrl>
#include <QUuid>
#include <Qt>
#include <functional>
#include <optional>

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

} // namespace Vorel
