#include "operations/TransferEntry.h"

#include "operations/ErrorAlert.h"
#include "operations/TransferQueue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <sys/stat.h>

namespace Vorel {

namespace {

QString standardized(const QUrl &url) { return QDir::cleanPath(url.toLocalFile()); }

} // namespace

bool transferIntoFolder(const QList<QUrl> &sources,
                        const QUrl &destination,
                        TransferKind kind,
                        TransferQueue &queue,
                        ConflictResolver &resolver,
                        QWidget *window,
                        QUndoStack *undoStack,
                        QUuid *submittedJob)
{
    const QString destinationKey = resolvedPathKey(destination);
    QList<QUrl> kept;
    for (const QUrl &source : sources) {
        if (!isSameOrInside(destinationKey, resolvedPathKey(source)))
            kept.append(source);
    }
    if (kept.isEmpty()) {
        if (window == nullptr || sources.isEmpty()) {
            QApplication::beep();
            return false;
        }
        // F5 on a folder whose copy would land inside itself: say why nothing happens.
        const QString path = standardized(sources.first());
        const QString name =
            QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
        showErrorAlert(
            makeError(
                Error::Code::InvalidArgument,
                (kind == TransferKind::copy
                     ? QCoreApplication::translate(
                         "Vorel::TransferEntry", "\u201C%1\u201D can\u2019t be copied into itself.")
                     : QCoreApplication::translate(
                         "Vorel::TransferEntry", "\u201C%1\u201D can\u2019t be moved into itself."))
                    .arg(name),
                QCoreApplication::translate("Vorel::TransferEntry",
                                            "The destination is the item itself or a "
                                            "folder inside it."),
                path),
            window);
        return false;
    }
    ConflictPrompt prompt(resolver, window);
    const auto plan = buildTransferPlan(kind, kept, destination, prompt);
    if (!plan || plan->steps.isEmpty())
        return false;
    const QUuid job = queue.submitTransfer(*plan, window, undoStack);
    if (submittedJob)
        *submittedJob = job;
    return true;
}

QList<QUrl> readFileUrls(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            return {};
    }
    return urls;
}

bool dragOperationIsCopy(const QList<QUrl> &dragged,
                         const QUrl &destination,
                         Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return true;
    if (modifiers & Qt::ShiftModifier)
        return false;
    if (dragged.isEmpty())
        return false;
    struct stat first;
    struct stat target;
    if (::lstat(QFile::encodeName(dragged.first().toLocalFile()).constData(), &first) != 0
        || ::stat(QFile::encodeName(destination.toLocalFile()).constData(), &target) != 0)
        return true;
    return first.st_dev != target.st_dev;
}

Qt::DropAction
validateDropTarget(const QList<QUrl> &dragged, const QUrl &target, Qt::KeyboardModifiers modifiers)
{
    if (dragged.isEmpty())
        return Qt::IgnoreAction;
    // Modifiers decide before the volumes do.
    return dropActionFor(dragged, target, modifiers,
                         !dragOperationIsCopy(dragged, target, Qt::NoModifier));
}

Qt::DropAction dropActionFor(const QList<QUrl> &dragged,
                             const QUrl &target,
                             Qt::KeyboardModifiers modifiers,
                             std::optional<bool> sameVolume)
{
    if (dragged.isEmpty())
        return Qt::IgnoreAction;
    const QString targetPath = standardized(target);
    for (const QUrl &url : dragged) {
        if (standardized(url) == targetPath)
            return Qt::IgnoreAction;
    }
    const bool isCopy = (modifiers & Qt::ControlModifier)
                        || (!(modifiers & Qt::ShiftModifier) && !sameVolume.value_or(false));
    if (isCopy)
        return Qt::CopyAction;
    const bool allInTarget = std::all_of(dragged.cbegin(), dragged.cend(), [&](const QUrl &url) {
        return QFileInfo(standardized(url)).path() == targetPath;
    });
    return allInTarget ? Qt::IgnoreAction : Qt::MoveAction;
}

} // namespace Vorel
