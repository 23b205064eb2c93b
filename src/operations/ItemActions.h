#pragma once

#include "operations/ItemFileChanges.h"
#include "operations/ItemUndoCommands.h"
#include "operations/TransferPlan.h"
#include "platform/Error.h"
#include "platform/ItemStamp.h"
#include "platform/SerialQueue.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace Vorel {

class ConflictResolver;
class FolderSizeCalculator;
class ItemActionAlerts;
class TransferQueue;

// "Delete “a.txt” immediately?" for one item, "Delete 4 items immediately?" otherwise.
QString deleteConfirmationMessage(const QList<QUrl> &items);

// The browser window's commands that change items where they are: rename (one or a
// batch), Move to Trash, Delete Immediately, New Folder, New Text File, Duplicate,
// Compress. One service for the application, on the main thread; every call names
// the window that asked (alerts become sheets on it, may be null) and its undo stack
// (may be null: nothing is registered). The long ones (trash, delete, compress) run on
// a thread of their own and report back on the main thread through the signals below,
// after their errors are shown and their undo is registered.
class ItemActions final : public QObject
{
    Q_OBJECT
public:
    // `alerts` shows what the actions have to say and must outlive this object.
    explicit ItemActions(ItemActionAlerts &alerts, QObject *parent = nullptr);
    // Stops trash, delete and compress work at their next item and waits for it.
    ~ItemActions() override;

    // Emptied after Move to Trash and Delete Immediately (the sizes it holds are stale).
    void setFolderSizeCalculator(FolderSizeCalculator *calculator);
    // Where Duplicate sends its copy, and who is asked to settle its name clashes.
    void setTransferQueue(TransferQueue *queue, ConflictQuestion question);

    // Renames `item` to `newName` (trimmed of blanks and line breaks) in the background,
    // after the file changes asked for before it. `done` gets nothing when the name is
    // unchanged, refused, taken (an application-modal notice, always) or the move failed;
    // otherwise the new URL, with "Rename" registered for undo and redo.
    using Renamed = std::function<void(const std::optional<QUrl> &renamed)>;
    void renameItem(const QUrl &item,
                    const QString &newName,
                    QObject *window,
                    QUndoStack *undoStack,
                    bool showErrors,
                    Renamed done = {});

    // All renames or none: every item is first parked under ".rename-<UUID>" in its
    // folder, then given its new name, so swaps and chains work. On a failure every
    // item goes back and nothing is registered; otherwise one "Rename" undoes the batch.
    // Carried out in the background, after the file changes asked for before it;
    // `done` learns whether the batch was carried out.
    void applyRenames(const QList<RenamePair> &pairs,
                      QObject *window,
                      QUndoStack *undoStack,
                      bool showErrors,
                      std::function<void(bool carriedOut)> done = {});

    // Registers, named `actionName`, the undo of a move just done: undoing moves the
    // item now at `from` back to `to`, redoing moves it to `from` again, and so on while
    // the moves succeed; a failing one shows its error and ends the chain. `stamp`, the
    // item as it was at `from` right after the move: a step finding another item there
    // leaves it alone and says so.
    void registerMoveUndo(const QUrl &from,
                          const QUrl &to,
                          const QString &actionName,
                          QObject *window,
                          QUndoStack *undoStack,
                          bool showErrors,
                          std::optional<ItemStamp> stamp = std::nullopt);

    // Turns `tag` on for every item, or off when every item has it, in the background
    // and in line with the other changes; `written` is called on the main thread once
    // it is done, failed or not.
    void toggleTagOf(const QString &tag,
                     const QList<QUrl> &items,
                     QObject *window,
                     bool showErrors,
                     std::function<void()> written);

    // Moves the items to the Trash in the background, stopping at the first failure;
    // the items trashed are undoable as "Move to Trash". Ends with `itemsTrashed`, then
    // `done`.
    void moveToTrash(const QList<QUrl> &items,
                     QObject *window,
                     QUndoStack *undoStack,
                     bool showErrors,
                     std::function<void()> done = {});

    // Asks (application-modal, critical) and on Delete calls deleteImmediately; `done`
    // follows only a deletion.
    void confirmDeleteImmediately(const QList<QUrl> &items,
                                  QObject *window,
                                  bool showErrors,
                                  QUndoStack *undoStack = nullptr,
                                  std::function<void()> done = {});
    // Removes the items for good in the background, never following a link, stopping
    // at the first failure. Ends with `itemsDeleted`, then `done`. Once anything is gone
    // `undoStack` is cleared: an older undo could otherwise act on what stands in its place.
    void deleteImmediately(const QList<QUrl> &items,
                           QObject *window,
                           bool showErrors,
                           QUndoStack *undoStack = nullptr,
                           std::function<void()> done = {});

    // A new folder / empty file with a free name for `baseName` ("untitled folder",
    // "untitled.txt") in `folder`, never replacing anything; undoable as "New Item".
    // Made in the background, one after another in the order asked, the free name
    // picked by the job that makes the item. `done` gets the new item, or nothing
    // once a failure was shown.
    using Created = std::function<void(const std::optional<QUrl> &item)>;
    void createFolder(const QUrl &folder,
                      const QString &baseName,
                      QObject *window,
                      QUndoStack *undoStack,
                      bool showErrors,
                      Created done = {});
    void createEmptyFile(const QUrl &folder,
                         const QString &baseName,
                         QObject *window,
                         QUndoStack *undoStack,
                         bool showErrors,
                         Created done = {});

    // Copies the items into the folder of the first one through the transfer queue
    // (copies get " copy" names; the queue registers "Copy"), planned in the background
    // while the job waits in the queue. False when nothing was submitted (no items, no
    // queue); a plan left with nothing to copy beeps or shows why. `copiesMade` gets the
    // copies once the queue has made them (not called when the job made none).
    bool duplicateItems(const QList<QUrl> &items,
                        QObject *window,
                        QUndoStack *undoStack,
                        std::function<void(const QList<QUrl> &copies)> copiesMade = {});

    // Zips the items into "<name>.zip" (one item) or "Archive.zip" beside the first item,
    // with a free name, in the background: written under a temporary name and renamed
    // into place, each item stored under its own name (links as links); undoable as
    // "Compress". A tool failure beeps. Ends with `itemsCompressed`.
    void compressItems(const QList<QUrl> &items,
                       QObject *window,
                       bool showErrors,
                       QUndoStack *undoStack = nullptr);

    // Registers, named `actionName`, the undo of an action that made `made` (Make Alias,
    // Uncompress): the items go to the Trash while each is the one made and unchanged.
    // Nothing is registered for an empty list or without a stack.
    void registerMadeItemsUndo(const QList<MadeItem> &made,
                               const QString &actionName,
                               QObject *window,
                               QUndoStack *undoStack,
                               bool showErrors);

    // Background work still running.
    int runningTaskCount() const { return m_running; }

Q_SIGNALS:
    // An undo asked from `window` (rename, batch rename, Move to Trash) put these items
    // back where they were.
    void itemsReturned(QObject *window, const QList<QUrl> &items);
    void itemsTrashed(const Vorel::TrashOutcome &outcome);
    void itemsDeleted(const Vorel::DeleteOutcome &outcome);
    void itemsCompressed(const Vorel::CompressOutcome &outcome);

private:
    void createItem(const QUrl &folder,
                    const QString &baseName,
                    bool isFolder,
                    QObject *window,
                    QUndoStack *undoStack,
                    bool showErrors,
                    Created done);
    void showError(const Error &error, QObject *window, bool showErrors);
    // Shows an undo step's failure on `window`, while this object lives.
    ErrorReport errorReport(QObject *window, bool showErrors);
    // Tells `itemsReturned` for `window`, while this object lives.
    ItemsReturned returnedTo(QObject *window);

    // Undo and redo steps run one after another on the I/O executor, in the order
    // asked: a redo never overtakes the undo before it. A step returns the report of
    // its failure, for the main thread; `after` is told whether it failed.
    struct PendingUndoStep
    {
        std::function<std::function<void()>()> step;
        std::function<void(bool failed)> after;
    };
    std::function<void(std::function<std::function<void()>()>, std::function<void(bool)>)>
    undoRunner();
    void runUndoStep(PendingUndoStep step);
    // Keeps `work` to be cancelled when this goes, letting go of what has finished.
    void stopWithThis(QFuture<void> work);
    // What every operation does with its work: counts it as running until it ends,
    // cancels it when this goes if it stops with this (work that waits its turn or
    // goes item by item), and hands its result to `done` on the main thread while this
    // exists. Operations put their work on the change queue, in the order asked for,
    // unless it may run for minutes (a child process: the tools' lane).
    enum class Stop
    {
        WithThis,
        AtItsEnd
    };
    template <typename T, typename Done> void follow(const QFuture<T> &work, Stop stop, Done done);
    SerialQueue &changeQueue();
    void startUndoStep();

    ItemActionAlerts *m_alerts;
    QPointer<FolderSizeCalculator> m_folderSizes;
    QPointer<TransferQueue> m_transferQueue;
    ConflictQuestion m_question;
    // Trashing, deleting and compressing under way or waiting their turn: cancelled when
    // this goes.
    QList<QFuture<void>> m_stoppable;
    int m_running = 0;
    QList<PendingUndoStep> m_undoSteps;
    // New items and renames are made in the order the user asked for them.
    std::unique_ptr<SerialQueue> m_changes;
};

} // namespace Vorel

Q_DECLARE_METATYPE(Vorel::TrashOutcome)
Q_DECLARE_METATYPE(Vorel::DeleteOutcome)
Q_DECLARE_METATYPE(Vorel::CompressOutcome)
