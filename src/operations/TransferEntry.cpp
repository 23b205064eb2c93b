/*
 * Turns a list of sources and a destination folder into a plan and hands it to the queue. Both
 * entry points share planIntoFolder, which drops sources that would land in themselves before
 * buildTransferPlan settles names and clashes. One plans on the calling thread and submits the
 * finished plan; the other submits a provisional job first and plans inside a callback given to
 * the queue. A TransferRefusal carries back why nothing was submitted, and stays at its defaults
 * when the user chose Stop.
 */
#include "operations/TransferEntry.h"

#include "operations/TransferQueue.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <sys/stat.h>

namespace Vorel {

namespace {

// The plan for copying or moving `sources` into `destination`, with the sources that
// are the destination or hold it left out; absent with `refusal` set when none is
// left, or when the user chose Stop. Reads the file system: blocking.
std::optional<TransferPlan> planIntoFolder(const QList<QUrl> &sources,
                                           const QUrl &destination,
                                           TransferKind kind,
                                           ConflictPrompt &prompt,
                                           TransferRefusal &refusal)
{
    const QByteArray destinationKey = resolvedPathKey(destination);
    QList<QUrl> kept;
    for (const QUrl &source : sources) {
        // With the destination /a/b/c, the source /a/b is dropped because the destination key
        // starts with /a/b/, while /a/bc is kept.
        if (!isSameOrInside(destinationKey, resolvedPathKey(source)))
            kept.append(source);
    }
    // An empty source list sets nothingLeft alone; a list whose sources were all dropped also gets
    // a reason, which names the first source only.
    if (kept.isEmpty()) {
        refusal.nothingLeft = true;
        if (sources.isEmpty())
            return std::nullopt;
        // F5 on a folder whose copy would land inside itself: say why nothing happens.
        const QString path = standardizedLocalPath(sources.first());
        const QString name =
            QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
        refusal.reason = makeError(
            Error::Code::InvalidArgument,
            (kind == TransferKind::copy
                 ? QCoreApplication::translate("Vorel::TransferEntry",
                                               "\u201C%1\u201D can\u2019t be copied into itself.")
                 : QCoreApplication::translate("Vorel::TransferEntry",
                                               "\u201C%1\u201D can\u2019t be moved into itself."))
                .arg(name),
            QCoreApplication::translate("Vorel::TransferEntry",
                                        "The destination is the item itself or a "
                                        "folder inside it."),
            path);
        return std::nullopt;
    }
    // An absent plan from here means Stop, and refusal is still untouched, which is how a caller
    // tells it from having nothing left.
    return buildTransferPlan(kind, kept, destination, prompt);
}

} // namespace

bool transferIntoFolder(const QList<QUrl> &sources,
                        const QUrl &destination,
                        TransferKind kind,
                        TransferQueue &queue,
                        ConflictResolver &resolver,
                        QObject *window,
                        QUndoStack *undoStack,
                        QUuid *submittedJob,
                        TransferRefusal *refusal)
{
    // The prompt lives for this one call, so an answer applied to all does not carry over to the
    // next transfer.
    ConflictPrompt prompt(resolver, window);
    TransferRefusal refused;
    const auto plan = planIntoFolder(sources, destination, kind, prompt, refused);
    if (refusal)
        *refusal = refused;
    // A plan can be empty without a refusal, for example when each clash was answered with skip.
    if (!plan || plan->steps.isEmpty())
        return false;
    const QUuid job = queue.submitTransfer(*plan, window, undoStack);
    if (submittedJob)
        *submittedJob = job;
    return true;
}

QUuid transferIntoFolderInBackground(const QList<QUrl> &sources,
                                     const QUrl &destination,
                                     TransferKind kind,
                                     TransferQueue &queue,
                                     ConflictQuestion question,
                                     QObject *window,
                                     QUndoStack *undoStack,
                                     std::function<void(const TransferOutcome &)> done)
{
    // Here done runs before the function returns, so the caller must be ready for it before it has
    // a job id.
    if (sources.isEmpty()) {
        if (done)
            done({QUuid(), TransferRefusal{true, std::nullopt}});
        return {}; // nothing to plan, and no job to show meanwhile
    }
    TransferPlan provisional;
    provisional.kind = kind;
    provisional.destinationFolder = destination;
    for (const QUrl &source : sources)
        provisional.steps.append({source, QUrl(), std::nullopt});
    // Written by the planner, read once its plan has come back to the main thread.
    auto refusal = std::make_shared<TransferRefusal>();
    // Becomes null if the window is destroyed while planning runs, which lets the resolver answer
    // Stop instead of asking.
    QPointer<QObject> asker(window);
    return queue.submitPlanning(
        provisional,
        [sources, destination, kind, question = std::move(question), asker,
         refusal](const IoExecutor::Token &token) {
            WaitingConflictResolver resolver(question, asker, token);
            ConflictPrompt prompt(resolver);
            return planIntoFolder(sources, destination, kind, prompt, *refusal);
        },
        window, undoStack,
        [refusal, done = std::move(done)](const QUuid &job, bool submitted) {
            if (done)
                done({submitted ? job : QUuid(), *refusal});
        });
}

} // namespace Vorel
