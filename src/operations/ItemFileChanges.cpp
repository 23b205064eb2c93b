#include "operations/ItemFileChanges.h"

#include "model/FileItem.h"
#include "model/FreeNames.h"
#include "model/ItemChanges.h"
#include "model/ProcessRunner.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ItemActions", text); }

const QString ZipTool = QStringLiteral("/usr/bin/zip");

// The item's name as the user sees it, for messages.
QString fileName(const QUrl &url) { return displayName(localFileName(itemPath(url))); }

QByteArray folderOf(const QByteArray &path) { return parentLocalPath(path); }

QUrl childOf(const QByteArray &folder, const QByteArray &name)
{
    return urlFromLocalPath(joinLocalPath(folder, name));
}

QByteArray temporaryName(const QByteArray &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

struct StagedRename
{
    QUrl temp;
    QUrl to;
    QUrl from;
};

} // namespace

QByteArray itemPath(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    return path.isEmpty() ? path : cleanLocalPath(path);
}

std::optional<ItemStamp> stampAt(const QByteArray &path) { return itemStampAt(path); }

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

Result<void> moveItemExclusive(const QUrl &from, const QUrl &to)
{
    const QByteArray source = itemPath(from);
    const QByteArray target = itemPath(to);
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
        lists.append(read ? read->tagNames.list() : QStringList());
        everyHasIt = everyHasIt && lists.last().contains(tag);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        QStringList tags = lists.at(i);
        if (everyHasIt)
            tags.removeAll(tag);
        else if (!tags.contains(tag))
            tags.append(tag);
        // Every item is written; the first failure is reported.
        auto written = writeTagNames(itemPath(items.at(i)), tags);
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

RenameOutcome renameToTypedName(const QUrl &item, const QString &newName)
{
    RenameOutcome outcome;
    const QString name = newName.trimmed();
    const QByteArray path = itemPath(item);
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
    const QByteArray nameBytes = nameBytesFromShownText(name);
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

BatchResult runRenameBatch(const QList<RenamePair> &pairs)
{
    BatchResult result;
    QList<StagedRename> staged;
    QList<StagedRename> done;
    const auto finishStage = [&]() -> bool {
        for (const RenamePair &pair : pairs) {
            if (pair.from == pair.to)
                continue;
            const QByteArray from = itemPath(pair.from);
            const QUrl temp = childOf(folderOf(from), temporaryName(".rename-"));
            if (auto moved = renameExclusive(from, localPathBytes(temp)); !moved) {
                result.error = moved.error();
                return false;
            }
            staged.append({temp, pair.to, pair.from});
        }
        for (const StagedRename &stage : std::as_const(staged)) {
            if (auto moved = renameExclusive(localPathBytes(stage.temp), itemPath(stage.to));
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
            if (const std::optional<ItemStamp> stamp = stampAt(itemPath(stage.to)))
                result.stamps.insert(stage.to, *stamp);
        }
        return result;
    }
    // Rollback: final names back to their parking places, then every parked item home.
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        if (!renameExclusive(itemPath(it->to), localPathBytes(it->temp)))
            result.notPutBack.append(displayPath(it->to));
    }
    for (auto it = staged.crbegin(); it != staged.crend(); ++it) {
        const QByteArray temp = localPathBytes(it->temp);
        struct stat st;
        if (::lstat(temp.constData(), &st) != 0)
            continue;
        if (!renameExclusive(temp, itemPath(it->from)))
            result.notPutBack.append(displayPath(it->temp));
    }
    return result;
}

Result<void> restoreFromTrash(const QList<TrashedItem> &pairs)
{
    for (auto it = pairs.crbegin(); it != pairs.crend(); ++it) {
        // The record in the Trash says where the item came from; a name taken there
        // meanwhile is never replaced.
        if (auto restored = Trash::restore(itemPath(it->trashed)); !restored)
            return Unexpected(restored.error());
    }
    return {};
}

TrashOutcome trashInOrder(const QList<QUrl> &items, const IoExecutor::Token &token)
{
    TrashOutcome outcome;
    for (const QUrl &item : items) {
        if (token.isCancelled())
            break;
        auto trashed = Trash::moveToTrash(itemPath(item));
        if (!trashed) {
            outcome.error = trashed.error();
            break;
        }
        outcome.trashed.append({item, urlFromLocalPath(*trashed)});
    }
    return outcome;
}

DeleteOutcome deleteInOrder(const QList<QUrl> &items, const IoExecutor::Token &token)
{
    DeleteOutcome outcome;
    for (const QUrl &item : items) {
        if (token.isCancelled())
            break;
        // A missing item is an error too: Delete must say it was not there.
        if (auto removed = removeTree(itemPath(item)); !removed) {
            outcome.error = removed.error();
            break;
        }
        outcome.removed.append(item);
    }
    return outcome;
}

CompressResult compress(const CompressTask &task, const IoExecutor::Token &token)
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
        options.isCancelled = [&token] { return token.isCancelled(); };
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
    // The first free name now; the exclusive rename still refuses one taken meanwhile,
    // and the next free one is tried then.
    QByteArray name = uniqueName(task.archiveName, takenNames(task.workingFolder));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray archive = joinLocalPath(task.workingFolder, name);
        auto moved = renameExclusive(temp, archive);
        if (moved) {
            result.outcome.archive = urlFromLocalPath(archive);
            result.outcome.stamp = stampAt(archive);
            return result;
        }
        if (moved.error().code != Error::Code::FileExists)
            return fail(moved.error(), false);
        name = uniqueName(task.archiveName, takenNames(task.workingFolder));
    }
    return fail(
        errorFromErrno(EEXIST, joinLocalPath(task.workingFolder, name), QStringLiteral("create")),
        false);
}

Result<NewItem> makeNewItem(const QByteArray &folderPath, const QByteArray &baseName, bool isFolder)
{
    QSet<QByteArray> taken = takenNames(folderPath);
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
                NewItem made{url, itemStampOfOpened(fd)};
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

} // namespace Vorel
