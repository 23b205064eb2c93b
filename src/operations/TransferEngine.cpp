#include "operations/TransferEngine.h"

#include "operations/FolderMerge.h"
#include "platform/DirectoryStream.h"
#include "platform/FileCopier.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::TransferEngine", text); }

// Exact path bytes, cleaned: every system call below acts on these.

QByteArray folderOf(const QByteArray &path) { return parentLocalPath(path); }

QString shownName(const QByteArray &path) { return displayName(localFileName(path)); }

Error cancelledError() { return errorFromErrno(ECANCELED, QString()); }

class ProgressCopyMonitor final : public CopyMonitor
{
public:
    explicit ProgressCopyMonitor(TransferProgress &progress)
        : m_progress(progress)
    {
    }

    bool isCancelled() override { return m_progress.isCancelled(); }
    void itemStarted(const QString &sourcePath) override
    {
        // Text, for showing, as the views show the name.
        m_progress.startItem(withHiddenCharactersShown(QFileInfo(sourcePath).fileName()));
        if (m_progress.copyStarted)
            m_progress.copyStarted(sourcePath);
    }
    void bytesCopied(qint64 bytes) override { m_progress.addCurrentBytes(bytes); }
    void itemFinished(qint64 copiedBytes, qint64 size) override
    {
        m_progress.finishFile(copiedBytes, size);
    }

private:
    TransferProgress &m_progress;
};

struct Staged
{
    QByteArray temp;
    bool movedSource = false;
    TransferKind kind = TransferKind::copy;
};

// Refuses to put an item into itself or below itself: a copy would never end and a
// move would cut the tree off.
Result<void> refuseIntoItself(const QByteArray &source, const QByteArray &destinationFolder)
{
    if (!isSameOrInside(resolvedPathKey(urlFromLocalPath(destinationFolder)),
                        resolvedPathKey(urlFromLocalPath(source), false)))
        return {};
    return Unexpected(makeError(Error::Code::InvalidArgument,
                                tr("“%1” can’t be put inside itself.").arg(shownName(source)),
                                QString(), QFile::decodeName(source)));
}

Result<bool> sameDevice(const QByteArray &source, const QByteArray &folder)
{
    struct stat sourceStat;
    if (::lstat(source.constData(), &sourceStat) != 0)
        return Unexpected(errorFromErrno(ENOENT, source));
    struct stat folderStat;
    if (::stat(folder.constData(), &folderStat) != 0)
        return Unexpected(errorFromErrno(ENOENT, folder));
    return sourceStat.st_dev == folderStat.st_dev;
}

// `error` with a sentence saying where an item of ours was left, so the user can
// find it: a hidden staging item is otherwise invisible in the folder.
Error withLeftover(Error error, const QString &note)
{
    error.message += u' ' + note;
    return error;
}

QString stagingLeftNote(const QByteArray &staging)
{
    return tr("The hidden item “%1” was left in “%2”.")
        .arg(shownName(staging), displayPath(urlFromLocalPath(folderOf(staging))));
}

// Removes a staging item that must not stay. True when it is gone, or never came to be.
bool discardStaging(const QByteArray &staging)
{
    auto removed = removeTree(staging);
    return removed || removed.error().code == Error::Code::NoSuchFile;
}

// A failure met on the staging item (or, `isPlacing`, by the rename that gives it its
// final name), told in terms of the user's item and where it was going: the hidden
// staging name means nothing to the user, and the placing rename would otherwise say
// "move" of a copy, or that the item it was making "couldn’t be found".
Error aboutUsersItem(Error error,
                     const QByteArray &staging,
                     const QByteArray &source,
                     const QByteArray &destinationFolder,
                     TransferKind kind,
                     bool isPlacing = false)
{
    if (error.code == Error::Code::UserCancelled || error.code == Error::Code::FileExists)
        return error; // "already exists" names the clash, which is the user's item
    // A refusal to write is the destination folder's doing when that folder takes no
    // writes (its permissions, a lock, a read-only disk): the message blames it, not the
    // item, which the copier names as the one it was working on.
    const int refusal = error.errnoValue;
    const bool folderRefuses = (refusal == EACCES || refusal == EPERM || refusal == EROFS)
                               && ::access(destinationFolder.constData(), W_OK) != 0;
    if (!folderRefuses && !isPlacing
        && (error.path.isEmpty() || !error.path.startsWith(QFile::decodeName(staging))))
        return error;
    const QString why = error.detail.isEmpty() ? error.message : error.detail;
    // A copy into the item's own folder is what Duplicate makes.
    const bool isDuplicate =
        kind == TransferKind::copy
        && cleanLocalPath(folderOf(source)) == cleanLocalPath(destinationFolder);
    if (folderRefuses) {
        error.code = Error::Code::PermissionDenied;
        error.message = (isDuplicate ? tr("“%1” couldn’t be duplicated: you don’t have permission "
                                          "to write in “%2”.")
                         : kind == TransferKind::copy
                             ? tr("“%1” couldn’t be copied: you don’t have permission to write "
                                  "in “%2”.")
                             : tr("“%1” couldn’t be moved: you don’t have permission to write in "
                                  "“%2”."))
                            .arg(shownName(source), shownName(destinationFolder));
        error.detail = why;
        error.path = QFile::decodeName(destinationFolder);
        return error;
    }
    error.message = (isDuplicate ? tr("“%1” couldn’t be duplicated in “%2”.")
                     : kind == TransferKind::copy ? tr("“%1” couldn’t be copied to “%2”.")
                                                  : tr("“%1” couldn’t be moved to “%2”."))
                        .arg(shownName(source), shownName(destinationFolder));
    error.detail = why;
    error.path = QFile::decodeName(joinLocalPath(destinationFolder, localFileName(source)));
    return error;
}

// Where `path` lies in the item copied from `sourcePath`, as a note's detail lists it:
// relative to the item, or the item's own name for the item itself.
QString placeInCopiedItem(const QString &sourcePath, const QString &path)
{
    if (path == sourcePath)
        return QFileInfo(path).fileName();
    return path.startsWith(sourcePath + u'/') ? path.mid(sourcePath.size() + 1) : path;
}

// The note on the items a copy left out (only a copy does: a move fails instead, keeping
// its source whole), naming the user's item and, for one, the item left out; several
// are listed in the detail by where they are inside it.
Error leftOutNote(const QByteArray &source,
                  const QByteArray &destinationFolder,
                  const QStringList &skipped)
{
    const QString item = shownName(source);
    const QString sourcePath = QFile::decodeName(source);
    QStringList inside;
    for (const QString &path : skipped)
        inside.append(placeInCopiedItem(sourcePath, path));
    const QString message =
        skipped.size() == 1
            ? tr("“%1” was copied without “%2”: sockets and device files can’t be copied.")
                  .arg(item, withHiddenCharactersShown(QFileInfo(skipped.first()).fileName()))
            : tr("“%1” was copied without %2 items inside it: sockets and device files can’t be "
                 "copied.")
                  .arg(item)
                  .arg(skipped.size());
    return makeError(Error::Code::Unsupported, message, inside.join(u'\n'),
                     QFile::decodeName(joinLocalPath(destinationFolder, localFileName(source))));
}

// Copies whose file system would not take some tags, comments or access lists are
// complete but not the same: the user hears which, as a save says.
Error unkeptAttributesNote(const QByteArray &source,
                           const QByteArray &destinationFolder,
                           const QList<UnkeptAttributes> &unkept)
{
    const QString sourcePath = QFile::decodeName(source);
    QStringList lines;
    for (const UnkeptAttributes &item : unkept) {
        lines.append(placeInCopiedItem(sourcePath, item.path) + QStringLiteral(": ")
                     + item.names.join(QStringLiteral(", ")));
    }
    lines.sort();
    return makeError(Error::Code::Unsupported,
                     tr("“%1” was copied, but some tags or access settings couldn’t be kept: the "
                        "destination doesn’t support them.")
                         .arg(shownName(source)),
                     lines.join(u'\n'),
                     QFile::decodeName(joinLocalPath(destinationFolder, localFileName(source))));
}

Result<void> copyWithProgress(const QByteArray &source,
                              const QByteArray &staging,
                              const QByteArray &destinationFolder,
                              TransferKind kind,
                              TransferProgress &progress)
{
    ProgressCopyMonitor monitor(progress);
    FileCopier copier(monitor);
    copier.setLeavesOutUncopyable(kind == TransferKind::copy);
    auto copied = copier.copy(source, staging);
    if (copied) {
        if (const QStringList &skipped = copier.skippedItems(); !skipped.isEmpty())
            progress.addNote(leftOutNote(source, destinationFolder, skipped));
        if (const auto &unkept = copier.unkeptAttributes(); !unkept.isEmpty())
            progress.addNote(unkeptAttributesNote(source, destinationFolder, unkept));
        return {};
    }
    // No partial item may stay behind under the staging name.
    const bool discarded = discardStaging(staging);
    if (progress.isCancelled())
        return Unexpected(cancelledError());
    const Error error = aboutUsersItem(copied.error(), staging, source, destinationFolder, kind);
    if (!discarded)
        return Unexpected(withLeftover(error, stagingLeftNote(staging)));
    return Unexpected(error);
}

Result<Staged> stage(const QByteArray &source,
                     const QByteArray &staging,
                     const QByteArray &destinationFolder,
                     TransferKind kind,
                     TransferProgress &progress)
{
    Staged staged{staging, false, kind};
    if (kind == TransferKind::move) {
        auto same = sameDevice(source, destinationFolder);
        if (!same)
            return Unexpected(same.error());
        if (*same) {
            progress.startItem(shownName(source));
            auto moved = renameExclusive(source, staging);
            if (moved) {
                progress.addCompletedBytes(treeByteSize({urlFromLocalPath(staging)}));
                staged.movedSource = true;
                return staged;
            }
            // One file system seen through two mounts (a bind mount) still refuses a
            // rename across them: copy instead. Any other failure names the user's item,
            // never the hidden staging name the rename was making.
            if (moved.error().errnoValue != EXDEV)
                return Unexpected(
                    aboutUsersItem(moved.error(), staging, source, destinationFolder, kind));
        }
    }
    if (auto copied = copyWithProgress(source, staging, destinationFolder, kind, progress); !copied)
        return Unexpected(copied.error());
    if (kind == TransferKind::move) {
        // The source goes for good once the copy is in place: make sure the copy is on
        // the disk first.
        if (auto synced = syncFileSystem(destinationFolder); !synced) {
            if (!discardStaging(staging))
                return Unexpected(withLeftover(synced.error(), stagingLeftNote(staging)));
            return Unexpected(synced.error());
        }
    }
    return staged;
}

// Undoes the staging after a failure: a moved source goes back to its place, a copy
// is removed. When that fails, `error` gains where the item was left.
Error rollbackStaged(const Staged &staged, const QByteArray &source, Error error)
{
    if (staged.movedSource) {
        struct stat st;
        if (!renameExclusive(staged.temp, source) && ::lstat(staged.temp.constData(), &st) == 0)
            return withLeftover(error, tr("“%1” couldn’t be put back; it is in “%2” under the "
                                          "hidden name “%3”.")
                                           .arg(shownName(source),
                                                QFile::decodeName(folderOf(staged.temp)),
                                                shownName(staged.temp)));
    } else if (!discardStaging(staged.temp)) {
        return withLeftover(error, stagingLeftNote(staged.temp));
    }
    return error;
}

// The copy of a moved item has its final name: the source goes, but only what the
// copy holds; what appeared in the source or changed while it was copied stays.
Result<void>
finishStagedMove(const Staged &staged, const QByteArray &source, const QByteArray &destination)
{
    if (staged.kind != TransferKind::move || staged.movedSource)
        return {};
    auto removed = removeCopiedTree(source, destination);
    if (!removed)
        return Unexpected(removed.error());
    if (!*removed)
        return Unexpected(
            makeError(Error::Code::WriteUnknown,
                      tr("“%1” changed while it was being moved; what changed was left in its old "
                         "place.")
                          .arg(shownName(source)),
                      QString(), QFile::decodeName(source)));
    return {};
}

void sizeTree(int folderFd, qint64 &total)
{
    std::vector<std::pair<QByteArray, unsigned char>> entries;
    const auto stream = DirectoryStream::openAt(folderFd, ".");
    if (!stream)
        return;
    stream->forEach([&](const DirectoryStream::Entry &entry) {
        entries.emplace_back(QByteArray(entry.name.data(), qsizetype(entry.name.size())),
                             entry.type);
        return true;
    });
    for (const auto &[name, type] : entries) {
        struct stat st;
        if (type == DT_DIR) {
            const auto child = DirectoryStream::openAt(stream->fd(), name.constData());
            if (child)
                sizeTree(child->fd(), total);
            continue;
        }
        if (::fstatat(stream->fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const auto child = DirectoryStream::openAt(stream->fd(), name.constData());
            if (child)
                sizeTree(child->fd(), total);
        } else {
            total += st.st_size;
        }
    }
}

} // namespace

QByteArray stagingPath(const QByteArray &destination)
{
    const QByteArray suffix =
        ".partial-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // A name near the 255-byte limit would push the staging name past it, and the
    // copy would fail; the UUID alone keeps a shortened name unique.
    const QByteArray name =
        nameWithinBytes(localFileName(destination), NAME_MAX - 1 - suffix.size());
    return joinLocalPath(parentLocalPath(destination), '.' + name + suffix);
}

qint64 treeByteSize(const QList<QUrl> &urls)
{
    qint64 total = 0;
    for (const QUrl &url : urls) {
        const QByteArray path = standardizedLocalPath(url);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            total += st.st_size;
            continue;
        }
        auto stream = DirectoryStream::open(path, false);
        if (stream)
            sizeTree(stream->fd(), total);
    }
    return total;
}

Result<void> placeItem(const QUrl &sourceUrl,
                       const QUrl &destinationUrl,
                       TransferKind kind,
                       TransferProgress &progress,
                       bool *placed)
{
    if (placed)
        *placed = false;
    const QByteArray source = standardizedLocalPath(sourceUrl);
    const QByteArray destination = standardizedLocalPath(destinationUrl);
    const QByteArray folder = folderOf(destination);
    struct stat st;
    if (::lstat(destination.constData(), &st) == 0)
        return Unexpected(errorFromErrno(EEXIST, destination));
    if (auto refused = refuseIntoItself(source, folder); !refused)
        return refused;
    const QByteArray staging = stagingPath(destination);
    auto staged = stage(source, staging, folder, kind, progress);
    if (!staged)
        return Unexpected(staged.error());
    if (progress.beforePlacing)
        progress.beforePlacing(QFile::decodeName(staging), QFile::decodeName(destination));
    if (auto renamed = renameExclusive(staging, destination); !renamed)
        return Unexpected(rollbackStaged(
            *staged, source, aboutUsersItem(renamed.error(), staging, source, folder, kind, true)));
    if (placed)
        *placed = true;
    return finishStagedMove(*staged, source, destination);
}

Result<void> replaceItem(const QUrl &existingUrl,
                         const QUrl &sourceUrl,
                         TransferKind kind,
                         TransferProgress &progress)
{
    const QByteArray existing = standardizedLocalPath(existingUrl);
    const QByteArray source = standardizedLocalPath(sourceUrl);
    const QByteArray folder = folderOf(existing);
    if (auto refused = refuseIntoItself(source, folder); !refused)
        return refused;
    const QByteArray staging = stagingPath(existing);
    auto staged = stage(source, staging, folder, kind, progress);
    if (!staged)
        return Unexpected(staged.error());
    auto trashed = Trash::moveToTrash(existing);
    if (!trashed)
        return Unexpected(rollbackStaged(*staged, source, trashed.error()));
    if (progress.beforePlacing)
        progress.beforePlacing(QFile::decodeName(staging), QFile::decodeName(existing));
    if (auto renamed = renameExclusive(staging, existing); !renamed) {
        // The old item comes back before anything else, so the user loses nothing.
        Error error = renamed.error();
        if (!Trash::restore(*trashed))
            error = withLeftover(
                error, tr("The item it was to replace is still in the Trash "
                          "as “%1” (in “%2”).")
                           .arg(shownName(*trashed),
                                displayPath(urlFromLocalPath(folderOf(*trashed)))));
        return Unexpected(rollbackStaged(*staged, source, error));
    }
    return finishStagedMove(*staged, source, existing);
}

namespace {

// Whether the item at `url` still has the size and time it had when planned; a
// vanished item does not.
bool stillMatches(const QUrl &url, const ItemStamp &stamp)
{
    struct stat st;
    if (::lstat(localPathBytes(url).constData(), &st) != 0)
        return false;
    return itemStampFrom(st).hasSameContentStamp(stamp);
}

// The item at `url` as it is now; none when it is gone.
std::optional<ItemStamp> stampOf(const QUrl &url) { return itemStampAt(localPathBytes(url)); }

// Whether an undo may act on the item at `url`: still the one placed, and, when the
// undo discards it, not edited since either.
bool isStillPlaced(const QUrl &url, const ItemStamp &placed, bool isDiscarded)
{
    const std::optional<ItemStamp> now = stampOf(url);
    return now && now->isSameItem(placed) && (!isDiscarded || now->hasSameContentStamp(placed));
}

Error changedSincePlanned(const QUrl &url)
{
    return makeError(Error::Code::FileExists,
                     tr("“%1” changed after the folders were compared, so it was not replaced.")
                         .arg(displayName(fileNameBytes(url))),
                     QString(), displayPath(url));
}

} // namespace

TransferResult
runTransferPlan(const TransferPlan &plan, TransferProgress &progress, AfterError afterError)
{
    TransferResult result;
    const auto finish = [&](std::optional<Error> error) {
        result.notes = progress.takeNotes();
        if (error && !result.error)
            result.error = error;
        if (progress.isCancelled()) {
            result.error.reset();
            result.cancelled = true;
        }
        return result;
    };
    for (const TransferStep &step : plan.steps) {
        if (progress.isCancelled()) {
            result.cancelled = true;
            return result;
        }
        const QByteArray source = standardizedLocalPath(step.source);
        const QByteArray destination = standardizedLocalPath(step.destination);
        Result<void> done;
        struct stat st;
        if (step.placedStamp && !isStillPlaced(step.source, *step.placedStamp, false)) {
            // Another program replaced or removed it since: not ours to move back.
            result.leftAlone.append(step.source);
        } else if (::lstat(source.constData(), &st) != 0) {
            done = Unexpected(errorFromErrno(ENOENT, source));
        } else if (step.resolution == ConflictResolution::replace) {
            if (step.replacedStamp && !stillMatches(step.destination, *step.replacedStamp)) {
                done = Unexpected(changedSincePlanned(step.destination));
            } else {
                result.irreversible = true;
                done = replaceItem(step.destination, step.source, plan.kind, progress);
            }
        } else if (step.resolution == ConflictResolution::merge) {
            result.irreversible = true;
            if (!isFolder(destination).value_or(false))
                done = Unexpected(errorFromErrno(EEXIST, destination));
            else
                done = mergeFolders(step.source, step.destination, plan.kind, progress);
        } else {
            bool placed = false;
            done = placeItem(step.source, step.destination, plan.kind, progress, &placed);
            if (placed) {
                result.transferred.append({step.source, step.destination});
                if (const std::optional<ItemStamp> stamp = stampOf(step.destination))
                    result.placedStamps.insert(step.destination, *stamp);
            }
        }
        if (!done) {
            if (afterError == AfterError::stop || done.error().code == Error::Code::UserCancelled)
                return finish(done.error());
            if (!result.error)
                result.error = done.error();
        }
        progress.completeStep();
    }
    return finish(std::nullopt);
}

TransferResult trashItems(const QList<TransferStep> &steps, TransferProgress &progress)
{
    TransferResult result;
    for (const TransferStep &step : steps) {
        const QUrl &item = step.source;
        if (progress.isCancelled()) {
            result.cancelled = true;
            result.error.reset();
            return result;
        }
        progress.startItem(displayName(fileNameBytes(item)));
        // Discarding a copy that was replaced or edited since would lose work that is
        // not this job's.
        if (step.placedStamp && !isStillPlaced(item, *step.placedStamp, true)) {
            result.leftAlone.append(item);
            progress.completeStep();
            continue;
        }
        auto trashed = Trash::moveToTrash(standardizedLocalPath(item));
        if (trashed)
            result.transferred.append({item, urlFromLocalPath(*trashed)});
        else if (!result.error)
            result.error = trashed.error();
        progress.completeStep();
    }
    return result;
}

Error leftAloneError(const QList<QUrl> &items, UndoneAction action)
{
    QStringList names;
    for (const QUrl &item : items)
        names.append(displayName(fileNameBytes(item)));
    if (names.size() == 1) {
        const char *one = nullptr;
        switch (action) {
        case UndoneAction::copied:
            one = "“%1” was changed since it was copied, so it was left where it is.";
            break;
        case UndoneAction::moved:
            one = "“%1” was changed since it was moved, so it was left where it is.";
            break;
        case UndoneAction::renamed:
            one = "“%1” was changed since it was renamed, so it was left where it is.";
            break;
        case UndoneAction::made:
            one = "“%1” was changed since it was made, so it was left where it is.";
            break;
        }
        return makeError(Error::Code::FileExists, tr(one).arg(names.first()), QString(),
                         displayPath(items.first()));
    }
    const char *several = nullptr;
    switch (action) {
    case UndoneAction::copied:
        several = "These items were changed since they were copied, so they were left where "
                  "they are:";
        break;
    case UndoneAction::moved:
        several = "These items were changed since they were moved, so they were left where "
                  "they are:";
        break;
    case UndoneAction::renamed:
        several = "These items were changed since they were renamed, so they were left where "
                  "they are:";
        break;
    case UndoneAction::made:
        several = "These items were changed since they were made, so they were left where "
                  "they are:";
        break;
    }
    return makeError(Error::Code::FileExists, tr(several) + u'\n' + names.join(u'\n'), QString(),
                     displayPath(items.first()));
}

} // namespace Vorel
