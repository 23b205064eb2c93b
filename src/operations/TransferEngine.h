#pragma once

#include "operations/TransferPlan.h"
#include "operations/TransferProgress.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <optional>

namespace Vorel {

// One item carried out by placing: where it came from and where it went.
struct TransferPair
{
    QUrl from;
    QUrl to;

    friend bool operator==(const TransferPair &, const TransferPair &) = default;
};

struct TransferResult
{
    // Every step carried out by placing, in order; replaced and merged items are
    // never listed. A placed item whose moved source could not be removed is listed
    // too (the error says so), so that Undo knows where it went.
    QList<TransferPair> transferred;
    // Set once a replace or merge step has started: items went to the Trash, so the
    // job cannot be undone.
    bool irreversible = false;
    std::optional<Error> error; // the first failure; never set for a cancelled run
    bool cancelled = false;
    // Each placed item (by where it is now) as it was right after placing, so that an
    // undo can tell whether it is still the item this job made.
    QHash<QUrl, ItemStamp> placedStamps;
    // The steps of an undo left alone because their item changed or vanished since.
    QList<QUrl> leftAlone;
    // What steps that succeeded still have to say: the items a copy left out (sockets,
    // devices), each note naming the user's item. Shown once the job is over.
    QList<Error> notes;
};

enum class AfterError
{
    stop,      // a transfer ends at its first failure
    keepGoing, // an undo handles every item and reports the first failure
};

// Carries out a plan on the calling (background) thread: every item is staged under
// a hidden name in its destination folder and given its final name by a rename that
// never overwrites; a replaced item goes to the Trash and comes back when the
// replacement cannot be completed.
TransferResult runTransferPlan(const TransferPlan &plan,
                               TransferProgress &progress,
                               AfterError afterError = AfterError::stop);

// Moves each item to the Trash in the given order (the undo of a copy); handles
// every item and reports the first failure. `transferred` lists (item, trashed path).
TransferResult trashItems(const QList<TransferStep> &steps, TransferProgress &progress);

// What an undo or redo step had done to the items it left alone.
enum class UndoneAction
{
    copied,
    moved,
    renamed,
    made,
};

// The one message after an undo or redo step that left items alone because another
// program changed, replaced or removed them since the step's action: it names them.
Error leftAloneError(const QList<QUrl> &items, UndoneAction action);

// Bytes of the given items and everything beneath folders among them (lstat sizes;
// links count as themselves). Unreadable items count 0.
qint64 treeByteSize(const QList<QUrl> &urls);

// Copies or moves `source` to the free `destination`. `placed` is set once the item
// has its final name, even when removing the source of a move fails afterwards.
Result<void> placeItem(const QUrl &source,
                       const QUrl &destination,
                       TransferKind kind,
                       TransferProgress &progress,
                       bool *placed = nullptr);

// Puts `source` in the place of `existing`, which goes to the Trash.
Result<void> replaceItem(const QUrl &existing,
                         const QUrl &source,
                         TransferKind kind,
                         TransferProgress &progress);

// "." + name + ".partial-" + a new upper-case UUID, next to `destination`; a long
// name is shortened so the whole stays within the 255-byte limit.
QByteArray stagingPath(const QByteArray &destination);

} // namespace Vorel
