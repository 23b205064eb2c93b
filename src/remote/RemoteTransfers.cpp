#include "remote/RemoteTransfers.h"

#include "model/FreeNames.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "remote/HostKeys.h"
#include "remote/RemoteBrowserModel.h"
#include "remote/RemoteNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Makes the folder and any missing folder above it; an existing folder is fine.
Result<void> makeFolderWithParents(const QByteArray &path)
{
    const QByteArray clean = cleanLocalPath(path);
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf('/', from);
        const QByteArray part = slash < 0 ? clean : clean.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return Unexpected(errorFromErrno(errno, part, u"create"_s));
        if (slash < 0)
            break;
        from = slash + 1;
    }
    struct stat st;
    if (::stat(clean.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, clean, u"create"_s));
    if (!S_ISDIR(st.st_mode))
        return Unexpected(errorFromErrno(ENOTDIR, clean, u"create"_s));
    return {};
}

// The names of a transfer as the user knows them: one quoted, or a count.
QString transferSubject(const QStringList &names)
{
    if (names.size() == 1)
        return quotedRemoteName(names.first());
    return RemoteTransfers::tr("%1 items").arg(names.size());
}

// A cause sftp or the server gave, in plain words where it is a common one. Matched as
// the tools spell them, so our own sentences (which name their item already) are not.
std::optional<QString> plainCause(const QString &text, bool isDownload)
{
    const auto tr = [](const char *source) { return RemoteTransfers::tr(source); };
    if (text.contains(u"Permission denied"_s))
        return isDownload ? tr("you don’t have permission to read it on the server")
                          : tr("you don’t have permission to write into that folder");
    if (text.contains(u"No such file"_s) || text.contains(u"not found"_s))
        return isDownload ? tr("it is no longer on the server")
                          : tr("it or the folder on the server is no longer there");
    if (text.contains(u"No space left"_s) || text.contains(u"quota exceeded"_s))
        return isDownload ? tr("there is no space left on this computer")
                          : tr("there is no space left on the server");
    return std::nullopt;
}

// The local files' names as the user reads them.
QStringList displayNames(const QList<QUrl> &files)
{
    QStringList names;
    for (const QUrl &url : files)
        names.append(displayName(fileNameBytes(url)));
    return names;
}

// What shows while these files go up.
QString uploadBusyText(const QList<QUrl> &files)
{
    return files.size() == 1 ? RemoteTransfers::tr("Uploading %1…")
                                   .arg(quotedRemoteName(displayNames({files.first()}).first()))
                             : RemoteTransfers::tr("Uploading %1 items…").arg(files.size());
}

// A local item's size (none for a folder) and date, as a replace question shows them.
using LocalFact = std::pair<std::optional<qint64>, std::optional<QDateTime>>;
using LocalFacts = QList<LocalFact>;

} // namespace

RemoteResult<QList<QUrl>> downloadThroughStaging(RemoteFileSystem &remote,
                                                 const QList<RemoteEntry> &entries,
                                                 const QByteArray &destination)
{
    for (const RemoteEntry &entry : entries) {
        if (!isSafeEntryName(entry.name))
            return RemoteUnexpected(RemoteError::failed(
                RemoteTransfers::tr("%1 can’t be downloaded: the server gave it a name "
                                    "that is not allowed for a file.")
                    .arg(quotedRemoteName(entry.name))));
    }
    if (const auto made = makeFolderWithParents(destination); !made)
        return RemoteUnexpected(RemoteError::fromError(made.error()));
    const QByteArray staging = joinLocalPath(
        destination, ".vorel-download-"
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    // A fresh name: mkdir fails rather than reuse anything someone put there.
    if (::mkdir(staging.constData(), 0700) != 0)
        return RemoteUnexpected(
            RemoteError::fromError(errorFromErrno(errno, staging, u"create"_s)));
    const QUrl stagingUrl = urlFromLocalPath(staging);

    QFuture<RemoteResult<void>> transfer = remote.download(entries, stagingUrl);
    transfer.waitForFinished();
    if (transfer.resultCount() == 0 || !transfer.result()) {
        HostKeys::removeTemporaryItem(stagingUrl);
        if (transfer.resultCount() == 0)
            return RemoteUnexpected(
                RemoteError::failed(RemoteTransfers::tr("The operation was cancelled.")));
        return RemoteUnexpected(transfer.result().error());
    }

    QSet<QByteArray> taken = takenNames(destination);
    QList<QUrl> moved;
    for (const RemoteEntry &entry : entries) {
        const QByteArray own = entry.name.toUtf8();
        const QByteArray source = joinLocalPath(staging, own);
        const QByteArray name = taken.contains(own) ? uniqueName(own, taken) : own;
        taken.insert(name);
        const QByteArray target = joinLocalPath(destination, name);
        // Never over an item: one may have appeared since the folder was read, or the
        // folder could not be read at all.
        if (const auto renamed = renameExclusive(source, target); !renamed) {
            HostKeys::removeTemporaryItem(stagingUrl);
            return RemoteUnexpected(RemoteError::fromError(renamed.error()));
        }
        moved.append(urlFromLocalPath(target));
    }
    HostKeys::removeTemporaryItem(stagingUrl);
    return moved;
}

RemoteTransfers::RemoteTransfers(RemoteBrowserModel &model)
    : m_model(model)
{
}

RemoteTransfers::~RemoteTransfers() = default;

QUrl RemoteTransfers::downloadsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return urlFromLocalPath(QFile::encodeName(folder));
}

RemoteError RemoteTransfers::downloadFailure(const QStringList &names, const RemoteError &cause)
{
    const QString subject = transferSubject(names);
    // Whatever came is removed with the staging folder: nothing stands under the
    // item's name.
    if (cause.isConnectionLost())
        return RemoteError::failed(
            tr("Couldn’t download %1: the connection was lost; nothing was saved").arg(subject));
    if (const auto plain = plainCause(cause.errorText(), true))
        return RemoteError::failed(
            tr("Couldn’t download %1: %2; nothing was saved").arg(subject, *plain));
    return RemoteError::failed(tr("Couldn’t download %1. %2").arg(subject, cause.errorText()));
}

RemoteError RemoteTransfers::uploadFailure(const QStringList &names, const RemoteError &cause)
{
    const QString subject = transferSubject(names);
    // sftp writes under the final name as it goes: what arrived may be cut short.
    if (cause.isConnectionLost())
        return RemoteError::failed(
            tr("Couldn’t upload %1: the connection was lost; what reached the server may be "
               "incomplete")
                .arg(subject));
    if (const auto plain = plainCause(cause.errorText(), false))
        return RemoteError::failed(tr("Couldn’t upload %1: %2").arg(subject, *plain));
    return RemoteError::failed(tr("Couldn’t upload %1. %2").arg(subject, cause.errorText()));
}

void RemoteTransfers::download(const QList<RemoteEntry> &entries,
                               const QUrl &destinationFolder,
                               bool reveal)
{
    if (entries.isEmpty())
        return;
    const QString busy = entries.size() == 1
                             ? tr("Downloading %1…").arg(quotedRemoteName(entries.first().name))
                             : tr("Downloading %1 items…").arg(entries.size());
    const QByteArray destination = localPathBytes(destinationFolder);
    std::shared_ptr<RemoteFileSystem> remote = m_model.sharedRemote();
    QStringList names;
    for (const RemoteEntry &entry : entries)
        names.append(entry.name);
    const quint64 busyRequest = m_model.beginBusy(busy);
    // Not through `runRemoteOperation`, whose completion needs the model: the user may
    // close the window while the files come, and still expects to find them shown.
    // Everything the reveal needs is taken now, by value, and the result goes to the
    // application rather than to the model. Downloads wait for the session while they
    // run: the remote lane, never the one listings are sorted on.
    IoExecutor::shared().run(
        IoExecutor::Lane::Remote, QCoreApplication::instance(),
        [remote, entries, destination](const IoExecutor::Token &) {
            return downloadThroughStaging(*remote, entries, destination);
        },
        [weak = m_model.weak_from_this(), revealMoved = reveal ? m_reveal : Reveal(), destination,
         names, busyRequest](const RemoteResult<QList<QUrl>> &moved) {
            const std::shared_ptr<RemoteBrowserModel> model = weak.lock();
            if (model)
                model->endBusy(busyRequest);
            if (!moved) {
                if (model)
                    model->operationFailed(moved.error(), [&names](const RemoteError &error) {
                        return std::optional(downloadFailure(names, error));
                    });
                return;
            }
            // The server did not change: nothing to reload.
            if (revealMoved && !moved->isEmpty())
                revealMoved(urlFromLocalPath(destination), *moved);
        });
}

// One upload between its clashes' questions: what is left to look at and what is kept.
struct RemoteTransfers::PendingUpload
{
    QList<QUrl> files;
    // Size (none for a folder) and date of each file, in the order of `files`.
    LocalFacts local;
    qsizetype next = 0;
    QSet<QString> taken;
    // The destination's entries as listed, for what a clash's question shows of them.
    QList<RemoteEntry> existing;
    std::optional<ReplaceAnswer> remembered;
    QList<QUrl> kept;
    QString destination;
};

void RemoteTransfers::upload(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return;
    // Clashes are looked for among every listed name of the destination, hidden ones
    // included, and among the names this call already sends: either would be written
    // over unasked.
    auto pending = std::make_shared<PendingUpload>();
    pending->files = files;
    pending->destination = m_model.path();
    if (m_model.hasNamesOfShownFolder()) {
        pending->taken = m_model.listedNames();
        pending->existing = m_model.entries();
        readLocalFacts(pending);
        return;
    }
    // The folder shown is still loading, or could not be listed: the names at hand are
    // another folder's, or none. Its own are read before anything is sent.
    QPointer<RemoteTransfers> guarded(this);
    m_model.runRemoteOperation<QList<RemoteEntry>>(
        uploadBusyText(files),
        [destination = pending->destination](RemoteFileSystem &remote) {
            return remote.listFolder(destination);
        },
        [guarded, pending](const QList<RemoteEntry> &listed) {
            if (!guarded)
                return;
            for (const RemoteEntry &entry : listed)
                pending->taken.insert(entry.name);
            pending->existing = listed;
            guarded->readLocalFacts(pending);
        },
        [names = displayNames(files)](const RemoteError &error) {
            return std::optional(uploadFailure(names, error));
        });
}

void RemoteTransfers::readLocalFacts(std::shared_ptr<PendingUpload> pending)
{
    // A clash's question shows the local item's size and date: read on a worker.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [files = pending->files](const IoExecutor::Token &) {
            LocalFacts facts;
            for (const QUrl &url : files) {
                struct stat st;
                if (::stat(localPathBytes(url).constData(), &st) != 0) {
                    facts.append(LocalFact());
                    continue;
                }
                facts.append(
                    {S_ISDIR(st.st_mode) ? std::nullopt : std::optional(qint64(st.st_size)),
                     QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000
                                                    + st.st_mtim.tv_nsec / 1000000)});
            }
            return facts;
        },
        [this, pending](const LocalFacts &facts) {
            pending->local = facts;
            continueUpload(pending);
        });
}

void RemoteTransfers::continueUpload(std::shared_ptr<PendingUpload> pending)
{
    while (pending->next < pending->files.size()) {
        const QUrl url = pending->files.at(pending->next);
        const QString name = displayName(fileNameBytes(url));
        if (pending->taken.contains(name)) {
            if (!pending->remembered) {
                // Without a prompt nothing is replaced: a replaced remote item is gone for good.
                if (!m_replacePrompt) {
                    ++pending->next;
                    continue;
                }
                ReplaceFacts facts;
                const QList<RemoteEntry> &entries = pending->existing;
                const auto existing =
                    std::find_if(entries.cbegin(), entries.cend(),
                                 [&name](const RemoteEntry &entry) { return entry.name == name; });
                if (existing != entries.cend()) {
                    if (!existing->isFolder)
                        facts.existingSize = existing->size;
                    facts.existingModified = existing->modified;
                }
                const auto local = pending->local.value(pending->next);
                facts.newSize = local.first;
                facts.newModified = local.second;
                QPointer<RemoteTransfers> guarded(this);
                m_replacePrompt(
                    name, facts,
                    [guarded, pending, url, name](ReplaceAnswer answer, bool applyToAll) {
                        if (!guarded)
                            return;
                        if (applyToAll)
                            pending->remembered = answer;
                        if (answer == ReplaceAnswer::Replace)
                            pending->kept.append(url);
                        ++pending->next;
                        guarded->continueUpload(pending);
                    });
                return;
            }
            if (*pending->remembered != ReplaceAnswer::Replace) {
                ++pending->next;
                continue;
            }
        }
        pending->kept.append(url);
        pending->taken.insert(name);
        ++pending->next;
    }
    const QList<QUrl> kept = pending->kept;
    if (kept.isEmpty())
        return;
    const QString destination = pending->destination;
    QPointer<RemoteBrowserModel> model(&m_model);
    m_model.runRemoteOperation<void>(
        uploadBusyText(kept),
        [kept, destination](RemoteFileSystem &remote) { return remote.upload(kept, destination); },
        [model] {
            if (model)
                model->reloadCurrentFolder();
        },
        [names = displayNames(kept)](const RemoteError &error) {
            return std::optional(uploadFailure(names, error));
        });
}

} // namespace Vorel
