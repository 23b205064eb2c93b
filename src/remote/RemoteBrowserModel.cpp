#include "remote/RemoteBrowserModel.h"

#include "model/FreeNames.h"
#include "model/Settings.h"
#include "model/SortOrder.h"
#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "remote/HostKeys.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <numeric>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString quoted(const QString &name) { return u"\u201C"_s + name + u"\u201D"_s; }

// A name the server gave that must not leave the download's folder: the session
// writes each entry under its own name, so "..", "." or a slash would land elsewhere.
bool isSafeEntryName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
           && !name.contains(QChar(u'\0'));
}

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

} // namespace

void sortRemoteEntries(QList<RemoteEntry> &entries)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (const RemoteEntry &entry : std::as_const(entries))
        keys.push_back(nameSortKey(entry.name));
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (entries.at(a).isFolder != entries.at(b).isFolder)
            return entries.at(a).isFolder;
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (qsizetype index : order)
        sorted.append(std::move(entries[index]));
    entries = std::move(sorted);
}

RemoteResult<QList<QUrl>> downloadThroughStaging(RemoteFileSystem &remote,
                                                 const QList<RemoteEntry> &entries,
                                                 const QByteArray &destination)
{
    for (const RemoteEntry &entry : entries) {
        if (!isSafeEntryName(entry.name))
            return RemoteUnexpected(RemoteError::failed(
                QCoreApplication::translate("Vorel::RemoteBrowserModel",
                                            "%1 can’t be downloaded: the server gave it a name "
                                            "that is not allowed for a file.")
                    .arg(quoted(entry.name))));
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
            return RemoteUnexpected(RemoteError::failed(QCoreApplication::translate(
                "Vorel::RemoteBrowserModel", "The operation was cancelled.")));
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

std::shared_ptr<RemoteBrowserModel> RemoteBrowserModel::create(
    std::shared_ptr<RemoteFileSystem> remote, const QString &path, const Settings *settings)
{
    return std::shared_ptr<RemoteBrowserModel>(
        new RemoteBrowserModel(std::move(remote), path, settings));
}

RemoteBrowserModel::RemoteBrowserModel(std::shared_ptr<RemoteFileSystem> remote,
                                       const QString &path,
                                       const Settings *settings)
    : m_remote(std::move(remote))
    , m_settings(settings)
    , m_path(path)
{
}

RemoteBrowserModel::~RemoteBrowserModel() = default;

QString RemoteBrowserModel::cancelledMessage() { return tr("The operation was cancelled."); }

QUrl RemoteBrowserModel::downloadsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return urlFromLocalPath(QFile::encodeName(folder));
}

bool RemoteBrowserModel::isAcceptableName(const QString &name)
{
    return isSafeEntryName(name) && !name.contains(u'\n') && !name.contains(u'\r');
}

void RemoteBrowserModel::setSelection(const QSet<QString> &paths)
{
    if (paths == m_selection)
        return;
    m_selection = paths;
    Q_EMIT selectionChanged();
}

void RemoteBrowserModel::clearFailure()
{
    if (!m_failure)
        return;
    m_failure.reset();
    Q_EMIT failureChanged();
}

quint64 RemoteBrowserModel::beginBusy(const QString &text)
{
    const quint64 request = ++m_busySerial;
    m_busyTexts.append({request, text});
    Q_EMIT busyMessageChanged();
    return request;
}

void RemoteBrowserModel::endBusy(quint64 request)
{
    const std::optional<QString> before = busyMessage();
    m_busyTexts.removeIf(
        [request](const std::pair<quint64, QString> &each) { return each.first == request; });
    if (busyMessage() != before)
        Q_EMIT busyMessageChanged();
}

void RemoteBrowserModel::setFailure(const RemoteError &error)
{
    m_failure = error;
    Q_EMIT failureChanged();
}

void RemoteBrowserModel::operationFailed(const RemoteError &error, const FailureHandler &failed)
{
    if (error.isConnectionLost())
        setConnectionLost(true);
    // A lost connection is shown by the window's Reconnect bar, not by an alert
    // for every request it cut short.
    const std::optional<RemoteError> shown =
        failed ? failed(error)
               : (error.isConnectionLost() ? std::nullopt : std::optional<RemoteError>(error));
    if (shown)
        setFailure(*shown);
}

void RemoteBrowserModel::setConnectionLost(bool lost)
{
    if (lost == m_connectionLost)
        return;
    m_connectionLost = lost;
    Q_EMIT connectionLostChanged();
}

void RemoteBrowserModel::setNotice(const std::optional<QString> &text)
{
    if (text == m_notice)
        return;
    m_notice = text;
    Q_EMIT noticeChanged();
}

void RemoteBrowserModel::clearNotice() { setNotice(std::nullopt); }

QString RemoteBrowserModel::parentFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : (slash == 0 ? u"/"_s : path.left(slash));
    return parent.isEmpty() ? u"/"_s : parent;
}

namespace {

// The names of a transfer as the user knows them: one quoted, or a count.
QString transferSubject(const QStringList &names)
{
    if (names.size() == 1)
        return quoted(names.first());
    return QCoreApplication::translate("Vorel::RemoteBrowserModel", "%1 items").arg(names.size());
}

// A cause sftp or the server gave, in plain words where it is a common one. Matched as
// the tools spell them, so our own sentences (which name their item already) are not.
std::optional<QString> plainCause(const QString &text, bool isDownload)
{
    const auto tr = [](const char *source) {
        return QCoreApplication::translate("Vorel::RemoteBrowserModel", source);
    };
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

} // namespace

RemoteError RemoteBrowserModel::downloadFailure(const QStringList &names, const RemoteError &cause)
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

RemoteError RemoteBrowserModel::uploadFailure(const QStringList &names, const RemoteError &cause)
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

QString RemoteBrowserModel::childPath(const QString &name) const
{
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

void RemoteBrowserModel::listFolder(const QString &folder)
{
    const quint64 serial = ++m_listingSerial;
    QPointer<RemoteBrowserModel> guarded(this);
    // The path shown changed before the listing came: when it fails, the items of the
    // folder left must not stand under the new path.
    FailureHandler failed = [guarded,
                             folder](const RemoteError &error) -> std::optional<RemoteError> {
        if (guarded && folder == guarded->m_path && guarded->m_entriesPath != folder) {
            releaseOnWorker(std::exchange(guarded->m_entries, {}));
            guarded->m_listedNames.clear();
            guarded->m_entriesPath = folder;
            Q_EMIT guarded->entriesChanged();
        }
        if (error.isConnectionLost())
            return std::nullopt;
        return error;
    };
    // A newer listing makes the older ones moot (their folder is no longer shown, or
    // this one shows it anew): only the newest says the window is loading.
    const quint64 previous = m_listingBusy;
    m_listingBusy = runRemoteOperation<PreparedListing>(
        tr("Loading…"),
        [folder](RemoteFileSystem &remote) {
            // A folder can hold 100,000 objects: the collation keys, the name set and
            // both filtered forms are made off the main thread, which only picks one.
            return remote.listFolder(folder).then(
                QtFuture::Launch::Async,
                [](const RemoteResult<QList<RemoteEntry>> &listing)
                    -> RemoteResult<PreparedListing> {
                    if (!listing)
                        return RemoteUnexpected(listing.error());
                    return prepareListing(*listing);
                });
        },
        [guarded, folder, serial](const PreparedListing &listing) {
            if (guarded)
                guarded->applyListing(listing, folder, serial);
        },
        std::move(failed));
    if (previous != 0)
        endBusy(previous);
}

void releaseOnWorker(QList<RemoteEntry> &&entries)
{
    if (entries.isEmpty())
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute, [entries = std::move(entries)] {});
}

PreparedListing prepareListing(QList<RemoteEntry> entries)
{
    sortRemoteEntries(entries);
    PreparedListing prepared;
    prepared.names.reserve(entries.size());
    prepared.withoutHidden.reserve(entries.size());
    for (const RemoteEntry &entry : std::as_const(entries)) {
        prepared.names.insert(entry.name);
        if (!entry.name.startsWith(u'.'))
            prepared.withoutHidden.append(entry);
    }
    prepared.all = std::move(entries);
    return prepared;
}

void RemoteBrowserModel::applyListing(const PreparedListing &listing,
                                      const QString &path,
                                      quint64 serial)
{
    // The user has moved on, or a newer listing of this folder was applied already
    // (an older one, say from before a delete, must not overwrite it).
    if (path != m_path || serial <= m_appliedSerial)
        return;
    m_appliedSerial = serial;
    m_entriesPath = path;
    // Read for each listing, so a change of the setting shows at the next one.
    const bool showHidden = m_settings && m_settings->showHiddenFiles();
    releaseOnWorker(std::exchange(m_entries, {}));
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [names = std::exchange(m_listedNames, {})] {});
    m_listedNames = listing.names;
    m_entries = showHidden ? listing.all : listing.withoutHidden;
    Q_EMIT entriesChanged();
}

void RemoteBrowserModel::reloadCurrentFolder() { listFolder(m_path); }

void RemoteBrowserModel::listCurrentFolder() { listFolder(m_path); }

void RemoteBrowserModel::goTo(const QString &path, bool recordHistory)
{
    if (recordHistory && path != m_path) {
        m_history.append(m_path);
        Q_EMIT historyChanged();
    }
    m_path = path;
    Q_EMIT pathChanged();
    setSelection({});
    clearNotice();
    listFolder(path);
}

void RemoteBrowserModel::goBack()
{
    if (m_history.isEmpty())
        return;
    m_path = m_history.takeLast();
    Q_EMIT historyChanged();
    Q_EMIT pathChanged();
    setSelection({});
    clearNotice();
    listFolder(m_path);
}

void RemoteBrowserModel::goUp() { goTo(parentFolder(m_path), true); }

void RemoteBrowserModel::open(const RemoteEntry &entry)
{
    if (entry.isFolder) {
        goTo(entry.path, true);
        return;
    }
    download({entry}, downloadsFolder(), true);
}

void RemoteBrowserModel::makeFolder(const QString &name)
{
    if (!isAcceptableName(name))
        return;
    const QString path = childPath(name);
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<void>(
        tr("Creating %1…").arg(quoted(name)),
        [path](RemoteFileSystem &remote) { return remote.makeFolder(path); },
        [guarded] {
            if (guarded)
                guarded->reloadCurrentFolder();
        });
}

void RemoteBrowserModel::rename(const RemoteEntry &entry, const QString &newName)
{
    if (newName == entry.name || !isAcceptableName(newName))
        return;
    // Both protocols write over an item of the new name; the folder's names as last
    // listed (hidden ones too) stop that before anything is sent.
    if (m_listedNames.contains(newName)) {
        setFailure(RemoteError::failed(tr("%1 is already on the server.").arg(quoted(newName))));
        return;
    }
    const QString from = entry.path;
    const QString to = childPath(newName);
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<void>(
        tr("Renaming…"), [from, to](RemoteFileSystem &remote) { return remote.rename(from, to); },
        [guarded] {
            if (guarded)
                guarded->reloadCurrentFolder();
        });
}

void RemoteBrowserModel::deleteEntries(const QList<RemoteEntry> &entries)
{
    if (entries.isEmpty())
        return;
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<void>(
        tr("Deleting…"),
        [entries](RemoteFileSystem &remote) { return remote.deleteEntries(entries); },
        [guarded] {
            if (guarded)
                guarded->reloadCurrentFolder();
        });
}

void RemoteBrowserModel::download(const QList<RemoteEntry> &entries,
                                  const QUrl &destinationFolder,
                                  bool reveal)
{
    if (entries.isEmpty())
        return;
    const QString busy = entries.size() == 1
                             ? tr("Downloading %1…").arg(quoted(entries.first().name))
                             : tr("Downloading %1 items…").arg(entries.size());
    const QByteArray destination = localPathBytes(destinationFolder);
    std::shared_ptr<RemoteFileSystem> remote = m_remote;
    QStringList names;
    for (const RemoteEntry &entry : entries)
        names.append(entry.name);
    const quint64 busyRequest = beginBusy(busy);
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
        [weak = weak_from_this(), revealMoved = reveal ? m_reveal : Reveal(), destination, names,
         busyRequest](const RemoteResult<QList<QUrl>> &moved) {
            const std::shared_ptr<RemoteBrowserModel> self = weak.lock();
            if (self)
                self->endBusy(busyRequest);
            if (!moved) {
                if (self)
                    self->operationFailed(moved.error(), [&names](const RemoteError &error) {
                        return std::optional(downloadFailure(names, error));
                    });
                return;
            }
            // The server did not change: nothing to reload.
            if (revealMoved && !moved->isEmpty())
                revealMoved(urlFromLocalPath(destination), *moved);
        });
}

// A local item's size (none for a folder) and date, as a replace question shows them.
using LocalFact = std::pair<std::optional<qint64>, std::optional<QDateTime>>;
using LocalFacts = QList<LocalFact>;

// One upload between its clashes' questions: what is left to look at and what is kept.
struct RemoteBrowserModel::PendingUpload
{
    QList<QUrl> files;
    // Size (none for a folder) and date of each file, in the order of `files`.
    LocalFacts local;
    qsizetype next = 0;
    QSet<QString> taken;
    std::optional<ReplaceAnswer> remembered;
    QList<QUrl> kept;
    QString destination;
};

void RemoteBrowserModel::upload(const QList<QUrl> &files)
{
    // Clashes are looked for among every listed name, hidden ones included, and among
    // the names this call already sends: either would be written over unasked.
    auto pending = std::make_shared<PendingUpload>();
    pending->files = files;
    pending->taken = m_listedNames;
    pending->destination = m_path;
    // A clash's question shows the local item's size and date: read on a worker.
    QPointer<RemoteBrowserModel> guarded(this);
    IoExecutor::shared()
        .future(IoExecutor::Lane::Metadata,
                [files] {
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
                })
        .then(this, [guarded, pending](const LocalFacts &facts) {
            if (!guarded)
                return;
            pending->local = facts;
            guarded->continueUpload(pending);
        });
}

void RemoteBrowserModel::continueUpload(std::shared_ptr<PendingUpload> pending)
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
                const auto existing =
                    std::find_if(m_entries.cbegin(), m_entries.cend(),
                                 [&name](const RemoteEntry &entry) { return entry.name == name; });
                if (existing != m_entries.cend()) {
                    if (!existing->isFolder)
                        facts.existingSize = existing->size;
                    facts.existingModified = existing->modified;
                }
                const auto local = pending->local.value(pending->next);
                facts.newSize = local.first;
                facts.newModified = local.second;
                QPointer<RemoteBrowserModel> guarded(this);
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
    const QString busy =
        kept.size() == 1 ? tr("Uploading %1…").arg(quoted(displayName(fileNameBytes(kept.first()))))
                         : tr("Uploading %1 items…").arg(kept.size());
    QStringList names;
    for (const QUrl &url : kept)
        names.append(displayName(fileNameBytes(url)));
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<void>(
        busy,
        [kept, destination](RemoteFileSystem &remote) { return remote.upload(kept, destination); },
        [guarded] {
            if (guarded)
                guarded->reloadCurrentFolder();
        },
        [names](const RemoteError &error) { return std::optional(uploadFailure(names, error)); });
}

namespace {

// What a reconnect found: the folder that could be listed and its listing.
struct Reopened
{
    QString folder;
    PreparedListing listing;
};

template <typename T> std::optional<T> waitedResult(QFuture<T> future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

} // namespace

void RemoteBrowserModel::reconnect()
{
    if (m_reconnecting)
        return;
    m_reconnecting = true;
    Q_EMIT connectionLostChanged();
    const RemoteServer server = m_remote->server();
    // Only a password sign-in needs a secret; keys and the agent need none, and a
    // bucket's session holds its own.
    const bool needsSecret = server.kind == RemoteServer::Kind::Sftp && server.usesPassword;
    QFuture<std::optional<QString>> secret =
        needsSecret && m_secretReader ? m_secretReader(server)
                                      : QtFuture::makeReadyFuture(std::optional<QString>());
    const QString asked = m_path;
    std::shared_ptr<RemoteFileSystem> remote = m_remote;
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<Reopened>(
        tr("Reconnecting…"),
        [remote, secret, needsSecret, asked, server](RemoteFileSystem &) {
            return IoExecutor::shared().future(
                IoExecutor::Lane::Remote, [remote, secret, needsSecret, asked, server] {
                    using Result = RemoteResult<Reopened>;
                    // The keyring answers on its own thread; a worker may wait for it.
                    const std::optional<QString> found =
                        waitedResult(secret).value_or(std::nullopt);
                    if (needsSecret && !found) {
                        return Result(RemoteUnexpected(RemoteError::failed(
                            QCoreApplication::translate(
                                "Vorel::RemoteBrowserModel",
                                "Couldn’t reconnect to %1: its password isn’t in the keyring. "
                                "Connect to it again from Connect to Server.")
                                .arg(quoted(server.displayName())))));
                    }
                    const auto signedIn = waitedResult(remote->reconnect(found));
                    if (!signedIn)
                        return Result(RemoteUnexpected(RemoteError::connectionLost()));
                    if (!*signedIn)
                        return Result(RemoteUnexpected(signedIn->error()));
                    // The folder shown may have gone meanwhile: the nearest one above it
                    // that lists takes its place. One listing per level, bounded by the
                    // path's depth.
                    QString folder = asked;
                    for (;;) {
                        const auto listed = waitedResult(remote->listFolder(folder));
                        if (!listed)
                            return Result(RemoteUnexpected(RemoteError::connectionLost()));
                        if (*listed)
                            return Result(Reopened{folder, prepareListing(**listed)});
                        const QString parent = parentFolder(folder);
                        if (listed->error().isConnectionLost() || parent == folder)
                            return Result(RemoteUnexpected(listed->error()));
                        folder = parent;
                    }
                });
        },
        [guarded, asked](const Reopened &reopened) {
            if (!guarded)
                return;
            guarded->m_reconnecting = false;
            guarded->setConnectionLost(false);
            Q_EMIT guarded->connectionLostChanged();
            if (reopened.folder != guarded->m_path) {
                guarded->m_path = reopened.folder;
                Q_EMIT guarded->pathChanged();
                guarded->setSelection({});
            }
            if (reopened.folder != asked) {
                guarded->setNotice(tr("%1 is no longer on the server, so the folder above it "
                                      "is shown.")
                                       .arg(quoted(asked)));
            }
            guarded->applyListing(reopened.listing, reopened.folder, ++guarded->m_listingSerial);
        },
        [guarded](const RemoteError &error) -> std::optional<RemoteError> {
            if (guarded) {
                guarded->m_reconnecting = false;
                Q_EMIT guarded->connectionLostChanged();
            }
            // Still cut off is what the bar already says; anything else (the host key
            // changed, the password was refused) the user must read.
            if (error.isConnectionLost())
                return std::nullopt;
            return error;
        });
}

} // namespace Vorel
