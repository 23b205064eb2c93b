#pragma once

#include "operations/TransferEngine.h"
#include "operations/TransferPlan.h"
#include "operations/TransferProgress.h"
#include "platform/IoExecutor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class FolderSizeCalculator;

// What one transfer placed, as its undo action holds it: the pairs and, by where each
// item is now, the item as it was when placed.
struct PlacedItems
{
    QList<TransferPair> pairs;
    QHash<QUrl, ItemStamp> stamps;
};

// What the transfer bar reads of one job.
struct TransferJobStatus
{
    QUuid id;
    TransferPlan plan;
    QString title;
    bool isMeasuring = false; // its size is still being measured
    bool isRunning = false;   // only the head job runs
    TransferProgress::Snapshot progress;
};

// The one first-in-first-out queue of copies and moves. Lives on the main thread;
// a job joins at once (measuring its size in the background), runs when it reaches
// the head and is measured, one job at a time on a background thread, and when it
// ends its error is shown and its undo registered on the stack of the window that
// asked.
class TransferQueue final : public QObject
{
    Q_OBJECT
public:
    using ErrorPresenter = std::function<void(const Error &error, QObject *window)>;

    explicit TransferQueue(QObject *parent = nullptr);
    ~TransferQueue() override; // cancels every job and waits for the running one

    // Appends a job for `plan` (nothing when it has no steps) and returns its id.
    // `window` shows its error; `undoStack` receives its "Copy" or "Move" action.
    // Both may close meanwhile.
    // Jobs submitted with one `undoGroup` (a sync's two directions) are one step of the
    // history: the "Copy" of each joins the one before it, and Undo takes back all they
    // placed; once any of them replaced or merged, none is undoable.
    QUuid submitTransfer(const TransferPlan &plan,
                         QObject *window = nullptr,
                         QUndoStack *undoStack = nullptr,
                         const QUuid &undoGroup = QUuid());

    // Builds a plan off the main thread as a job of the queue: the job joins at once, in
    // the order asked, titled after `provisional` (kind, folder and sources), and holds
    // its place while `planner` runs on the I/O executor, where it may wait for the
    // user's answers; then it is measured and run as a submitted plan is. A plan that
    // comes back absent (Stop) or without steps takes the job out. `planned` is told on
    // the main thread whether the job goes on; not when the job was cancelled first.
    using Planner = std::function<std::optional<TransferPlan>(const IoExecutor::Token &)>;
    QUuid submitPlanning(const TransferPlan &provisional,
                         Planner planner,
                         QObject *window = nullptr,
                         QUndoStack *undoStack = nullptr,
                         std::function<void(const QUuid &job, bool submitted)> planned = {});

    // Stops a running job at its next check, or removes a waiting one untouched.
    void cancelTransferJob(const QUuid &id);

    QList<TransferJobStatus> jobs() const;
    bool isEmpty() const { return m_jobs.isEmpty(); }

    // Reverses a finished transfer as a background job of this queue: moved items go
    // back, last first; copies go to the Trash. Only the items it placed are touched: one
    // another program replaced (or, for a copy, changed) since is left alone and named
    // once the job ends. Afterwards `placed` holds what went back, for the redo. Its
    // failures are shown; it has no undo.
    void
    undoTransfer(const std::shared_ptr<PlacedItems> &placed, TransferKind kind, QObject *window);

    // Runs a transfer that was undone once more, as a new job asking about clashes
    // through the resolver; what it places is written to `placed` when it ends. A redo
    // that replaces or merges clears `undoStack`, as nothing before it can be undone.
    void redoTransfer(TransferKind kind,
                      const std::shared_ptr<PlacedItems> &placed,
                      const QUrl &destination,
                      QObject *window,
                      QUndoStack *undoStack);
    // Who is asked to settle clashes when a transfer is redone; with none, a clash
    // stops the redo.
    void setConflictQuestion(ConflictQuestion question);

    // How errors are shown: `window` is the one that asked, null once it closed. With
    // none set, they only go to the log.
    void setErrorPresenter(ErrorPresenter presenter);
    // The folder sizes whose cache every job empties when it ends, whatever its outcome.
    void setFolderSizeCalculator(FolderSizeCalculator *calculator);

Q_SIGNALS:
    // Jobs were added, removed or started, and every 0.2 s while one runs.
    void changed();
    void jobFinished(const QUuid &id, const Vorel::TransferResult &result);
    // An undo of a copy or move is done: `items` are where the user had them before,
    // the originals of the copies taken away or the items moved back; `window` asked.
    void itemsTakenBack(QObject *window, const QList<QUrl> &items);

private:
    struct Job;
    enum class Work
    {
        transfer,
        undoMove,
        undoCopy,
    };

    QUuid enqueue(Work work,
                  const TransferPlan &plan,
                  const QList<QUrl> &measured,
                  QObject *window,
                  QUndoStack *undoStack);
    std::shared_ptr<Job>
    append(Work work, const TransferPlan &plan, QObject *window, QUndoStack *undoStack);
    void startMeasuring(const std::shared_ptr<Job> &job, const QList<QUrl> &measured);
    void planArrived(const QUuid &id,
                     std::optional<TransferPlan> plan,
                     const std::function<void(const QUuid &, bool)> &planned);
    void measured(const QUuid &id, qint64 bytes);
    void startNextTransfer();
    void finishTransfer(const std::shared_ptr<Job> &job, const TransferResult &result);
    void showError(const Error &error, QObject *window);

    QList<std::shared_ptr<Job>> m_jobs;
    // Undo groups one of whose jobs replaced or merged: the others register no undo.
    QSet<QUuid> m_irreversibleGroups;
    QTimer m_timer;
    ErrorPresenter m_presenter;
    QPointer<FolderSizeCalculator> m_folderSizes;
    ConflictQuestion m_question;
};

// "Copying 3 items to “Documents”", "Moving “Report.pdf” to “Archive”".
QString transferJobTitle(const TransferPlan &plan);

} // namespace Vorel

Q_DECLARE_METATYPE(Vorel::TransferResult)
