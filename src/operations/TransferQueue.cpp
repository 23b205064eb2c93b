#include "operations/TransferQueue.h"

#include "model/FolderSizeCalculator.h"
#include "model/ItemChanges.h"
#include "operations/ItemUndoCommands.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QUndoCommand>
#include <algorithm>

namespace Vorel {

namespace {

// With nobody to ask, a clash while redoing stops the redo rather than guessing.
class StopAtClash final : public ConflictResolver
{
public:
    ConflictAnswer ask(const TransferPlan::Conflict &) override { return {}; }
};

QString tr(const char *text) { return QCoreApplication::translate("Vorel::TransferQueue", text); }

// The undo of one finished transfer, or of the transfers of one group (a sync's two
// directions), each a part. The transfers have happened when this is pushed, so the
// first redo does nothing; a redo after an undo runs each part again as a new job of
// the queue, asking about clashes as the first run did, and the items that job places
// are what the next undo takes back.
class TransferUndoCommand final : public QUndoCommand, public UndoItems
{
public:
    TransferUndoCommand(TransferQueue *queue,
                        const TransferResult &result,
                        const TransferPlan &plan,
                        QObject *window,
                        QUndoStack *stack,
                        const QUuid &group)
        : QUndoCommand(plan.kind == TransferKind::copy ? tr("Copy") : tr("Move"))
        , m_queue(queue)
        , m_parts{Part{
              std::make_shared<PlacedItems>(PlacedItems{result.transferred, result.placedStamps}),
              plan.kind, plan.destinationFolder}}
        , m_window(window)
        , m_stack(stack)
        , m_group(group)
    {
    }

    // One id for every grouped transfer: the stack offers each new one to the one on
    // top, which takes it only when it is of the same group.
    int id() const override { return m_group.isNull() ? -1 : GroupedId; }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = dynamic_cast<const TransferUndoCommand *>(other);
        if (!next || next->m_group != m_group || m_group.isNull() || !m_hasRun)
            return false;
        m_parts += next->m_parts;
        return true;
    }

    void redo() override
    {
        if (!m_hasRun) {
            m_hasRun = true;
            return;
        }
        if (!m_queue)
            return;
        for (const Part &part : std::as_const(m_parts)) {
            if (!part.placed->pairs.isEmpty())
                m_queue->redoTransfer(part.kind, part.placed, part.destination, m_window, m_stack);
        }
    }

    void undo() override
    {
        if (!m_queue)
            return;
        // Last first, as the items of one part are.
        for (auto part = m_parts.crbegin(); part != m_parts.crend(); ++part)
            m_queue->undoTransfer(part->placed, part->kind, m_window);
    }

    QList<QUrl> touchedItems() const override
    {
        QList<QUrl> touched;
        for (const Part &part : m_parts) {
            for (const TransferPair &pair : std::as_const(part.placed->pairs))
                touched << pair.from << pair.to;
        }
        return touched;
    }

private:
    static constexpr int GroupedId = 0x56544752;

    struct Part
    {
        std::shared_ptr<PlacedItems> placed;
        TransferKind kind;
        QUrl destination;
    };

    QPointer<TransferQueue> m_queue;
    QList<Part> m_parts;
    QPointer<QObject> m_window;
    QPointer<QUndoStack> m_stack;
    QUuid m_group;
    bool m_hasRun = false;
};

} // namespace

struct TransferQueue::Job
{
    QUuid id;
    Work work = Work::transfer;
    TransferPlan plan;
    std::shared_ptr<TransferProgress> progress;
    bool isMeasured = false;
    bool isRunning = false;
    IoExecutor::Request planning; // while its plan is being built

    QPointer<QObject> window;
    QPointer<QUndoStack> undoStack;
    QUuid undoGroup; // null: an undo step of its own
    // A redone transfer: what it places replaces the undo action's list.
    std::shared_ptr<PlacedItems> redoneInto;
    // An undo: what it moved back is what the redo may move again.
    std::shared_ptr<PlacedItems> undoneFrom;
};

QString transferJobTitle(const TransferPlan &plan)
{
    const QString folder = displayName(fileNameBytes(plan.destinationFolder));
    const QString subject =
        plan.steps.size() == 1
            ? QStringLiteral("“%1”").arg(displayName(fileNameBytes(plan.steps.first().source)))
            : tr("%1 items").arg(plan.steps.size());
    return (plan.kind == TransferKind::copy ? tr("Copying %1 to “%2”") : tr("Moving %1 to “%2”"))
        .arg(subject, folder);
}

TransferQueue::TransferQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &TransferQueue::changed);
}

TransferQueue::~TransferQueue()
{
    for (const auto &job : std::as_const(m_jobs)) {
        job->planning.cancel();
        job->progress->cancel();
    }
    // A running job holds its plan and progress by value and stops at its next step;
    // nothing waits for it.
    m_jobs.clear();
}

void TransferQueue::setErrorPresenter(ErrorPresenter presenter)
{
    m_presenter = std::move(presenter);
}

QUuid TransferQueue::submitTransfer(const TransferPlan &plan,
                                    QObject *window,
                                    QUndoStack *undoStack,
                                    const QUuid &undoGroup)
{
    if (plan.steps.isEmpty())
        return QUuid();
    QList<QUrl> sources;
    for (const TransferStep &step : plan.steps)
        sources.append(step.source);
    const QUuid id = enqueue(Work::transfer, plan, sources, window, undoStack);
    for (const auto &job : std::as_const(m_jobs)) {
        if (job->id == id)
            job->undoGroup = undoGroup;
    }
    return id;
}

QUuid TransferQueue::enqueue(Work work,
                             const TransferPlan &plan,
                             const QList<QUrl> &measured,
                             QObject *window,
                             QUndoStack *undoStack)
{
    const auto job = append(work, plan, window, undoStack);
    startMeasuring(job, measured);
    return job->id;
}

std::shared_ptr<TransferQueue::Job>
TransferQueue::append(Work work, const TransferPlan &plan, QObject *window, QUndoStack *undoStack)
{
    auto job = std::make_shared<Job>();
    job->id = QUuid::createUuid();
    job->work = work;
    job->plan = plan;
    job->progress = std::make_shared<TransferProgress>(int(plan.steps.size()));
    job->window = window;
    job->undoStack = undoStack;
    // Appended before it is planned or measured, so jobs keep the order they were
    // asked for in.
    m_jobs.append(job);
    Q_EMIT changed();
    return job;
}

void TransferQueue::startMeasuring(const std::shared_ptr<Job> &job, const QList<QUrl> &measured)
{
    // A walk that blocks on every stat, as a size scan does.
    IoExecutor::shared().run(
        IoExecutor::Lane::SizeScans, this,
        [measured](const IoExecutor::Token &) { return treeByteSize(measured); },
        [this, id = job->id](qint64 bytes) { this->measured(id, bytes); });
}

QUuid TransferQueue::submitPlanning(const TransferPlan &provisional,
                                    Planner planner,
                                    QObject *window,
                                    QUndoStack *undoStack,
                                    std::function<void(const QUuid &, bool)> planned)
{
    const auto job = append(Work::transfer, provisional, window, undoStack);
    // The mutation lane: what is planned is a change made for the user, and a planner
    // waiting for an answer must not hold up the stats of the metadata lane.
    job->planning = IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this, std::move(planner),
        [this, id = job->id, planned = std::move(planned)](std::optional<TransferPlan> plan) {
            planArrived(id, std::move(plan), planned);
        });
    return job->id;
}

void TransferQueue::planArrived(const QUuid &id,
                                std::optional<TransferPlan> plan,
                                const std::function<void(const QUuid &, bool)> &planned)
{
    const auto found = std::find_if(m_jobs.cbegin(), m_jobs.cend(),
                                    [&id](const auto &job) { return job->id == id; });
    if (found == m_jobs.cend())
        return; // cancelled meanwhile
    const std::shared_ptr<Job> job = *found;
    job->planning = {};
    if (!plan || plan->steps.isEmpty()) {
        m_jobs.removeOne(job);
        if (m_jobs.isEmpty())
            m_timer.stop();
        Q_EMIT changed();
        if (planned)
            planned(id, false);
        startNextTransfer();
        return;
    }
    job->plan = std::move(*plan);
    job->progress = std::make_shared<TransferProgress>(int(job->plan.steps.size()));
    QList<QUrl> sources;
    for (const TransferStep &step : std::as_const(job->plan.steps))
        sources.append(step.source);
    startMeasuring(job, sources);
    Q_EMIT changed();
    if (planned)
        planned(id, true);
}

void TransferQueue::measured(const QUuid &id, qint64 bytes)
{
    for (const auto &job : std::as_const(m_jobs)) {
        if (job->id == id) {
            job->progress->setTotalBytes(bytes);
            job->isMeasured = true;
            Q_EMIT changed();
            startNextTransfer();
            return;
        }
    }
    // Cancelled while it was being measured.
}

void TransferQueue::startNextTransfer()
{
    if (m_jobs.isEmpty())
        return;
    const std::shared_ptr<Job> job = m_jobs.first();
    if (job->isRunning || !job->isMeasured)
        return;
    job->isRunning = true;
    if (!m_timer.isActive())
        m_timer.start();
    Q_EMIT changed();

    // The task gets values and the shared progress only; it touches no QObject.
    const Work work = job->work;
    const TransferPlan plan = job->plan;
    const std::shared_ptr<TransferProgress> progress = job->progress;
    // One job at a time, on the transfers' lane of one thread.
    IoExecutor::shared().run(
        IoExecutor::Lane::Transfers, this,
        [work, plan, progress](const IoExecutor::Token &) {
            switch (work) {
            case Work::transfer:
                return runTransferPlan(plan, *progress);
            case Work::undoMove:
                return runTransferPlan(plan, *progress, AfterError::keepGoing);
            case Work::undoCopy:
                return trashItems(plan.steps, *progress);
            }
            return TransferResult();
        },
        [this, job](const TransferResult &result) { finishTransfer(job, result); });
}

void TransferQueue::setFolderSizeCalculator(FolderSizeCalculator *calculator)
{
    m_folderSizes = calculator;
}

void TransferQueue::finishTransfer(const std::shared_ptr<Job> &job, const TransferResult &result)
{
    m_jobs.removeOne(job);
    // Sizes measured before the job may be wrong now, also after a failure or a cancel
    // that left part of it done.
    if (m_folderSizes)
        m_folderSizes->clearCache();
    // Both ends of every step, whatever became of it: live results look at them now.
    QList<QUrl> touched;
    for (const TransferStep &step : std::as_const(job->plan.steps))
        touched << step.source << step.destination;
    ItemChanges::shared().tell(touched);
    if (m_jobs.isEmpty())
        m_timer.stop();
    if (result.error)
        showError(*result.error, job->window);
    for (const Error &note : result.notes)
        showError(note, job->window);
    if (!result.leftAlone.isEmpty())
        showError(leftAloneError(result.leftAlone, job->work == Work::undoCopy
                                                       ? UndoneAction::copied
                                                       : UndoneAction::moved),
                  job->window);
    QList<QUrl> takenBack;
    if (job->undoneFrom) {
        // The redo moves again only what went back, and checks it is still that item.
        QList<TransferPair> back;
        for (const TransferPair &pair : std::as_const(job->undoneFrom->pairs)) {
            if (!result.leftAlone.contains(pair.to)) {
                back.append(pair);
                // The original of a copy taken away, or the item moved back.
                takenBack.append(pair.from);
            }
        }
        job->undoneFrom->pairs = back;
        job->undoneFrom->stamps = result.placedStamps;
    }
    if (job->redoneInto && !result.irreversible)
        *job->redoneInto = PlacedItems{result.transferred, result.placedStamps};
    if (result.irreversible && job->work == Work::transfer && !job->undoGroup.isNull())
        m_irreversibleGroups.insert(job->undoGroup);
    if (result.irreversible && job->work == Work::transfer && job->undoStack) {
        // Items went to the Trash or were merged: what came before this job may name
        // items that are gone or changed, so Ctrl+Z must not reach past it.
        job->undoStack->clear();
    } else if (!job->redoneInto && job->work == Work::transfer && !result.transferred.isEmpty()
               && job->window && job->undoStack && !m_irreversibleGroups.contains(job->undoGroup)) {
        job->undoStack->push(new TransferUndoCommand(this, result, job->plan, job->window,
                                                     job->undoStack, job->undoGroup));
    }
    Q_EMIT jobFinished(job->id, result);
    if (!takenBack.isEmpty() && job->window)
        Q_EMIT itemsTakenBack(job->window, takenBack);
    Q_EMIT changed();
    startNextTransfer();
}

void TransferQueue::showError(const Error &error, QObject *window)
{
    if (m_presenter)
        m_presenter(error, window);
    else
        qWarning().noquote() << error.message << error.detail;
}

void TransferQueue::cancelTransferJob(const QUuid &id)
{
    for (const auto &job : std::as_const(m_jobs)) {
        if (job->id != id)
            continue;
        job->planning.cancel();
        job->progress->cancel();
        if (!job->isRunning) {
            m_jobs.removeOne(job);
            if (m_jobs.isEmpty())
                m_timer.stop();
            Q_EMIT changed();
        }
        return;
    }
}

QList<TransferJobStatus> TransferQueue::jobs() const
{
    QList<TransferJobStatus> statuses;
    for (const auto &job : m_jobs) {
        TransferJobStatus status;
        status.id = job->id;
        status.plan = job->plan;
        status.title = transferJobTitle(job->plan);
        status.isMeasuring = !job->isMeasured;
        status.isRunning = job->isRunning;
        status.progress = job->progress->snapshot();
        statuses.append(status);
    }
    return statuses;
}

void TransferQueue::setConflictQuestion(ConflictQuestion question)
{
    m_question = std::move(question);
}

void TransferQueue::redoTransfer(TransferKind kind,
                                 const std::shared_ptr<PlacedItems> &placed,
                                 const QUrl &destination,
                                 QObject *window,
                                 QUndoStack *undoStack)
{
    // Planned off the main thread like any transfer; the clashes are asked on it.
    ConflictQuestion question = m_question;
    QPointer<QObject> asker(window);
    QList<QUrl> sources;
    for (const TransferPair &pair : std::as_const(placed->pairs))
        sources.append(pair.from);
    // What the undo put back, as it was then: another item at that name now is not
    // the one to move again.
    const QHash<QUrl, ItemStamp> stamps = placed->stamps;
    placed->pairs.clear(); // until the new job reports what it placed
    TransferPlan provisional;
    provisional.kind = kind;
    provisional.destinationFolder = destination;
    for (const QUrl &source : sources)
        provisional.steps.append({source, QUrl(), std::nullopt});
    const QUuid id = submitPlanning(
        provisional,
        [kind, sources, destination, question, asker,
         stamps](const IoExecutor::Token &token) -> std::optional<TransferPlan> {
            StopAtClash stop;
            std::optional<WaitingConflictResolver> waiting;
            if (question)
                waiting.emplace(question, asker, token);
            ConflictPrompt prompt(waiting ? static_cast<ConflictResolver &>(*waiting) : stop);
            std::optional<TransferPlan> plan =
                buildTransferPlan(kind, sources, destination, prompt);
            if (plan && kind == TransferKind::move) {
                for (TransferStep &step : plan->steps) {
                    if (const auto stamp = stamps.constFind(step.source); stamp != stamps.cend())
                        step.placedStamp = *stamp;
                }
            }
            return plan;
        },
        window, undoStack);
    // Stopped at a clash, or nothing left to do: then nothing to take back either.
    for (const auto &job : std::as_const(m_jobs)) {
        if (job->id == id)
            job->redoneInto = placed;
    }
}

void TransferQueue::undoTransfer(const std::shared_ptr<PlacedItems> &placed,
                                 TransferKind kind,
                                 QObject *window)
{
    const QList<TransferPair> transferred = placed->pairs;
    if (transferred.isEmpty())
        return;
    TransferPlan plan;
    QList<QUrl> measured;
    // Last first: an item placed later may sit inside the place of an earlier one.
    for (auto pair = transferred.crbegin(); pair != transferred.crend(); ++pair) {
        measured.append(pair->to);
        TransferStep step{pair->to, kind == TransferKind::move ? pair->from : QUrl(), std::nullopt};
        if (const auto stamp = placed->stamps.constFind(pair->to); stamp != placed->stamps.cend())
            step.placedStamp = *stamp;
        plan.steps.append(step);
    }
    plan.kind = TransferKind::move;
    std::shared_ptr<Job> job;
    if (kind == TransferKind::move) {
        plan.destinationFolder =
            urlFromLocalPath(parentLocalPath(localPathBytes(transferred.first().from)));
        job = append(Work::undoMove, plan, window, nullptr);
    } else {
        plan.destinationFolder = urlFromLocalPath(Trash::homeTrashPath());
        job = append(Work::undoCopy, plan, window, nullptr);
    }
    job->undoneFrom = placed;
    startMeasuring(job, measured);
}

} // namespace Vorel
