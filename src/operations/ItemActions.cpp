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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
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

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ItemActions", text); }

const char TagsAttribute[] = "user.xdg.tags";
const QString ZipTool = QStringLiteral("/usr/bin/zip");

// The local path's exact bytes without a trailing slash: "link/" would make the
// kernel follow the link, and trash or delete its target's contents instead of the link.
QByteArray localPath(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    return path.isEmpty() ? path : cleanLocalPath(path);
}

// The item's name as the user sees it, for messages.
QString fileName(const QUrl &url) { return displayName(localFileName(localPath(url))); }

QByteArray folderOf(const QByteArray &path) { return parentLocalPath(path); }

QUrl childOf(const QByteArray &folder, const QByteArray &name)
{
    return urlFromLocalPath(joinLocalPath(folder, name));
}

// Every name in the folder, hidden ones included, as bytes; an unreadable folder
// counts as empty.
QSet<QByteArray> folderNames(const QByteArray &folder)
{
    const QList<QByteArray> names = readEntryNames(folder).value_or(QList<QByteArray>());
    return QSet<QByteArray>(names.cbegin(), names.cend());
}

QByteArray temporaryName(const QByteArray &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

using ErrorReport = std::function<void(const Error &)>;

// The item at `path` as it is now; none when it is gone.
std::optional<ItemStamp> stampAt(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    return itemStampFrom(st);
}

// Pushed after undoing an action that has no redo (New Item, Move to Trash): push()
// drops every command above the current index, and this one then leaves the stack at
// once, being obsolete after its first redo. Without it the redo of a later action
// (the rename of the new item) would stay offered and act on an item that is gone.
class DropRedoMarker final : public QUndoCommand
{
public:
    void redo() override { setObsolete(true); }
};

// Drops the redo entries above the command being undone now, once that undo is over
// (a stack cannot be pushed to in the middle of its own undo). Another undo or redo in
// between changes the index, and then nothing is dropped.
void dropRedoEntriesAfterUndo(QUndoStack *stack)
{
    if (!stack)
        return;
    const int after = stack->index() - 1;
    QMetaObject::invokeMethod(
        stack,
        [stack = QPointer(stack), after] {
            if (stack && stack->index() == after && stack->canRedo())
                stack->push(new DropRedoMarker);
        },
        Qt::QueuedConnection);
}

// Puts trashed items back, last first, stopping at the first one whose place was taken
// meanwhile (it and those before it stay in the Trash). The failure, if any.
std::optional<Error> restoreFromTrash(const QList<TrashedItem> &pairs)
{
    for (auto it = pairs.crbegin(); it != pairs.crend(); ++it) {
        // The record in the Trash says where the item came from; a name taken there
        // meanwhile is never replaced.
        if (auto restored = Trash::restore(localPath(it->trashed)); !restored)
            return restored.error();
    }
    return std::nullopt;
}

// Runs one undo or redo step on the I/O executor, after the steps asked before it.
// The step returns, for the main thread, the report of its failure; none on success.
// It tells ItemChanges itself which items it moved, as the actions it takes back did,
// so that live results show the items under their names again at once.
using UndoStep = std::function<std::function<void()>()>;
using UndoRunner = std::function<void(UndoStep step, std::function<void(bool failed)> after)>;

// An undo action whose steps touch the file system and so run off the main thread (a
// dead mount must not freeze the window). A failing step ends the chain, as nothing is
// left that could be reversed: the action leaves the stack once its failure is known.
class BackgroundUndoCommand : public QUndoCommand
{
public:
    BackgroundUndoCommand(const QString &name, QUndoStack *stack, UndoRunner runner)
        : QUndoCommand(name)
        , m_stack(stack)
        , m_runner(std::move(runner))
    {
    }

    void undo() override { run(undoStep()); }

    void redo() override
    {
        if (!m_isPushed) {
            m_isPushed = true; // push() calls redo for what has happened already
            return;
        }
        run(redoStep());
    }

protected:
    virtual UndoStep undoStep() = 0;
    virtual UndoStep redoStep() = 0;

private:
    void run(UndoStep step)
    {
        if (*m_failed || !step) {
            setObsolete(true);
            return;
        }
        m_runner(std::move(step),
                 [this, alive = std::weak_ptr<bool>(m_failed), stack = m_stack](bool failed) {
                     const auto failedFlag = alive.lock();
                     if (!failed || !failedFlag)
                         return; // done, or the action is gone with its stack
                     *failedFlag = true;
                     setObsolete(true);
                     if (!stack)
                         return;
                     // Out of the stack now: as the next redo its redo does nothing, as the next
                     // undo it is skipped; elsewhere it goes when it is reached.
                     const int index = stack->index();
                     if (index < stack->count() && stack->command(index) == this)
                         stack->redo();
                     else if (index > 0 && stack->command(index - 1) == this)
                         stack->undo();
                 });
    }

    QPointer<QUndoStack> m_stack;
    UndoRunner m_runner;
    // Shared with the steps under way, which see through it whether the action lives.
    std::shared_ptr<bool> m_failed = std::make_shared<bool>(false);
    bool m_isPushed = false;
};

// The undo of a move already done (the item went `to` → `from`): undo moves it back
// to `to`, redo to `from` again.
class MoveUndoCommand final : public BackgroundUndoCommand
{
public:
    MoveUndoCommand(const QUrl &from,
                    const QUrl &to,
                    const QString &name,
                    QUndoStack *stack,
                    UndoRunner runner,
                    ErrorReport report,
                    std::optional<ItemStamp> stamp)
        : BackgroundUndoCommand(name, stack, std::move(runner))
        , m_from(from)
        , m_to(to)
        , m_report(std::move(report))
        , m_stamp(std::make_shared<std::optional<ItemStamp>>(stamp))
    {
    }

private:
    UndoStep undoStep() override { return move(m_from, m_to); }
    UndoStep redoStep() override { return move(m_to, m_from); }

    // Steps run one after another, so the stamp one leaves is the one the next reads.
    UndoStep move(const QUrl &from, const QUrl &to) const
    {
        return [from, to, report = m_report, stamp = m_stamp]() -> std::function<void()> {
            if (*stamp) {
                // The same item (its content may have been edited since): another one
                // at the name now, or none, is not this action's to move.
                const std::optional<ItemStamp> now = stampAt(localPath(from));
                if (!now || !now->isSameItem(**stamp))
                    return [report, error = leftAloneError({from}, UndoneAction::renamed)] {
                        report(error);
                    };
            }
            if (auto moved = moveItemExclusive(from, to); !moved)
                return [report, error = moved.error()] { report(error); };
            *stamp = stampAt(localPath(to));
            ItemChanges::shared().tell({from, to});
            return {};
        };
    }

    QUrl m_from;
    QUrl m_to;
    ErrorReport m_report;
    std::shared_ptr<std::optional<ItemStamp>> m_stamp;
};

// What one two-phase batch rename did.
struct BatchResult
{
    std::optional<Error> error; // the failure that stopped the batch
    QStringList notPutBack;     // items left at a new or temporary name by the rollback, as shown
    QList<RenamePair> done;     // on success, the renames carried out
    // On success, each renamed item by its new URL, as it was right after.
    QHash<QUrl, ItemStamp> stamps;
    QList<QUrl> leftAlone; // an undo's or redo's items that were not the ones renamed
};

struct StagedRename
{
    QUrl temp;
    QUrl to;
    QUrl from;
};

BatchResult runRenameBatch(const QList<RenamePair> &pairs)
{
    BatchResult result;
    QList<StagedRename> staged;
    QList<StagedRename> done;
    const auto finishStage = [&]() -> bool {
        for (const RenamePair &pair : pairs) {
            if (pair.from == pair.to)
                continue;
            const QByteArray from = localPath(pair.from);
            const QUrl temp = childOf(folderOf(from), temporaryName(".rename-"));
            if (auto moved = renameExclusive(from, localPathBytes(temp)); !moved) {
                result.error = moved.error();
                return false;
            }
            staged.append({temp, pair.to, pair.from});
        }
        for (const StagedRename &stage : std::as_const(staged)) {
            if (auto moved = renameExclusive(localPathBytes(stage.temp), localPath(stage.to));
                !moved) {
                result.error = moved.error();
                return false;
            }
            done.append(stage);
        }
        return true;
    };
    if (finishStage()) {
        for (const StagedRename &stage : std::as_const(done)) {
            result.done.append({stage.from, stage.to});
            if (const std::optional<ItemStamp> stamp = stampAt(localPath(stage.to)))
                result.stamps.insert(stage.to, *stamp);
        }
        return result;
    }
    // Rollback: final names back to their parking places, then every parked item home.
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        if (!renameExclusive(localPath(it->to), localPathBytes(it->temp)))
            result.notPutBack.append(displayPath(it->to));
    }
    for (auto it = staged.crbegin(); it != staged.crend(); ++it) {
        const QByteArray temp = localPathBytes(it->temp);
        struct stat st;
        if (::lstat(temp.constData(), &st) != 0)
            continue;
        if (!renameExclusive(temp, localPath(it->from)))
            result.notPutBack.append(displayPath(it->temp));
    }
    return result;
}

// The undo of a whole batch of renames: undo runs the reversed batch, redo the batch
// again, each through the same two phases.
class BatchRenameUndoCommand final : public BackgroundUndoCommand
{
public:
    // Shows what went wrong in a batch, on the main thread.
    using Report = std::function<void(const BatchResult &)>;

    BatchRenameUndoCommand(const BatchResult &result,
                           QUndoStack *stack,
                           UndoRunner runner,
                           Report report)
        : BackgroundUndoCommand(renameActionName(), stack, std::move(runner))
        , m_state(std::make_shared<State>(State{result.done, result.stamps}))
        , m_report(std::move(report))
    {
    }

private:
    // The renames the next step reverses or repeats, and each item by where it is now.
    // Steps run one after another, so what one leaves is what the next reads.
    struct State
    {
        QList<RenamePair> done;
        QHash<QUrl, ItemStamp> stamps;
    };

    UndoStep undoStep() override { return run(true); }
    UndoStep redoStep() override { return run(false); }

    UndoStep run(bool backwards) const
    {
        return [state = m_state, backwards, report = m_report]() -> std::function<void()> {
            // Only the items still the ones renamed go; another item at a name now, or
            // none, is left alone and named.
            QList<RenamePair> batch;
            QList<RenamePair> kept;
            QList<QUrl> leftAlone;
            for (const RenamePair &pair : std::as_const(state->done)) {
                const RenamePair step = backwards ? RenamePair{pair.to, pair.from} : pair;
                const auto stamp = state->stamps.constFind(step.from);
                if (stamp != state->stamps.cend()) {
                    const std::optional<ItemStamp> now = stampAt(localPath(step.from));
                    if (!now || !now->isSameItem(*stamp)) {
                        leftAlone.append(step.from);
                        continue;
                    }
                }
                batch.append(step);
                kept.append(pair);
            }
            BatchResult result = runRenameBatch(batch);
            // Both names of every rename tried, whatever became of it, as the batch does.
            QList<QUrl> touched;
            for (const RenamePair &step : std::as_const(batch))
                touched << step.from << step.to;
            ItemChanges::shared().tell(touched);
            if (!result.error) {
                state->done = kept;
                state->stamps = result.stamps;
            }
            result.leftAlone = leftAlone;
            if (!result.error && leftAlone.isEmpty())
                return {};
            if (!result.error && !kept.isEmpty()) {
                // Some went: the action stays for them, and the message still comes.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [report, result = std::move(result)] { report(result); }, Qt::QueuedConnection);
                return {};
            }
            return [report, result = std::move(result)] { report(result); };
        };
    }

    std::shared_ptr<State> m_state;
    Report m_report;
};

// The undo of Move to Trash; it cannot be redone, so it leaves the stack once undone.
class TrashUndoCommand final : public BackgroundUndoCommand
{
public:
    TrashUndoCommand(QList<TrashedItem> trashed,
                     QUndoStack *stack,
                     UndoRunner runner,
                     ErrorReport report)
        : BackgroundUndoCommand(moveToTrashActionName(), nullptr, std::move(runner))
        , m_trashed(std::move(trashed))
        , m_report(std::move(report))
        , m_stack(stack)
    {
    }

    void undo() override
    {
        BackgroundUndoCommand::undo();
        setObsolete(true);
        dropRedoEntriesAfterUndo(m_stack);
    }

private:
    UndoStep undoStep() override
    {
        return [trashed = m_trashed, report = m_report]() -> std::function<void()> {
            const std::optional<Error> failed = restoreFromTrash(trashed);
            // Those put back before a failure are back too; one still trashed is
            // merely looked at again.
            QList<QUrl> back;
            for (const TrashedItem &item : trashed)
                back.append(item.former);
            ItemChanges::shared().tell(back);
            if (failed)
                return [report, error = *failed] { report(error); };
            return {};
        };
    }
    UndoStep redoStep() override { return {}; }

    QList<TrashedItem> m_trashed;
    ErrorReport m_report;
    QPointer<QUndoStack> m_stack;
};

// The undo of a new folder or file: it goes to the Trash, as long as it is the item
// made and unchanged since (an edited one, or another at its name, is left alone and
// named). It cannot be redone.
class NewItemUndoCommand final : public BackgroundUndoCommand
{
public:
    NewItemUndoCommand(const QUrl &item,
                       std::optional<ItemStamp> stamp,
                       QUndoStack *stack,
                       UndoRunner runner,
                       ErrorReport report)
        : BackgroundUndoCommand(newItemActionName(), nullptr, std::move(runner))
        , m_item(item)
        , m_stamp(stamp)
        , m_stack(stack)
        , m_report(std::move(report))
    {
    }

    void undo() override
    {
        BackgroundUndoCommand::undo();
        setObsolete(true);
        dropRedoEntriesAfterUndo(m_stack);
    }

private:
    UndoStep undoStep() override
    {
        return [item = m_item, made = m_stamp, report = m_report]() -> std::function<void()> {
            const QByteArray path = localPath(item);
            if (made) {
                const std::optional<ItemStamp> now = stampAt(path);
                if (!now)
                    return {}; // gone already: nothing to take back
                if (!now->isSameItem(*made) || !now->hasSameContentStamp(*made))
                    return [report, error = leftAloneError({item}, UndoneAction::made)] {
                        report(error);
                    };
            }
            if (Trash::moveToTrash(path))
                ItemChanges::shared().tell({item});
            return {};
        };
    }
    UndoStep redoStep() override { return {}; }

    QUrl m_item;
    std::optional<ItemStamp> m_stamp;
    QPointer<QUndoStack> m_stack;
    ErrorReport m_report;
};

TrashOutcome trashInOrder(const QList<QUrl> &items,
                          const std::shared_ptr<std::atomic_bool> &cancelled)
{
    TrashOutcome outcome;
    for (const QUrl &item : items) {
        if (*cancelled)
            break;
        auto trashed = Trash::moveToTrash(localPath(item));
        if (!trashed) {
            outcome.error = trashed.error();
            break;
        }
        outcome.trashed.append({item, urlFromLocalPath(*trashed)});
    }
    return outcome;
}

DeleteOutcome deleteInOrder(const QList<QUrl> &items,
                            const std::shared_ptr<std::atomic_bool> &cancelled)
{
    DeleteOutcome outcome;
    for (const QUrl &item : items) {
        if (*cancelled)
            break;
        // A missing item is an error too: Delete must say it was not there.
        if (auto removed = removeTree(localPath(item)); !removed) {
            outcome.error = removed.error();
            break;
        }
        outcome.removed.append(item);
    }
    return outcome;
}

struct CompressTask
{
    QByteArray workingFolder;
    QByteArray archiveName;
    // Items grouped by their folder, folders in the order they first appear; exact bytes.
    QList<std::pair<QByteArray, QList<QByteArray>>> groups;
};

struct CompressResult
{
    CompressOutcome outcome;
    bool toolFailed = false; // the tool ran and failed: a beep, nothing more
};

CompressResult compress(const CompressTask &task,
                        const std::shared_ptr<std::atomic_bool> &cancelled)
{
    CompressResult result;
    const QByteArray temp = joinLocalPath(task.workingFolder, temporaryName(".compress-") + ".zip");
    const QString shownArchive = displayName(task.archiveName);
    const auto fail = [&](const Error &error, bool toolFailed) {
        ::unlink(temp.constData());
        result.outcome.error = error;
        result.toolFailed = toolFailed;
        return result;
    };
    // One run per source folder, each adding to the same archive, so every item is
    // stored under its own name even when the selection spans folders (a search).
    for (const auto &[folder, names] : task.groups) {
        // -MM: an item that vanished or cannot be read fails the archive instead of
        // being left out of it without a word.
        // Names go to the tool as bytes: one that is not valid UTF-8 is still itself.
        QList<QByteArray> arguments{"-r", "-y", "-q", "-MM", temp, "--"};
        // "./" keeps a name starting with "-" or "@" from being read as an option.
        for (const QByteArray &name : names)
            arguments.append("./" + name);
        ProcessOptions options;
        options.workingDirectory = folder;
        options.isCancelled = [cancelled] { return cancelled->load(); };
        const ProcessResult run = runProcessBytes(ZipTool, arguments, options);
        if (run.status == -1)
            return fail(makeError(Error::Code::ProcessFailed,
                                  tr("The archive “%1” couldn’t be made.").arg(shownArchive),
                                  run.standardError, ZipTool),
                        false);
        if (run.status != 0 || run.wasStopped)
            return fail(makeError(Error::Code::ProcessFailed,
                                  tr("The archive “%1” couldn’t be made.").arg(shownArchive),
                                  tr("The archiving tool ended with status %1.").arg(run.status),
                                  ZipTool),
                        !run.wasStopped);
    }
    // The name was free when the tool started; another item may have taken it since.
    QByteArray name = task.archiveName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray archive = joinLocalPath(task.workingFolder, name);
        auto moved = renameExclusive(temp, archive);
        if (moved) {
            result.outcome.archive = urlFromLocalPath(archive);
            return result;
        }
        if (moved.error().code != Error::Code::FileExists)
            return fail(moved.error(), false);
        name = uniqueName(task.archiveName, folderNames(task.workingFolder));
    }
    return fail(
        errorFromErrno(EEXIST, joinLocalPath(task.workingFolder, name), QStringLiteral("create")),
        false);
}

} // namespace

QString renameActionName() { return tr("Rename"); }
QString moveToTrashActionName() { return tr("Move to Trash"); }
QString newItemActionName() { return tr("New Item"); }

Result<void> checkItemName(const QString &name)
{
    QString reason;
    if (name.isEmpty())
        return Unexpected(makeError(Error::Code::InvalidArgument, tr("The name can’t be empty."),
                                    tr("Please enter a name."), name));
    if (name == u"." || name == u"..")
        reason = tr("“.” and “..” stand for the folder itself and the folder above it.");
    else if (name.contains(QLatin1Char('/')))
        reason = tr("Names can’t contain “/”.");
    else if (name.contains(QChar(u'\0')))
        reason = tr("Names can’t contain a null character.");
    if (reason.isEmpty())
        return {};
    QString shown = name;
    shown.replace(QChar(u'\0'), QChar(0xFFFD));
    return Unexpected(makeError(Error::Code::InvalidArgument,
                                tr("The name “%1” can’t be used.").arg(shown), reason, shown));
}

QString deleteConfirmationMessage(const QList<QUrl> &items)
{
    if (items.size() == 1)
        return tr("Delete “%1” immediately?").arg(fileName(items.first()));
    return tr("Delete %1 items immediately?").arg(items.size());
}

Result<void> moveItemExclusive(const QUrl &from, const QUrl &to)
{
    const QByteArray source = localPath(from);
    const QByteArray target = localPath(to);
    const QByteArray sourceName = localFileName(source);
    const QByteArray targetName = localFileName(target);
    struct stat sourceStat;
    struct stat targetStat;
    const bool sameFile = folderOf(source) == folderOf(target) && sourceName != targetName
                          && nameComparisonKey(sourceName) == nameComparisonKey(targetName)
                          && ::lstat(source.constData(), &sourceStat) == 0
                          && ::lstat(target.constData(), &targetStat) == 0
                          && sourceStat.st_dev == targetStat.st_dev
                          && sourceStat.st_ino == targetStat.st_ino;
    if (!sameFile)
        return renameExclusive(source, target);
    // Only the letter case changes and the disk sees one item under both names: the
    // kernel would call the rename a clash (no-replace) or a no-op (same inode), so
    // park the item under a name of its own first.
    const QByteArray temp = joinLocalPath(folderOf(source), temporaryName(".rename-"));
    if (auto parked = renameExclusive(source, temp); !parked)
        return parked;
    if (auto moved = renameExclusive(temp, target); !moved) {
        (void)renameExclusive(temp, source);
        return moved;
    }
    return {};
}

Result<void> toggleTag(const QString &tag, const QList<QUrl> &items)
{
    QList<QStringList> lists;
    std::optional<Error> firstError;
    bool everyHasIt = true;
    for (const QUrl &item : items) {
        auto read = readFileItem(item);
        lists.append(read ? read->tagNames : QStringList());
        everyHasIt = everyHasIt && lists.last().contains(tag);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        QStringList tags = lists.at(i);
        if (everyHasIt)
            tags.removeAll(tag);
        else if (!tags.contains(tag))
            tags.append(tag);
        // Every item is written; the first failure is reported.
        auto written =
            writeAttribute(localPath(items.at(i)), TagsAttribute, tags.join(u',').toUtf8());
        if (!written && !firstError) {
            firstError = written.error();
            firstError->message =
                tr("The tags of “%1” couldn’t be changed.").arg(fileName(items.at(i)));
        }
    }
    ItemChanges::shared().tell(items);
    if (firstError)
        return Unexpected(*firstError);
    return {};
}

ItemActions::ItemActions(ItemActionAlerts &alerts, QObject *parent)
    : QObject(parent)
    , m_alerts(&alerts)
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
{
}

// Work still running stops between items and reports to nobody; nothing waits for it.
ItemActions::~ItemActions() { *m_cancelled = true; }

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
    m_undoSteps.append(std::move(step));
    if (m_undoSteps.size() == 1)
        startUndoStep();
}

void ItemActions::startUndoStep()
{
    ++m_running;
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [step = m_undoSteps.first().step](const IoExecutor::Token &) { return step(); },
        [this](const std::function<void()> &failure) {
            --m_running;
            const PendingUndoStep done = m_undoSteps.takeFirst();
            if (failure)
                failure();
            if (done.after)
                done.after(bool(failure));
            if (m_folderSizes)
                m_folderSizes->clearCache();
            if (!m_undoSteps.isEmpty())
                startUndoStep();
        });
}

void ItemActions::setFolderSizeCalculator(FolderSizeCalculator *calculator)
{
    m_folderSizes = calculator;
}

void ItemActions::setTransferQueue(TransferQueue *queue, ConflictResolver *resolver)
{
    m_transferQueue = queue;
    m_resolver = resolver;
}

void ItemActions::showError(const Error &error, QObject *window, bool showErrors)
{
    if (showErrors)
        m_alerts->showError(error, window);
}

RenameOutcome renameToTypedName(const QUrl &item, const QString &newName)
{
    RenameOutcome outcome;
    const QString name = newName.trimmed();
    const QByteArray path = localPath(item);
    const QByteArray currentBytes = localFileName(path);
    // The text the user edited is the name as shown: unchanged text leaves the item
    // alone; in a name shown with escapes ("caf\xE9") they turn back into its bytes, so
    // an edit elsewhere in the name keeps them.
    const QString current = displayName(currentBytes);
    if (name == current)
        return outcome;
    if (auto valid = checkItemName(name); !valid) {
        outcome.error = valid.error();
        return outcome;
    }
    const QByteArray nameBytes = nameBytesFromShownText(name, currentBytes);
    const QByteArray folder = folderOf(path);
    const QUrl target = childOf(folder, nameBytes);
    struct stat targetStat;
    const QByteArray targetPath = localPathBytes(target);
    const bool isTargetThere = ::lstat(targetPath.constData(), &targetStat) == 0;
    if (!isTargetThere && errno != ENOENT) {
        // Whether the name is free cannot be told (a disk that stopped answering).
        outcome.error = errorFromErrno(errno, targetPath, QStringLiteral("move"));
        return outcome;
    }
    if (isTargetThere) {
        // A name that differs only in case may find the item itself on a disk that
        // ignores case; anything else there, even a dangling link, is a clash.
        struct stat itemStat;
        const bool isSameItem = nameComparisonKey(nameBytes) == nameComparisonKey(currentBytes)
                                && ::lstat(path.constData(), &itemStat) == 0
                                && itemStat.st_dev == targetStat.st_dev
                                && itemStat.st_ino == targetStat.st_ino;
        if (!isSameItem) {
            outcome.isNameTaken = true;
            return outcome;
        }
    }
    if (auto moved = moveItemExclusive(item, target); !moved) {
        outcome.error = moved.error();
    } else {
        outcome.renamed = target;
        outcome.stamp = stampAt(localPathBytes(target));
    }
    return outcome;
}

void ItemActions::renameItem(const QUrl &item,
                             const QString &newName,
                             QObject *window,
                             QUndoStack *undoStack,
                             bool showErrors,
                             Renamed done)
{
    ++m_running;
    const QPointer<ItemActions> self(this);
    const QPointer<QObject> owner(window);
    const QPointer<QUndoStack> stack(undoStack);
    // Both looks at the names and the move itself wait on the disk: on the file-change
    // lane, after the changes asked for before.
    changeQueue()
        .future([item, newName] { return renameToTypedName(item, newName); })
        .then(this, [self, item, newName, owner, stack, showErrors,
                     done = std::move(done)](const RenameOutcome &outcome) {
            if (!self)
                return;
            --self->m_running;
            if (outcome.renamed) {
                ItemChanges::shared().tell({item, *outcome.renamed});
                self->registerMoveUndo(*outcome.renamed, item, renameActionName(), owner, stack,
                                       showErrors, outcome.stamp);
            }
            if (outcome.isNameTaken)
                self->m_alerts->showNameTaken(newName.trimmed());
            else if (outcome.error)
                self->showError(*outcome.error, owner, showErrors);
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
    if (!undoStack)
        return;
    auto report = [self = QPointer(this), window = QPointer(window), showErrors](const Error &e) {
        if (self)
            self->showError(e, window, showErrors);
    };
    undoStack->push(new MoveUndoCommand(from, to, actionName, undoStack, undoRunner(),
                                        std::move(report), stamp));
}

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
    ++m_running;
    const QPointer<ItemActions> self(this);
    QPointer<QUndoStack> stack(undoStack);
    changeQueue()
        .future([pairs] { return runRenameBatch(pairs); })
        .then(this, [self, stack, pairs, report = std::move(report),
                     done = std::move(done)](const BatchResult &result) mutable {
            if (!self)
                return;
            --self->m_running;
            QList<QUrl> touched;
            for (const RenamePair &pair : pairs)
                touched << pair.from << pair.to;
            ItemChanges::shared().tell(touched);
            report(result);
            if (!result.error && stack && !result.done.isEmpty())
                stack->push(new BatchRenameUndoCommand(result, stack, self->undoRunner(),
                                                       std::move(report)));
            if (done)
                done(!result.error);
        });
}

void ItemActions::moveToTrash(const QList<QUrl> &items,
                              QObject *window,
                              QUndoStack *undoStack,
                              bool showErrors)
{
    if (items.isEmpty())
        return;
    auto *watcher = new QFutureWatcher<TrashOutcome>(this);
    ++m_running;
    connect(
        watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, window = QPointer(window), undoStack = QPointer(undoStack), showErrors] {
            watcher->deleteLater();
            --m_running;
            const TrashOutcome outcome = watcher->result();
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
                    undoStack->push(new TrashUndoCommand(
                        outcome.trashed, undoStack, undoRunner(),
                        [self = QPointer(this), window, showErrors](const Error &error) {
                            if (self)
                                self->showError(error, window, showErrors);
                        }));
                }
            }
            Q_EMIT itemsTrashed(outcome);
        });
    watcher->setFuture(
        IoExecutor::shared().future(IoExecutor::Lane::Mutation, [items, cancelled = m_cancelled] {
            return trashInOrder(items, cancelled);
        }));
}

bool ItemActions::putBackFromTrash(const QList<TrashedItem> &pairs,
                                   QObject *window,
                                   bool showErrors)
{
    if (const auto failed = restoreFromTrash(pairs)) {
        showError(*failed, window, showErrors);
        return false;
    }
    return true;
}

void ItemActions::confirmDeleteImmediately(const QList<QUrl> &items,
                                           QObject *window,
                                           bool showErrors,
                                           QUndoStack *undoStack)
{
    if (items.isEmpty())
        return;
    if (!m_alerts->confirmDelete(deleteConfirmationMessage(items),
                                 tr("This can’t be undone, and the items won’t go to the Trash.")))
        return;
    deleteImmediately(items, window, showErrors, undoStack);
}

void ItemActions::deleteImmediately(const QList<QUrl> &items,
                                    QObject *window,
                                    bool showErrors,
                                    QUndoStack *undoStack)
{
    if (items.isEmpty())
        return;
    auto *watcher = new QFutureWatcher<DeleteOutcome>(this);
    ++m_running;
    connect(
        watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, window = QPointer(window), undoStack = QPointer(undoStack), showErrors] {
            watcher->deleteLater();
            --m_running;
            const DeleteOutcome outcome = watcher->result();
            // Sizes measured before are wrong now, as after a transfer.
            if (!outcome.removed.isEmpty() && m_folderSizes)
                m_folderSizes->clearCache();
            // Nothing before a deletion can be undone safely: an older action may
            // name what was deleted, or what comes to stand in its place.
            if (!outcome.removed.isEmpty() && undoStack)
                undoStack->clear();
            if (outcome.error)
                showError(*outcome.error, window, showErrors);
            Q_EMIT itemsDeleted(outcome);
        });
    watcher->setFuture(
        IoExecutor::shared().future(IoExecutor::Lane::Mutation, [items, cancelled = m_cancelled] {
            return deleteInOrder(items, cancelled);
        }));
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

namespace {

struct NewItem
{
    QUrl url;
    std::optional<ItemStamp> stamp;
};

// Makes the item under the first free name. Both creations are exclusive: a name
// taken meanwhile moves on to the next free one, and nothing is ever replaced.
Result<NewItem> makeNewItem(const QByteArray &folderPath, const QByteArray &baseName, bool isFolder)
{
    QSet<QByteArray> taken = folderNames(folderPath);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray name = uniqueName(baseName, taken);
        const QUrl url = childOf(folderPath, name);
        const QByteArray path = localPathBytes(url);
        if (isFolder) {
            if (::mkdir(path.constData(), 0777) == 0)
                return NewItem{url, stampAt(path)};
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                NewItem made{url, std::nullopt};
                if (struct stat st; ::fstat(fd, &st) == 0)
                    made.stamp = itemStampFrom(st);
                ::close(fd);
                return made;
            }
        }
        if (errno != EEXIST)
            return Unexpected(errorFromErrno(errno, path, QStringLiteral("create")));
        taken.insert(name);
    }
    return Unexpected(
        errorFromErrno(EEXIST, folderPath + '/' + baseName, QStringLiteral("create")));
}

} // namespace

void ItemActions::createItem(const QUrl &folder,
                             const QString &baseName,
                             bool isFolder,
                             QObject *window,
                             QUndoStack *undoStack,
                             bool showErrors,
                             Created done)
{
    SerialQueue &changes = changeQueue();
    const QByteArray folderPath = localPath(folder);
    const QByteArray name = baseName.toUtf8();
    ++m_running;
    QPointer<QUndoStack> stack(undoStack);
    QPointer<QObject> owner(window);
    const QPointer<ItemActions> self(this);
    auto future = changes.future(
        [folderPath, name, isFolder] { return makeNewItem(folderPath, name, isFolder); });
    future.then(this, [self, stack, owner, showErrors,
                       done = std::move(done)](const Result<NewItem> &made) {
        if (!self)
            return;
        ItemActions &actions = *self;
        --actions.m_running;
        if (!made) {
            actions.showError(made.error(), owner, showErrors);
            if (done)
                done(std::nullopt);
            return;
        }
        ItemChanges::shared().tell({made->url});
        if (stack) {
            stack->push(new NewItemUndoCommand(made->url, made->stamp, stack, actions.undoRunner(),
                                               [self, owner, showErrors](const Error &error) {
                                                   if (self)
                                                       self->showError(error, owner, showErrors);
                                               }));
        }
        if (done)
            done(made->url);
    });
}

bool ItemActions::duplicateItems(const QList<QUrl> &items,
                                 QObject *window,
                                 QUndoStack *undoStack,
                                 std::function<void(const QList<QUrl> &copies)> copiesMade)
{
    if (items.isEmpty() || !m_transferQueue || !m_resolver)
        return false;
    const QUrl destination = urlFromLocalPath(folderOf(localPath(items.first())));
    // Watches for the job's end; dropped as well when the job never starts.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const QPointer<ItemActions> self(this);
    const QPointer<QObject> asker(window);
    // Planning resolves each item and reads the folder's names, which a disk that stops
    // answering stalls: the job waits in the queue for its plan, built in the background.
    const QUuid job = transferIntoFolderInBackground(
        items, destination, TransferKind::copy, *m_transferQueue, questionOf(*m_resolver), window,
        undoStack, [self, asker, connection](const TransferOutcome &outcome) {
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
    if (!copiesMade)
        return true;
    *connection =
        connect(m_transferQueue, &TransferQueue::jobFinished, this,
                [connection, job, copiesMade](const QUuid &id, const TransferResult &result) {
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

void ItemActions::compressItems(const QList<QUrl> &items, QObject *window, bool showErrors)
{
    if (items.isEmpty())
        return;
    CompressTask task;
    task.workingFolder = folderOf(localPath(items.first()));
    QHash<QByteArray, QByteArray> folderOfName; // name key → folder, to find two of one name
    for (const QUrl &item : items) {
        const QByteArray path = localPath(item);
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
        auto group = std::find_if(task.groups.begin(), task.groups.end(),
                                  [&](const auto &g) { return g.first == folder; });
        if (group == task.groups.end())
            task.groups.append({folder, {name}});
        else
            group->second.append(name);
    }
    const QByteArray proposed = items.size() == 1 ? localFileName(localPath(items.first())) + ".zip"
                                                  : QByteArray("Archive.zip");
    task.archiveName = uniqueName(proposed, folderNames(task.workingFolder));

    auto *watcher = new QFutureWatcher<CompressResult>(this);
    ++m_running;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, window = QPointer(window), showErrors] {
                watcher->deleteLater();
                --m_running;
                const CompressResult result = watcher->result();
                if (result.toolFailed)
                    m_alerts->beep();
                else if (result.outcome.error
                         && result.outcome.error->code != Error::Code::UserCancelled)
                    showError(*result.outcome.error, window, showErrors);
                Q_EMIT itemsCompressed(result.outcome);
            });
    // A child process that may run for minutes: the tools' lane, so renames never wait for it.
    watcher->setFuture(
        IoExecutor::shared().future(IoExecutor::Lane::Tools, [task, cancelled = m_cancelled] {
            return compress(task, cancelled);
        }));
}

} // namespace Vorel
