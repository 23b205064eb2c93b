/*
 * Settles each entry of a source folder against the entry of the same name in the destination and
 * calls itself when both are folders. The destination is looked at again just before each
 * decision, and the real work goes to placeItem or replaceItem, with `kind` and `progress` passed
 * down through the levels. A failure or a cancellation is returned through the outer levels, which
 * then skip their own remaining entries and the removal of their source folder.
 */
#include "operations/FolderMerge.h"

#include "model/FreeNames.h"
#include "operations/TransferEngine.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::FolderMerge", text); }

} // namespace

qint64 itemModificationTime(const QUrl &url)
{
    // Reads a link's own time rather than its target's. The seconds are widened before
    // multiplying: 2 s and 5 ns give 2000000005. An unreadable item gets the lowest value, so it
    // never counts as newer.
    struct stat st;
    if (::lstat(localPathBytes(url).constData(), &st) != 0)
        return std::numeric_limits<qint64>::min();
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

Result<void> mergeFolders(const QUrl &sourceUrl,
                          const QUrl &destinationUrl,
                          TransferKind kind,
                          TransferProgress &progress)
{
    const QByteArray source = standardizedLocalPath(sourceUrl);
    const QByteArray destination = standardizedLocalPath(destinationUrl);
    // Merging a folder into itself or into one of its own folders would feed the walk
    // with its own output.
    if (isSameOrInside(resolvedPathKey(destinationUrl), resolvedPathKey(sourceUrl)))
        return Unexpected(makeError(
            Error::Code::InvalidArgument,
            tr("“%1” can’t be merged into itself.").arg(displayName(localFileName(source))),
            QString(), QFile::decodeName(source)));
    const auto children = readEntryNames(source, false);
    if (!children)
        return Unexpected(children.error());
    for (const QByteArray &name : *children) {
        if (progress.isCancelled())
            return Unexpected(errorFromErrno(ECANCELED, source));
        const QUrl child = urlFromLocalPath(joinLocalPath(source, name));
        const QUrl target = urlFromLocalPath(joinLocalPath(destination, name));
        // With lstat a dangling link still counts as taking the name.
        struct stat st;
        Result<void> done;
        if (::lstat(localPathBytes(target).constData(), &st) != 0) {
            // A link to a folder is no S_ISDIR here, so the merge never descends through a link in
            // the destination.
            done = placeItem(child, target, kind, progress);
        } else if (const bool childIsFolder = isFolder(localPathBytes(child)).value_or(false);
                   childIsFolder && S_ISDIR(st.st_mode)) {
            // Both are non-folders by now, as two folders were handled above. Equal times keep the
            // existing item.
            done = mergeFolders(child, target, kind, progress);
        } else if (childIsFolder == S_ISDIR(st.st_mode)) {
            if (itemModificationTime(child) > itemModificationTime(target)) {
                done = replaceItem(target, child, kind, progress);
            } else {
                // The existing item is as new or newer: the incoming one stays where
                // it is, but counts as done.
                progress.addCompletedBytes(treeByteSize({child}));
            }
        } else {
            // Listed afresh each time, because earlier rounds of this loop may have added names.
            const auto listed = readEntryNames(destination, false);
            const QList<QByteArray> names = listed ? *listed : QList<QByteArray>();
            const QByteArray free =
                uniqueName(name, QSet<QByteArray>(names.cbegin(), names.cend()));
            done = placeItem(child, urlFromLocalPath(joinLocalPath(destination, free)), kind,
                             progress);
        }
        if (!done)
            return done;
    }
    // Nested folders have already been through this step, so an emptied subtree goes from the
    // bottom up. Anything left behind, such as an item that was not newer, keeps its folder.
    if (kind == TransferKind::move) {
        const auto left = readEntryNames(source, false);
        if (left && left->isEmpty() && ::rmdir(source.constData()) != 0)
            return Unexpected(errorFromErrno(errno, source, QStringLiteral("remove")));
    }
    return {};
}

} // namespace Vorel
