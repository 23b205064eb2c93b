/*
 * Turns clipboard or drag data into local file URLs and decides whether dropping them copies,
 * moves or does nothing. The decision itself is made in dropActionFor, which works on paths,
 * modifiers and a volume answer handed to it. validateDropTarget gets that answer by reading both
 * devices through dragOperationIsCopy, then passes it on with the real modifiers.
 */
#include "views/DropRules.h"

#include "platform/LocalPath.h"

#include <QMimeData>
#include <algorithm>
#include <sys/stat.h>

namespace Vorel {

QList<QUrl> readFileUrls(const QMimeData *data)
{
    if (!data)
        return {};
    QList<QUrl> urls;
    if (data->hasUrls()) {
        urls = data->urls();
    } else {
        // Some programs offer only the GNOME form: "copy" or "cut", then one URL a line.
        const QList<QByteArray> lines =
            data->data(QStringLiteral("x-special/gnome-copied-files")).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (!line.isEmpty())
                urls.append(QUrl::fromEncoded(line));
        }
    }
    // A list with anything but local files is refused whole: acting on part of what
    // the user picked would be a surprise.
    for (const QUrl &url : std::as_const(urls)) {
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
    // A dragged symlink counts by the volume it lies on, the target by the one it leads to. If
    // either can't be read, the answer is a copy, which leaves the sources in place.
    if (::lstat(localPathBytes(dragged.first()).constData(), &first) != 0
        || ::stat(localPathBytes(destination).constData(), &target) != 0)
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
    const QByteArray targetPath = standardizedLocalPath(target);
    for (const QUrl &url : dragged) {
        if (standardizedLocalPath(url) == targetPath)
            return Qt::IgnoreAction;
    }
    // With no modifier and an unknown volume, value_or(false) gives a copy; Shift makes the same
    // drop a move.
    const bool isCopy = (modifiers & Qt::ControlModifier)
                        || (!(modifiers & Qt::ShiftModifier) && !sameVolume.value_or(false));
    if (isCopy)
        return Qt::CopyAction;
    // One item from elsewhere is enough for a move: /a/x and /b/y onto /a move, /a/x alone is
    // ignored. Copies have returned above, so copying into the same folder stays possible.
    const bool allInTarget = std::all_of(dragged.cbegin(), dragged.cend(), [&](const QUrl &url) {
        return parentLocalPath(standardizedLocalPath(url)) == targetPath;
    });
    return allInTarget ? Qt::IgnoreAction : Qt::MoveAction;
}

} // namespace Vorel
