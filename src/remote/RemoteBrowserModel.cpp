#include "remote/RemoteBrowserModel.h"

#include "model/FreeNames.h"
#include "model/Settings.h"
#include "model/SortOrder.h"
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
#include <dirent.h>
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

// The names in a folder, hidden ones included; empty when it cannot be read.
QSet<QByteArray> namesIn(const QByteArray &folder)
{
    QSet<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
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

    QSet<QByteArray> taken = namesIn(destination);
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

void RemoteBrowserModel::setBusyMessage(const std::optional<QString> &text)
{
    if (text == m_busyMessage)
        return;
    m_busyMessage = text;
    Q_EMIT busyMessageChanged();
}

void RemoteBrowserModel::setFailure(const RemoteError &error)
{
    m_failure = error;
    Q_EMIT failureChanged();
}

QString RemoteBrowserModel::childPath(const QString &name) const
{
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

void RemoteBrowserModel::listFolder(const QString &folder)
{
    const quint64 serial = ++m_listingSerial;
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<PreparedListing>(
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
        });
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
    listFolder(m_path);
}

void RemoteBrowserModel::goUp()
{
    QString path = m_path;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    QString parent = slash < 0 ? QString() : (slash == 0 ? u"/"_s : path.left(slash));
    if (parent.isEmpty())
        parent = u"/"_s;
    goTo(parent, true);
}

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
    setBusyMessage(busy);
    // Not through `runRemoteOperation`, whose completion needs the model: the user may
    // close the window while the files come, and still expects to find them shown.
    // Everything the reveal needs is taken now, by value.
    auto *watcher = new QFutureWatcher<RemoteResult<QList<QUrl>>>();
    connect(watcher, &QFutureWatcherBase::finished, watcher,
            [weak = weak_from_this(), watcher, revealMoved = reveal ? m_reveal : Reveal(),
             destination] {
                watcher->deleteLater();
                const std::shared_ptr<RemoteBrowserModel> self = weak.lock();
                if (self)
                    self->setBusyMessage(std::nullopt);
                const QFuture<RemoteResult<QList<QUrl>>> future = watcher->future();
                if (future.resultCount() == 0) {
                    if (self)
                        self->setFailure(RemoteError::failed(cancelledMessage()));
                    return;
                }
                const RemoteResult<QList<QUrl>> moved = future.result();
                if (!moved) {
                    if (self)
                        self->setFailure(moved.error());
                    return;
                }
                // The server did not change: nothing to reload.
                if (revealMoved && !moved->isEmpty())
                    revealMoved(urlFromLocalPath(destination), *moved);
            });
    // Downloads wait for the session while they run: the remote lane, never the one
    // listings are sorted on.
    watcher->setFuture(
        IoExecutor::shared().future(IoExecutor::Lane::Remote, [remote, entries, destination] {
            return downloadThroughStaging(*remote, entries, destination);
        }));
}

// One upload between its clashes' questions: what is left to look at and what is kept.
struct RemoteBrowserModel::PendingUpload
{
    QList<QUrl> files;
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
    continueUpload(std::move(pending));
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
                QPointer<RemoteBrowserModel> guarded(this);
                m_replacePrompt(name, [guarded, pending, url, name](ReplaceAnswer answer,
                                                                    bool applyToAll) {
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
    QPointer<RemoteBrowserModel> guarded(this);
    runRemoteOperation<void>(
        busy,
        [kept, destination](RemoteFileSystem &remote) { return remote.upload(kept, destination); },
        [guarded] {
            if (guarded)
                guarded->reloadCurrentFolder();
        });
}

} // namespace Vorel
