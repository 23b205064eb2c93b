#pragma once

#include "operations/ItemFileChanges.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QUndoCommand;
class QUndoStack;

namespace Vorel {

// Undo action names, as the Edit menu shows them.
QString renameActionName();      // "Rename"
QString moveToTrashActionName(); // "Move to Trash"
QString newItemActionName();     // "New Item"
QString compressActionName();    // "Compress"
QString uncompressActionName();  // "Uncompress"
QString makeAliasActionName();   // "Make Alias"

// An item an action made, and how it was right after (none: not known).
struct MadeItem
{
    QUrl url;
    std::optional<ItemStamp> stamp;
};

// Runs one undo or redo step on the I/O executor, after the steps asked before it.
// The step returns, for the main thread, the report of its failure; none on success.
// It tells ItemChanges itself which items it moved, as the actions it takes back did,
// so that live results show the items under their names again at once.
using UndoStep = std::function<std::function<void()>()>;
using UndoRunner = std::function<void(UndoStep step, std::function<void(bool failed)> after)>;
// Shows a step's failure, on the main thread.
using ErrorReport = std::function<void(const Error &)>;
// Told, on the main thread, of the items an undo put back where they were, so that the
// window can select them.
using ItemsReturned = std::function<void(const QList<QUrl> &items)>;
// Shows what went wrong in a batch, on the main thread.
using BatchReport = std::function<void(const BatchResult &)>;

// What an undo action acts on, by every name it uses. An undo that cannot be redone
// drops the redo entries above it only when one of them acts on one of its items (the
// same path, or one inside or around it): the redo of an unrelated step stays offered.
// A command that does not say is taken to act on anything.
class UndoItems
{
public:
    virtual QList<QUrl> touchedItems() const = 0;

protected:
    ~UndoItems() = default; // commands are deleted by their stack
};

// The undoable item commands. Their steps call the file changes through `runner`,
// off the main thread; a failing step ends the chain and the action leaves the stack.

// The undo of a move already done (the item went `to` → `from`): undo moves it back
// to `to`, redo to `from` again. `stamp`: the item as it was at `from` after the move.
QUndoCommand *makeMoveUndoCommand(const QUrl &from,
                                  const QUrl &to,
                                  const QString &name,
                                  QUndoStack *stack,
                                  UndoRunner runner,
                                  ErrorReport report,
                                  std::optional<ItemStamp> stamp,
                                  ItemsReturned returned = {});
// The undo of a whole batch of renames: undo runs the reversed batch, redo the batch
// again, each through the same two phases.
QUndoCommand *makeBatchRenameUndoCommand(const BatchResult &result,
                                         QUndoStack *stack,
                                         UndoRunner runner,
                                         BatchReport report,
                                         ItemsReturned returned = {});
// The undo of Move to Trash; it cannot be redone, so it leaves the stack once undone.
QUndoCommand *makeTrashUndoCommand(QList<TrashedItem> trashed,
                                   QUndoStack *stack,
                                   UndoRunner runner,
                                   ErrorReport report,
                                   ItemsReturned returned = {});
// The undo of a new folder or file: it goes to the Trash, as long as it is the item
// made and unchanged since. It cannot be redone.
QUndoCommand *makeNewItemUndoCommand(const QUrl &item,
                                     std::optional<ItemStamp> stamp,
                                     QUndoStack *stack,
                                     UndoRunner runner,
                                     ErrorReport report);
// The same for the items another action made (an archive, the folders an extraction
// made, links), named `name`: undo sends each to the Trash, last first, as long as it
// is the item made and unchanged since; the others are left alone and named.
QUndoCommand *makeMadeItemsUndoCommand(const QString &name,
                                       QList<MadeItem> made,
                                       QUndoStack *stack,
                                       UndoRunner runner,
                                       ErrorReport report);

} // namespace Vorel
