#include "operations/FinderActions.h"

#include "model/ArchiveExtensions.h"
#include "model/FreeNames.h"
#include "operations/ArchiveExtraction.h"
#include "operations/TransferEntry.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QUndoStack>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

const QByteArray MacResourceFolder = QByteArrayLiteral("__MACOSX");

QString tr(const char *text) { return QCoreApplication::translate("Vorel::FinderActions", text); }

// Creates a folder named `name` (made free) in `folder`, never one that existed
// before: mkdir refuses a taken name, and the next free one is tried then. `taken`
// gains the name chosen.
Result<QByteArray>
makeFreeFolder(const QByteArray &folder, const QByteArray &name, QSet<QByteArray> &taken)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray chosen = uniqueName(name, taken);
        taken.insert(chosen);
        const QByteArray path = joinLocalPath(folder, chosen);
        if (::mkdir(path.constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            return Unexpected(errorFromErrno(errno, path, tr("create")));
    }
    return Unexpected(errorFromErrno(EEXIST, joinLocalPath(folder, name), tr("create")));
}

QByteArray hiddenTemporaryName(const char *prefix)
{
    return QByteArray(prefix)
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

template <typename T>
void runOnLane(IoExecutor::Lane lane,
               QObject *context,
               std::function<T()> work,
               std::function<void(T)> done)
{
    IoExecutor::shared().run(
        lane, context, [work = std::move(work)](const IoExecutor::Token &) { return work(); },
        [done = std::move(done)](T result) {
            if (done)
                done(std::move(result));
        });
}

} // namespace

std::optional<QUrl> resolveOpenTargetNow(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    struct stat st;
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    const QByteArray target = canonicalLocalPath(path);
    if (target.isEmpty())
        return std::nullopt; // a broken link
    return urlFromLocalPath(target);
}

void resolveOpenTarget(const QUrl &url,
                       QObject *context,
                       std::function<void(std::optional<QUrl>)> done)
{
    runOnLane<std::optional<QUrl>>(
        IoExecutor::Lane::Metadata, context, [url] { return resolveOpenTargetNow(url); },
        std::move(done));
}

AliasOutcome makeAliasNow(const QList<QUrl> &items)
{
    AliasOutcome outcome;
    for (const QUrl &item : items) {
        const QByteArray path = standardizedLocalPath(item);
        const QByteArray folder = parentLocalPath(path);
        QSet<QByteArray> taken = takenNames(folder);
        Error failure;
        bool made = false;
        for (int attempt = 0; attempt < 1000 && !made; ++attempt) {
            const QByteArray name = uniqueName(localFileName(path) + " alias", taken);
            taken.insert(name);
            const QByteArray link = joinLocalPath(folder, name);
            // symlink never replaces an item: a name taken meanwhile gives EEXIST.
            if (::symlink(path.constData(), link.constData()) == 0) {
                outcome.aliases.append(urlFromLocalPath(link));
                if (const std::optional<ItemStamp> stamp = itemStampAt(link))
                    outcome.stamps.insert(outcome.aliases.last(), *stamp);
                made = true;
            } else if (errno != EEXIST) {
                failure = errorFromErrno(errno, link, tr("create"));
                break;
            }
        }
        if (!made) {
            if (failure.message.isEmpty())
                failure = errorFromErrno(EEXIST, path, tr("create"));
            outcome.error = failure;
            break;
        }
    }
    return outcome;
}

void makeAlias(const QList<QUrl> &items, QObject *context, std::function<void(AliasOutcome)> done)
{
    runOnLane<AliasOutcome>(
        IoExecutor::Lane::Mutation, context, [items] { return makeAliasNow(items); },
        std::move(done));
}

NewFolderOutcome createFolderForItemsNow(const QList<QUrl> &items)
{
    NewFolderOutcome outcome;
    if (items.isEmpty())
        return outcome;
    const QByteArray folder = parentLocalPath(standardizedLocalPath(items.first()));
    for (const QUrl &item : items) {
        if (parentLocalPath(standardizedLocalPath(item)) != folder)
            return outcome; // items of several folders: nothing is made
    }
    QSet<QByteArray> taken = takenNames(folder);
    const Result<QByteArray> made =
        makeFreeFolder(folder, QByteArrayLiteral("New Folder With Items"), taken);
    if (made)
        outcome.folder = urlFromLocalPath(*made);
    else
        outcome.error = made.error();
    return outcome;
}

void newFolderWithItems(const QList<QUrl> &items,
                        TransferQueue &queue,
                        ConflictResolver &resolver,
                        QObject *window,
                        QUndoStack *undoStack,
                        QObject *context,
                        std::function<void(NewFolderOutcome)> done)
{
    runOnLane<NewFolderOutcome>(
        IoExecutor::Lane::Mutation, context, [items] { return createFolderForItemsNow(items); },
        [items, &queue, &resolver, window = QPointer<QObject>(window),
         undoStack = QPointer<QUndoStack>(undoStack),
         done = std::move(done)](NewFolderOutcome outcome) {
            // The queue and the resolver are the application's and outlive `context`,
            // which the executor has checked before calling here.
            // Planning resolves each item and reads the new folder: in the background,
            // the job holding its place in the queue meanwhile.
            if (outcome.folder)
                transferIntoFolderInBackground(items, *outcome.folder, TransferKind::move, queue,
                                               questionOf(resolver), window.data(),
                                               undoStack.data(), {});
            if (done)
                done(std::move(outcome));
        });
}

bool isArchiveName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return archiveExtensions().contains(name.mid(dot + 1).toLower());
}

QByteArray extractionFolderName(const QByteArray &archiveName)
{
    QByteArray base = archiveName;
    qsizetype dot = base.lastIndexOf('.');
    if (dot > 0)
        base.truncate(dot);
    dot = base.lastIndexOf('.');
    if (dot > 0 && base.mid(dot + 1).toLower() == "tar")
        base.truncate(dot);
    return base;
}

Result<QUrl> finishExtraction(const QUrl &folderUrl)
{
    const QByteArray folder = standardizedLocalPath(folderUrl);
    const QByteArray folderName = localFileName(folder);
    const QByteArray parent = parentLocalPath(folder);
    // Never follow a link here: the extraction folder is ours, and a link in its place
    // would have been put there by someone else.
    const Result<QList<QByteArray>> names = readEntryNames(folder, false);
    if (!names)
        return folderUrl;
    QList<QByteArray> others;
    for (const QByteArray &name : *names) {
        if (name != MacResourceFolder)
            others.append(name);
    }
    if (others.size() != 1 || others.first() != folderName)
        return folderUrl;
    const QByteArray item = joinLocalPath(folder, folderName);
    struct stat st;
    if (::lstat(item.constData(), &st) != 0)
        return folderUrl;

    const QByteArray temporary = joinLocalPath(parent, hiddenTemporaryName(".unzip-"));
    if (!renameExclusive(item, temporary))
        return folderUrl;

    // The folder goes only when nothing but "__MACOSX" is left in it; the item goes back
    // otherwise. "__MACOSX" comes from the archive and may be a link to a folder outside,
    // so it is removed without following links.
    bool removed = false;
    const Result<QList<QByteArray>> left = readEntryNames(folder, false);
    if (left && (left->isEmpty() || (left->size() == 1 && left->first() == MacResourceFolder))) {
        const bool macGone =
            left->isEmpty() || removeTree(joinLocalPath(folder, MacResourceFolder)).has_value();
        removed = macGone && ::rmdir(folder.constData()) == 0;
    }
    const QByteArray destination = removed ? folder : item;
    if (renameExclusive(temporary, destination))
        return folderUrl;
    Error error = makeError(Error::Code::WriteUnknown,
                            tr("The extracted item was left as “%1” in “%2”.")
                                .arg(displayName(localFileName(temporary)), displayName(parent)),
                            QString(), QString::fromUtf8(temporary));
    return Unexpected(error);
}

ExtractionOutcome extractInto(const QUrl &archive, const QUrl &folder)
{
    ExtractionOutcome outcome;
    outcome.archive = archive;
    outcome.result = folder;
    // In process, never through the archiver tool, which run as root makes the devices,
    // FIFOs and setuid files an archive holds. Members that would land outside the folder
    // are left out, as are devices, FIFOs and sockets; the rest is extracted.
    const ArchiveExtractionReport report = extractArchiveInProcess(
        localPathBytes(archive), localPathBytes(folder), {}, std::nullopt, UnsafeMembers::skip);
    if (report.failure || !report.skipped.isEmpty()) {
        // A partial extraction is otherwise unexplained: the reasons say what failed.
        QStringList reasons = report.skipped;
        if (report.failure)
            reasons.append(*report.failure);
        outcome.error =
            makeError(Error::Code::ProcessFailed,
                      tr("“%1” couldn’t be extracted.").arg(displayName(fileNameBytes(archive))),
                      reasons.join(u'\n'), displayPath(archive));
        // What did come out is in the folder made for it, which Undo takes back too.
        outcome.stamp = itemStampAt(localPathBytes(folder));
        return outcome;
    }
    const Result<QUrl> finished = finishExtraction(folder);
    if (finished)
        outcome.result = *finished;
    else
        outcome.error = finished.error();
    outcome.stamp = itemStampAt(localPathBytes(outcome.result));
    return outcome;
}

void extractArchive(const QList<QUrl> &items,
                    QObject *context,
                    std::function<void(ExtractionOutcome)> done)
{
    QList<QUrl> archives;
    for (const QUrl &item : items) {
        if (isArchiveName(displayName(fileNameBytes(item))))
            archives.append(item);
    }
    if (archives.isEmpty())
        return;
    auto report = std::make_shared<std::function<void(ExtractionOutcome)>>(std::move(done));
    QPointer<QObject> guard(context);
    // The folders are made in order on one thread, so the names chosen stay reserved
    // on disk; each archive then extracts on a thread of its own.
    runOnLane<QList<ExtractionOutcome>>(
        IoExecutor::Lane::Mutation, context,
        [archives] {
            QList<ExtractionOutcome> made;
            QHash<QByteArray, QSet<QByteArray>> taken;
            for (const QUrl &archive : archives) {
                const QByteArray path = standardizedLocalPath(archive);
                const QByteArray folder = parentLocalPath(path);
                if (!taken.contains(folder))
                    taken.insert(folder, takenNames(folder));
                ExtractionOutcome outcome;
                outcome.archive = archive;
                const Result<QByteArray> created = makeFreeFolder(
                    folder, extractionFolderName(localFileName(path)), taken[folder]);
                if (created)
                    outcome.result = urlFromLocalPath(*created);
                else
                    outcome.error = created.error();
                made.append(outcome);
            }
            return made;
        },
        [guard, report](QList<ExtractionOutcome> made) {
            for (const ExtractionOutcome &outcome : made) {
                if (outcome.error) {
                    if (*report)
                        (*report)(outcome);
                    continue;
                }
                runOnLane<ExtractionOutcome>(
                    IoExecutor::Lane::Tools, guard.data(),
                    [outcome] { return extractInto(outcome.archive, outcome.result); },
                    [report](ExtractionOutcome finished) {
                        if (*report)
                            (*report)(std::move(finished));
                    });
            }
        });
}

} // namespace Vorel
