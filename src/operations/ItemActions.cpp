/*
 * Carries out commands on files and folders without making the caller wait for the disk. Most
 * commands put a job on the serial queue of changeQueue() and give its future to follow(), whose
 * handler announces the touched items, shows errors, pushes an undo command and calls the caller's
 * callback last. Duplicating goes through the transfer queue instead, and compressing through the
 * tools' lane. Undo and redo come back through undoRunner(), which runs one step at a time.
 * Handlers hold windows and undo stacks as QPointer, since either may be gone when the work ends.
 */
#include "operations/ItemActions.h"

#include "model/FileItem.h"
#include "model/FolderSizeCalculator.h"
#include "model/FreeNames.h"
#include "model/ItemChanges.h"
#include "model/ProcessRunner.h"
#include "operations/ItemActionAlerts.h"
#include "operations/TransferEngine.h"
#include "operations/TransferEntry.h"
#include "operations/TransferQueue.h"
#include "platform/DirectoryStream.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "platform/WhenFinished.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// Serves the free functions of this file. Inside the members, name lookup finds the class's own
// static tr() first, which uses the same context, so the context string here has to match the
// class name.
QString tr(const char *text) { return QCoreApplication::translate("Vorel::ItemActions", text); }

// The item's name as the user sees it, for messages.
QString fileName(const QUrl &url) { return displayName(localFileName(itemPath(url))); }

QByteArray folderOf(const QByteArray &path) { return parentLocalPath(path); }

} // namespace

// One item is named, as in “Delete “a.txt” immediately?”; otherwise the count is given, as in
// “Delete 3 items immediately?”. The callers here return early on an empty list, so a count of 0
// isn't shown.
QString deleteConfirmationMessage(const QList<QUrl> &items)
{
    if (items.size() == 1)
        return tr("Delete “%1” immediately?").arg(fileName(items.first()));
    return tr("Delete %1 items immediately?").arg(items.size());
}

ItemActions::ItemActions(ItemActionAlerts &alerts, QObject *parent)
    : QObject(parent)
    , m_alerts(&alerts)
{
}

// Work not yet begun never runs; work still running stops between items and reports to
// nobody, as nothing waits for it.
ItemActions::~ItemActions()
{
    // Reaches just the jobs followed with Stop::WithThis: trashing, deleting and compressing.
    // Renames, tags and new items are followed with Stop::AtItsEnd and are not in this list, so
    // they are not cancelled halfway.
    for (QFuture<void> &work : m_stoppable)
        work.cancel();
}

// Counts the job in m_running from this call until it ends, and passes its result to `done`. Both
// ways of ending, with a result or without one, take the count down again; a path that missed this
// would leave the object looking busy for good. `done` runs only when there is a result.
template <typename T, typename Done>
void ItemActions::follow(const QFuture<T> &work, Stop stop, Done done)
{
    ++m_running;
    if (stop == Stop::WithThis)
        stopWithThis(QFuture<void>(work));
    whenFinished(
        this, work,
        [this, done = std::move(done)](const T &result) mutable {
            // Lowered before `done` runs, so a callback that looks at the count no longer finds
            // this job in it.
            --m_running;
            done(result);
        },
        [this] { --m_running; });
}

void ItemActions::stopWithThis(QFuture<void> work)
{
    // Finished futures are dropped whenever a new one arrives, so the list doesn't grow with each
    // command over the life of the object.
    m_stoppable.removeIf([](const QFuture<void> &held) { return held.isFinished(); });
    m_stoppable.append(std::move(work));
}

// Gives undo commands a way to run their steps here without owning this object. The commands live
// on a stack that may outlast it, hence the QPointer: once this object is gone, a step is dropped
// and its `after` is not called.
std::function<void(std::function<std::function<void()>()>, std::function<void(bool)>)>
ItemActions::undoRunner()
{
    return [self = QPointer(this)](std::function<std::function<void()>()> step,
                                   std::function<void(bool)> after) {
        if (self)
            self->runUndoStep({std::move(step), std::move(after)});
    };
}

void ItemActions::runUndoStep(PendingUndoStep step)
{
    // The running step stays at the front of the list until it ends, so a size of 1 after
    // appending means nothing was running. If A runs and B arrives, the size is 2 and B waits; the
    // handler of A then removes A and starts B.
    m_undoSteps.append(std::move(step));
    if (m_undoSteps.size() == 1)
        startUndoStep();
}

void ItemActions::startUndoStep()
{
    ++m_running;
    // The step does the disk work and returns a function: an empty one means success, any other is
    // the failure report, called in the second handler rather than in the job. The step is copied
    // into the job, as its entry stays in the list meanwhile.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [step = m_undoSteps.first().step](const IoExecutor::Token &) { return step(); },
        [this](const std::function<void()> &failure) {
            --m_running;
            // Taken off only now, because its place at the front is what kept later steps from
            // starting alongside it.
            const PendingUndoStep done = m_undoSteps.takeFirst();
            if (failure)
                failure();
            // Called after the failure has been reported, with true when the step failed and false
            // when it succeeded.
            if (done.after)
                done.after(bool(failure));
            // Cleared after a failed step too, since it may have changed part of the items before
            // it stopped.
            if (m_folderSizes)
                m_folderSizes->clearCache();
            if (!m_undoSteps.isEmpty())
                startUndoStep();
        });
}

void ItemActions::setFolderSizeCalculator(FolderSizeCalculator *calculator)
{
    // May be null: each use checks it first, and without a calculator there is simply no cache to
    // clear.
    m_folderSizes = calculator;
}

void ItemActions::setTransferQueue(TransferQueue *queue, ConflictQuestion question)
{
    // duplicateItems() needs both the queue and the question, and returns false while either is
    // unset.
    m_transferQueue = queue;
    m_question = std::move(question);
}

void ItemActions::showError(const Error &error, QObject *window, bool showErrors)
{
    // The one place where `showErrors` is honoured. The name-taken alert, the beep and the
    // refusals of duplicateItems() go to m_alerts directly and appear regardless of it.
    if (showErrors)
        m_alerts->showError(error, window);
}

void ItemActions::renameItem(const QUrl &item,
                             const QString &newName,
                             QObject *window,
                             QUndoStack *undoStack,
                             bool showErrors,
                             Renamed done)
{
    // Both looks at the names and the move itself wait on the disk: on the file-change
    // lane, after the changes asked for before.
    follow(changeQueue().future([item, newName](const IoExecutor::Token &) {
        return renameToTypedName(item, newName);
    }),
           Stop::AtItsEnd,
           [this, item, newName, owner = QPointer(window), stack = QPointer(undoStack), showErrors,
            done = std::move(done)](const RenameOutcome &outcome) {
               if (outcome.renamed) {
                   // Old and new URL are both announced, since a view may show the folder the name
                   // left as well as the one it now stands in.
                   ItemChanges::shared().tell({item, *outcome.renamed});
                   // The order is where the item is now, then where undo takes it. After renaming
                   // a.txt to b.txt, `from` is b.txt and `to` is a.txt.
                   registerMoveUndo(*outcome.renamed, item, renameActionName(), owner, stack,
                                    showErrors, outcome.stamp);
               }
               if (outcome.isNameTaken)
                   m_alerts->showNameTaken(newName.trimmed());
               else if (outcome.error)
                   showError(*outcome.error, owner, showErrors);
               // Called after a failure as well, then with no URL, so the caller can end its
               // editing state either way.
               if (done)
                   done(outcome.renamed);
           });
}

void ItemActions::registerMoveUndo(const QUrl &from,
                                   const QUrl &to,
                                   const QString &actionName,
                                   QObject *window,
                                   QUndoStack *undoStack,
                                   bool showErrors,
                                   std::optional<ItemStamp> stamp)
{
    // Without a stack, or when it was destroyed while the job ran, the move stands but can't be
    // undone.
    if (!undoStack)
        return;
    auto report = [self = QPointer(this), window = QPointer(window), showErrors](const Error &e) {
        if (self)
            self->showError(e, window, showErrors);
    };
    undoStack->push(makeMoveUndoCommand(from, to, actionName, undoStack, undoRunner(),
                                        std::move(report), stamp, returnedTo(window)));
}

// Made on first use and owned by this object. Sharing one serial queue is what keeps the changes
// in the order they were asked for: a rename followed by Move to Trash reaches the disk as a
// rename first. There is no lock around the creation, so call it from the object's own thread
// only.
SerialQueue &ItemActions::changeQueue()
{
    if (!m_changes)
        m_changes = std::make_unique<SerialQueue>(IoExecutor::Lane::Mutation);
    return *m_changes;
}

void ItemActions::applyRenames(const QList<RenamePair> &pairs,
                               QObject *window,
                               QUndoStack *undoStack,
                               bool showErrors,
                               std::function<void(bool carriedOut)> done)
{
    // Shows what went wrong in one batch; shared by the first run, undo and redo.
    auto report = [self = QPointer(this), window = QPointer(window),
                   showErrors](const BatchResult &result) {
        if (!self)
            return;
        // Up to three messages can follow each other: the items left alone, the error that ended
        // the batch, and the paths of items that could not be put back. Items left alone are no
        // error by themselves, so the checks below still run.
        if (!result.leftAlone.isEmpty())
            self->showError(leftAloneError(result.leftAlone, UndoneAction::renamed), window,
                            showErrors);
        if (!result.error)
            return;
        self->showError(*result.error, window, showErrors);
        if (!result.notPutBack.isEmpty())
            self->showError(makeError(Error::Code::WriteUnknown,
                                      tr("Some items could not be put back. They are here:\n")
                                          + result.notPutBack.join(u'\n')),
                            window, showErrors);
    };
    follow(
        changeQueue().future([pairs](const IoExecutor::Token &) { return runRenameBatch(pairs); }),
        Stop::AtItsEnd,
        [this, stack = QPointer(undoStack), pairs, report = std::move(report),
         window = QPointer(window), done = std::move(done)](const BatchResult &result) mutable {
            QList<QUrl> touched;
            // Both names of each pair are announced even when the batch failed, as items may have
            // been moved and not put back. For a→b and b→c the list is a, b, b, c.
            for (const RenamePair &pair : pairs)
                touched << pair.from << pair.to;
            ItemChanges::shared().tell(touched);
            // Has to come before the push below, which moves `report` into the undo command and
            // leaves it unusable here.
            report(result);
            // A batch that ended with an error, or renamed nothing, gets no undo entry. One that
            // only left some items alone does, built from what was really done.
            if (!result.error && stack && !result.done.isEmpty())
                stack->push(makeBatchRenameUndoCommand(result, stack, undoRunner(),
                                                       std::move(report), returnedTo(window)));
            if (done)
                done(!result.error);
        });
}

void ItemActions::toggleTagOf(const QString &tag,
                              const QList<QUrl> &items,
                              QObject *window,
                              bool showErrors,
                              std::function<void()> written)
{
    // Nothing is queued for an empty list, and `written` is not called then.
    if (items.isEmpty())
        return;
    follow(changeQueue().future(
               [tag, items](const IoExecutor::Token &) { return toggleTag(tag, items); }),
           Stop::AtItsEnd,
           [this, window = QPointer(window), showErrors, written](const Result<void> &tagged) {
               if (!tagged)
                   showError(tagged.error(), window, showErrors);
               // Called whether or not the tagging succeeded: with several items, some may carry
               // the change although an error came back.
               if (written)
                   written();
           });
}

void ItemActions::moveToTrash(const QList<QUrl> &items,
                              QObject *window,
                              QUndoStack *undoStack,
                              bool showErrors,
                              std::function<void()> done)
{
    if (items.isEmpty())
        return;
    // In line with the renames and new items: one asked for before Move to Trash
    // happens before it, and Delete Immediately the same.
    follow(changeQueue().future(
               [items](const IoExecutor::Token &token) { return trashInOrder(items, token); }),
           Stop::WithThis,
           [this, window = QPointer(window), undoStack = QPointer(undoStack), showErrors,
            done = std::move(done)](const TrashOutcome &outcome) {
               // Built from the items really trashed, not from the request. If 2 of 5 went before
               // an error, those 2 are announced and can be undone, and the error is shown too.
               QList<QUrl> gone;
               for (const TrashedItem &item : outcome.trashed)
                   gone.append(item.former);
               ItemChanges::shared().tell(gone);
               if (outcome.error)
                   showError(*outcome.error, window, showErrors);
               if (!outcome.trashed.isEmpty()) {
                   if (m_folderSizes)
                       m_folderSizes->clearCache();
                   if (undoStack) {
                       undoStack->push(makeTrashUndoCommand(
                           outcome.trashed, undoStack, undoRunner(),
                           errorReport(window, showErrors), returnedTo(window)));
                   }
               }
               // Sent even when nothing was trashed, and after the undo command is on the stack,
               // so a receiver finds the stack up to date.
               Q_EMIT itemsTrashed(outcome);
               if (done)
                   done();
           });
}

void ItemActions::confirmDeleteImmediately(const QList<QUrl> &items,
                                           QObject *window,
                                           bool showErrors,
                                           QUndoStack *undoStack,
                                           std::function<void()> done)
{
    if (items.isEmpty())
        return;
    // The question may be answered long after this returns, so the callback holds this object, the
    // window and the stack weakly. If this object is gone by then, nothing is deleted.
    m_alerts->confirmDelete(deleteConfirmationMessage(items),
                            tr("This can’t be undone, and the items won’t go to the Trash."),
                            [self = QPointer(this), items, window = QPointer(window), showErrors,
                             undoStack = QPointer(undoStack), done = std::move(done)] {
                                if (self)
                                    self->deleteImmediately(items, window, showErrors, undoStack,
                                                            done);
                            });
}

void ItemActions::deleteImmediately(const QList<QUrl> &items,
                                    QObject *window,
                                    bool showErrors,
                                    QUndoStack *undoStack,
                                    std::function<void()> done)
{
    // Checked again because this can be called without the question before it. `done` is not
    // called for an empty list.
    if (items.isEmpty())
        return;
    follow(changeQueue().future(
               [items](const IoExecutor::Token &token) { return deleteInOrder(items, token); }),
           Stop::WithThis,
           [this, window = QPointer(window), undoStack = QPointer(undoStack), showErrors,
            done = std::move(done)](const DeleteOutcome &outcome) {
               // Sizes measured before are wrong now, as after a transfer.
               if (!outcome.removed.isEmpty() && m_folderSizes)
                   m_folderSizes->clearCache();
               // Nothing before a deletion can be undone safely: an older action may
               // name what was deleted, or what comes to stand in its place.
               if (!outcome.removed.isEmpty() && undoStack)
                   undoStack->clear();
               // Shown after the cache and the undo stack are dealt with: a deletion that stopped
               // partway has still removed items, and both depend on that, not on the error.
               if (outcome.error)
                   showError(*outcome.error, window, showErrors);
               Q_EMIT itemsDeleted(outcome);
               if (done)
                   done();
           });
}

void ItemActions::createFolder(const QUrl &folder,
                               const QString &baseName,
                               QObject *window,
                               QUndoStack *undoStack,
                               bool showErrors,
                               Created done)
{
    createItem(folder, baseName, true, window, undoStack, showErrors, std::move(done));
}

void ItemActions::createEmptyFile(const QUrl &folder,
                                  const QString &baseName,
                                  QObject *window,
                                  QUndoStack *undoStack,
                                  bool showErrors,
                                  Created done)
{
    createItem(folder, baseName, false, window, undoStack, showErrors, std::move(done));
}

void ItemActions::createItem(const QUrl &folder,
                             const QString &baseName,
                             bool isFolder,
                             QObject *window,
                             QUndoStack *undoStack,
                             bool showErrors,
                             Created done)
{
    // Turned into bytes before the job is queued, so the job carries plain copies and needs
    // nothing from this object.
    const QByteArray folderPath = itemPath(folder);
    const QByteArray name = baseName.toUtf8();
    follow(changeQueue().future([folderPath, name, isFolder](const IoExecutor::Token &) {
        return makeNewItem(folderPath, name, isFolder);
    }),
           Stop::AtItsEnd,
           [this, stack = QPointer(undoStack), owner = QPointer(window), showErrors,
            done = std::move(done)](const Result<NewItem> &made) {
               if (!made) {
                   showError(made.error(), owner, showErrors);
                   // A failure still reaches the caller, as an empty optional; nothing is
                   // announced and no undo entry is made.
                   if (done)
                       done(std::nullopt);
                   return;
               }
               ItemChanges::shared().tell({made->url});
               if (stack)
                   stack->push(makeNewItemUndoCommand(made->url, made->stamp, stack, undoRunner(),
                                                      errorReport(owner, showErrors)));
               if (done)
                   done(made->url);
           });
}

// Copies the items into the folder of the first one, also when others come from elsewhere: /a/x
// and /b/y both get their copies in /a. True means that a job was queued, not that copies exist;
// planning can still refuse it later.
bool ItemActions::duplicateItems(const QList<QUrl> &items,
                                 QObject *window,
                                 QUndoStack *undoStack,
                                 std::function<void(const QList<QUrl> &copies)> copiesMade)
{
    if (items.isEmpty() || !m_transferQueue || !m_question)
        return false;
    const QUrl destination = urlFromLocalPath(folderOf(itemPath(items.first())));
    // Watches for the job's end; dropped as well when the job never starts.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const QPointer<ItemActions> self(this);
    const QPointer<QObject> asker(window);
    // Planning resolves each item and reads the folder's names, which a disk that stops
    // answering stalls: the job waits in the queue for its plan, built in the background.
    const QUuid job = transferIntoFolderInBackground(
        items, destination, TransferKind::copy, *m_transferQueue, m_question, window, undoStack,
        [self, asker, connection](const TransferOutcome &outcome) {
            // A job id means the plan was accepted, and jobFinished reports the rest. A null id
            // means no job will run, so the watch is dropped and the reason shown, or a beep given
            // when nothing was left to copy.
            if (!outcome.job.isNull())
                return;
            QObject::disconnect(*connection);
            if (!self)
                return;
            if (outcome.refusal.reason)
                self->m_alerts->showError(*outcome.refusal.reason, asker);
            else if (outcome.refusal.nothingLeft)
                self->m_alerts->beep();
        });
    if (job.isNull())
        return false;
    // The connection then stays as default-constructed, and the disconnect in the refusal handler
    // has nothing to undo.
    if (!copiesMade)
        return true;
    *connection =
        connect(m_transferQueue, &TransferQueue::jobFinished, this,
                [connection, job, copiesMade](const QUuid &id, const TransferResult &result) {
                    // The signal comes for every job of the queue, so others are passed over. At
                    // the matching id the connection is cut, which makes this a single report;
                    // `copiesMade` is skipped when nothing was transferred.
                    if (id != job)
                        return;
                    QObject::disconnect(*connection);
                    QList<QUrl> copies;
                    for (const TransferPair &pair : result.transferred)
                        copies.append(pair.to);
                    if (!copies.isEmpty())
                        copiesMade(copies);
                });
    return true;
}

// Makes a reporter that undo commands can keep. It may be called long after the command ran: with
// this object gone it does nothing, and with just the window gone the error is shown with a null
// window.
ErrorReport ItemActions::errorReport(QObject *window, bool showErrors)
{
    return [self = QPointer(this), window = QPointer(window), showErrors](const Error &error) {
        if (self)
            self->showError(error, window, showErrors);
    };
}

// Emits itemsReturned only while the window still exists, since the signal is about bringing items
// back to that very window.
ItemsReturned ItemActions::returnedTo(QObject *window)
{
    return [self = QPointer(this), window = QPointer(window)](const QList<QUrl> &items) {
        if (self && window && !items.isEmpty())
            Q_EMIT self->itemsReturned(window, items);
    };
}

void ItemActions::registerMadeItemsUndo(const QList<MadeItem> &made,
                                        const QString &actionName,
                                        QObject *window,
                                        QUndoStack *undoStack,
                                        bool showErrors)
{
    // Nothing made means nothing to undo; an entry pushed anyway would show in the Undo menu
    // without effect.
    if (made.isEmpty() || !undoStack)
        return;
    undoStack->push(makeMadeItemsUndoCommand(actionName, made, undoStack, undoRunner(),
                                             errorReport(window, showErrors)));
}

void ItemActions::compressItems(const QList<QUrl> &items,
                                QObject *window,
                                bool showErrors,
                                QUndoStack *undoStack)
{
    if (items.isEmpty())
        return;
    // Sorts the items by folder and refuses clashing names before any process starts. /a/x, /a/y
    // and /b/z become the groups (/a: x, y) and (/b: z), with /a as working folder; /a/x with /b/x
    // ends in the error below and no archive.
    CompressTask task;
    task.workingFolder = folderOf(itemPath(items.first()));
    QHash<QByteArray, QByteArray> folderOfName; // name key → folder, to find two of one name
    for (const QUrl &item : items) {
        const QByteArray path = itemPath(item);
        const QByteArray name = localFileName(path);
        const QByteArray folder = folderOf(path);
        const QByteArray key = nameComparisonKey(name);
        if (const auto seen = folderOfName.constFind(key); seen != folderOfName.cend()) {
            if (*seen == folder)
                continue; // the same item twice
            // Both would be stored under one name, and unpacking would keep only one.
            showError(
                makeError(Error::Code::FileExists,
                          tr("The archive can’t hold two items named “%1”.").arg(displayName(name)),
                          tr("Compress items of different names, or compress each "
                             "folder’s items on their own."),
                          QFile::decodeName(path)),
                window, showErrors);
            return;
        }
        folderOfName.insert(key, folder);
        // A linear search rather than a hash keeps the groups in the order their folders first
        // appear in the selection.
        auto group = std::find_if(task.groups.begin(), task.groups.end(),
                                  [&](const auto &g) { return g.first == folder; });
        if (group == task.groups.end())
            task.groups.append({folder, {name}});
        else
            group->second.append(name);
    }
    // One item keeps its whole name, extension included: photo.png gives photo.png.zip. Several
    // give Archive.zip.
    const QByteArray proposed = items.size() == 1 ? localFileName(itemPath(items.first())) + ".zip"
                                                  : QByteArray("Archive.zip");
    // Made free by the job: listing the folder here would wait on the disk.
    task.archiveName = proposed;

    // A child process that may run for minutes: the tools' lane, so renames never wait for it.
    follow(IoExecutor::shared().future(
               IoExecutor::Lane::Tools,
               [task](const IoExecutor::Token &token) { return compress(task, token); }),
           Stop::WithThis,
           [this, window = QPointer(window), undoStack = QPointer(undoStack),
            showErrors](const CompressResult &result) {
               // A failed tool only beeps, and its error, if it has one, is not shown. Cancelling
               // is the user's own choice, so that error is passed over silently.
               if (result.toolFailed)
                   m_alerts->beep();
               else if (result.outcome.error
                        && result.outcome.error->code != Error::Code::UserCancelled)
                   showError(*result.outcome.error, window, showErrors);
               // Looks at the archive alone, so whenever one is reported it can be undone,
               // whatever the branches above did.
               if (result.outcome.archive)
                   registerMadeItemsUndo({MadeItem{*result.outcome.archive, result.outcome.stamp}},
                                         compressActionName(), window, undoStack, showErrors);
               Q_EMIT itemsCompressed(result.outcome);
           });
}

} // namespace Vorel
