#include "operations/ItemUndoCommands.h"

#include "model/ItemChanges.h"
#include "operations/TransferEngine.h"
#include "platform/IoExecutor.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ItemActions", text); }

// Pushed and at once undone after undoing an action that has no redo (New Item, Move
// to Trash): push() drops every command above the current index, and the undo takes
// the marker out again. Without it the redo of a later action on the same items (the
// rename of the new item) would stay offered and act on an item that is gone. The
// undo, unlike pushing an obsolete command, tells the stack's watchers: the Redo
// command must not stay enabled with nothing to redo.
class DropRedoMarker final : public QUndoCommand
{
public:
    void redo() override {}
    void undo() override { setObsolete(true); }
};

// Whether `a` and `b` are the same item, or one lies inside the other.
bool overlaps(const QUrl &a, const QUrl &b)
{
    const QByteArray first = itemPath(a);
    const QByteArray second = itemPath(b);
    if (first.isEmpty() || second.isEmpty())
        return a == b;
    const auto inside = [](const QByteArray &inner, const QByteArray &outer) {
        return inner.size() > outer.size() && inner.startsWith(outer)
               && (outer.endsWith('/') || inner.at(outer.size()) == '/');
    };
    return first == second || inside(first, second) || inside(second, first);
}

bool actsOnAny(const QUndoCommand *command, const QList<QUrl> &items)
{
    const auto *known = dynamic_cast<const UndoItems *>(command);
    if (!known)
        return true;
    const QList<QUrl> touched = known->touchedItems();
    return std::any_of(touched.cbegin(), touched.cend(), [&items](const QUrl &one) {
        return std::any_of(items.cbegin(), items.cend(),
                           [&one](const QUrl &other) { return overlaps(one, other); });
    });
}

// Drops the redo entries above the command being undone now, once that undo is over
// (a stack cannot be pushed to in the middle of its own undo), when one of them acts
// on `items`. Another undo or redo in between changes the index, and then nothing is
// dropped.
void dropRedoEntriesAfterUndo(QUndoStack *stack, const QList<QUrl> &items)
{
    if (!stack)
        return;
    const int after = stack->index() - 1;
    QMetaObject::invokeMethod(
        stack,
        [stack = QPointer(stack), after, items] {
            if (!stack || stack->index() != after || !stack->canRedo())
                return;
            for (int i = after; i < stack->count(); ++i) {
                if (actsOnAny(stack->command(i), items)) {
                    stack->push(new DropRedoMarker);
                    stack->undo();
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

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

    void undo() override { run(undoStep(), undoneItems()); }

    void redo() override
    {
        if (!m_isPushed) {
            m_isPushed = true; // push() calls redo for what has happened already
            return;
        }
        run(redoStep(), {});
    }

protected:
    virtual UndoStep undoStep() = 0;
    virtual UndoStep redoStep() = 0;
    // What runs on the main thread once an undo step succeeded, telling which items it
    // put back (to be selected); none by default.
    virtual std::function<void()> undoneItems() { return {}; }

private:
    void run(UndoStep step, std::function<void()> succeeded)
    {
        if (*m_failed || !step) {
            setObsolete(true);
            return;
        }
        m_runner(std::move(step), [this, alive = std::weak_ptr<bool>(m_failed), stack = m_stack,
                                   succeeded = std::move(succeeded)](bool failed) {
            const auto failedFlag = alive.lock();
            if (!failed && succeeded)
                succeeded(); // holds no part of the action: safe once it is gone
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
class MoveUndoCommand final : public BackgroundUndoCommand, public UndoItems
{
public:
    MoveUndoCommand(const QUrl &from,
                    const QUrl &to,
                    const QString &name,
                    QUndoStack *stack,
                    UndoRunner runner,
                    ErrorReport report,
                    std::optional<ItemStamp> stamp,
                    ItemsReturned returned)
        : BackgroundUndoCommand(name, stack, std::move(runner))
        , m_from(from)
        , m_to(to)
        , m_report(std::move(report))
        , m_stamp(std::make_shared<std::optional<ItemStamp>>(stamp))
        , m_returned(std::move(returned))
    {
    }

    QList<QUrl> touchedItems() const override { return {m_from, m_to}; }

private:
    UndoStep undoStep() override { return move(m_from, m_to); }
    UndoStep redoStep() override { return move(m_to, m_from); }
    std::function<void()> undoneItems() override
    {
        if (!m_returned)
            return {};
        return [returned = m_returned, item = m_to] { returned({item}); };
    }

    // Steps run one after another, so the stamp one leaves is the one the next reads.
    UndoStep move(const QUrl &from, const QUrl &to) const
    {
        return [from, to, report = m_report, stamp = m_stamp]() -> std::function<void()> {
            if (*stamp) {
                // The same item (its content may have been edited since): another one
                // at the name now, or none, is not this action's to move.
                const std::optional<ItemStamp> now = stampAt(itemPath(from));
                if (!now || !now->isSameItem(**stamp))
                    return [report, error = leftAloneError({from}, UndoneAction::renamed)] {
                        report(error);
                    };
            }
            if (auto moved = moveItemExclusive(from, to); !moved)
                return [report, error = moved.error()] { report(error); };
            *stamp = stampAt(itemPath(to));
            ItemChanges::shared().tell({from, to});
            return {};
        };
    }

    QUrl m_from;
    QUrl m_to;
    ErrorReport m_report;
    std::shared_ptr<std::optional<ItemStamp>> m_stamp;
    ItemsReturned m_returned;
};

// The undo of a whole batch of renames: undo runs the reversed batch, redo the batch
// again, each through the same two phases.
class BatchRenameUndoCommand final : public BackgroundUndoCommand, public UndoItems
{
public:
    using Report = BatchReport;

    BatchRenameUndoCommand(const BatchResult &result,
                           QUndoStack *stack,
                           UndoRunner runner,
                           Report report,
                           ItemsReturned returned)
        : BackgroundUndoCommand(renameActionName(), stack, std::move(runner))
        , m_state(std::make_shared<State>(State{result.done, result.stamps}))
        , m_report(std::move(report))
        , m_returned(std::move(returned))
    {
    }

    QList<QUrl> touchedItems() const override
    {
        QList<QUrl> touched;
        for (const RenamePair &pair : std::as_const(m_state->done))
            touched << pair.from << pair.to;
        return touched;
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
    std::function<void()> undoneItems() override
    {
        if (!m_returned)
            return {};
        // Read once the step is over: what went back is what the step kept.
        return [returned = m_returned, state = m_state] {
            QList<QUrl> back;
            for (const RenamePair &pair : std::as_const(state->done))
                back.append(pair.from);
            returned(back);
        };
    }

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
                    const std::optional<ItemStamp> now = stampAt(itemPath(step.from));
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
                IoExecutor::toMainThread([report, result = std::move(result)] { report(result); });
                return {};
            }
            return [report, result = std::move(result)] { report(result); };
        };
    }

    std::shared_ptr<State> m_state;
    Report m_report;
    ItemsReturned m_returned;
};

// An undo that cannot be redone: once undone it leaves the stack, taking along the
// redo entries above it when one acts on what the undo took back.
class OneWayUndoCommand : public BackgroundUndoCommand, public UndoItems
{
public:
    OneWayUndoCommand(const QString &name, QUndoStack *stack, UndoRunner runner)
        : BackgroundUndoCommand(name, nullptr, std::move(runner))
        , m_stack(stack)
    {
    }

    void undo() override
    {
        BackgroundUndoCommand::undo();
        setObsolete(true);
        dropRedoEntriesAfterUndo(m_stack, touchedItems());
    }

protected:
    UndoStep redoStep() override { return {}; }

private:
    QPointer<QUndoStack> m_stack;
};

// The undo of Move to Trash; it cannot be redone, so it leaves the stack once undone.
class TrashUndoCommand final : public OneWayUndoCommand
{
public:
    TrashUndoCommand(QList<TrashedItem> trashed,
                     QUndoStack *stack,
                     UndoRunner runner,
                     ErrorReport report,
                     ItemsReturned returned)
        : OneWayUndoCommand(moveToTrashActionName(), stack, std::move(runner))
        , m_trashed(std::move(trashed))
        , m_report(std::move(report))
        , m_returned(std::move(returned))
    {
    }

    QList<QUrl> touchedItems() const override
    {
        QList<QUrl> touched;
        for (const TrashedItem &item : m_trashed)
            touched.append(item.former);
        return touched;
    }

private:
    UndoStep undoStep() override
    {
        return [trashed = m_trashed, report = m_report]() -> std::function<void()> {
            const Result<void> restored = restoreFromTrash(trashed);
            // Those put back before a failure are back too; one still trashed is
            // merely looked at again.
            QList<QUrl> back;
            for (const TrashedItem &item : trashed)
                back.append(item.former);
            ItemChanges::shared().tell(back);
            if (!restored)
                return [report, error = restored.error()] { report(error); };
            return {};
        };
    }

    std::function<void()> undoneItems() override
    {
        if (!m_returned)
            return {};
        QList<QUrl> back;
        for (const TrashedItem &item : m_trashed)
            back.append(item.former);
        return [returned = m_returned, back] { returned(back); };
    }

    QList<TrashedItem> m_trashed;
    ErrorReport m_report;
    ItemsReturned m_returned;
};

// The undo of items an action made (New Folder, New Text File, Compress, Uncompress,
// Make Alias): they go to the Trash, last first, as long as each is the item made and
// unchanged since (an edited one, or another at its name, is left alone and named).
// It cannot be redone.
class MadeItemsUndoCommand final : public OneWayUndoCommand
{
public:
    MadeItemsUndoCommand(const QString &name,
                         QList<MadeItem> made,
                         QUndoStack *stack,
                         UndoRunner runner,
                         ErrorReport report)
        : OneWayUndoCommand(name, stack, std::move(runner))
        , m_made(std::move(made))
        , m_report(std::move(report))
    {
    }

    QList<QUrl> touchedItems() const override
    {
        QList<QUrl> touched;
        for (const MadeItem &item : m_made)
            touched.append(item.url);
        return touched;
    }

private:
    UndoStep undoStep() override
    {
        return [made = m_made, report = m_report]() -> std::function<void()> {
            QList<QUrl> trashed;
            QList<QUrl> leftAlone;
            for (auto item = made.crbegin(); item != made.crend(); ++item) {
                const QByteArray path = itemPath(item->url);
                if (item->stamp) {
                    const std::optional<ItemStamp> now = stampAt(path);
                    if (!now)
                        continue; // gone already: nothing to take back
                    if (!now->isSameItem(*item->stamp) || !now->hasSameContentStamp(*item->stamp)) {
                        leftAlone.prepend(item->url);
                        continue;
                    }
                }
                // One the Trash refuses stays where it is, as New Item's undo always did.
                if (Trash::moveToTrash(path))
                    trashed.append(item->url);
            }
            if (!trashed.isEmpty())
                ItemChanges::shared().tell(trashed);
            if (!leftAlone.isEmpty())
                return [report, error = leftAloneError(leftAlone, UndoneAction::made)] {
                    report(error);
                };
            return {};
        };
    }

    QList<MadeItem> m_made;
    ErrorReport m_report;
};

} // namespace

QString renameActionName() { return tr("Rename"); }
QString moveToTrashActionName() { return tr("Move to Trash"); }
QString newItemActionName() { return tr("New Item"); }
QString compressActionName() { return tr("Compress"); }
QString uncompressActionName() { return tr("Uncompress"); }
QString makeAliasActionName() { return tr("Make Alias"); }

QUndoCommand *makeMoveUndoCommand(const QUrl &from,
                                  const QUrl &to,
                                  const QString &name,
                                  QUndoStack *stack,
                                  UndoRunner runner,
                                  ErrorReport report,
                                  std::optional<ItemStamp> stamp,
                                  ItemsReturned returned)
{
    return new MoveUndoCommand(from, to, name, stack, std::move(runner), std::move(report), stamp,
                               std::move(returned));
}

QUndoCommand *makeBatchRenameUndoCommand(const BatchResult &result,
                                         QUndoStack *stack,
                                         UndoRunner runner,
                                         BatchReport report,
                                         ItemsReturned returned)
{
    return new BatchRenameUndoCommand(result, stack, std::move(runner), std::move(report),
                                      std::move(returned));
}

QUndoCommand *makeTrashUndoCommand(QList<TrashedItem> trashed,
                                   QUndoStack *stack,
                                   UndoRunner runner,
                                   ErrorReport report,
                                   ItemsReturned returned)
{
    return new TrashUndoCommand(std::move(trashed), stack, std::move(runner), std::move(report),
                                std::move(returned));
}

QUndoCommand *makeNewItemUndoCommand(const QUrl &item,
                                     std::optional<ItemStamp> stamp,
                                     QUndoStack *stack,
                                     UndoRunner runner,
                                     ErrorReport report)
{
    return new MadeItemsUndoCommand(newItemActionName(), {MadeItem{item, stamp}}, stack,
                                    std::move(runner), std::move(report));
}

QUndoCommand *makeMadeItemsUndoCommand(const QString &name,
                                       QList<MadeItem> made,
                                       QUndoStack *stack,
                                       UndoRunner runner,
                                       ErrorReport report)
{
    return new MadeItemsUndoCommand(name, std::move(made), stack, std::move(runner),
                                    std::move(report));
}

} // namespace Vorel
