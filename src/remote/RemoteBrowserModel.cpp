#include "remote/RemoteBrowserModel.h"

#include "model/Settings.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"
#include "remote/RemoteNames.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// What a future a worker waits for came to; none when it ended with no result (cancelled,
// or dropped by the session that made it).
template <typename T> std::optional<T> waitedResult(QFuture<T> future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        return std::nullopt;
    return future.result();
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

std::shared_ptr<RemoteBrowserModel> RemoteBrowserModel::create(
    std::shared_ptr<RemoteFileSystem> remote, const QString &path, const Settings *settings)
{
    std::shared_ptr<RemoteBrowserModel> model(
        new RemoteBrowserModel(std::move(remote), path, settings));
    // Signing in may already have cleaned up after an earlier session.
    model->takeSessionNotices();
    return model;
}

RemoteBrowserModel::RemoteBrowserModel(std::shared_ptr<RemoteFileSystem> remote,
                                       const QString &path,
                                       const Settings *settings)
    : m_remote(std::move(remote))
    , m_settings(settings)
    , m_path(path)
    , m_transfers(std::make_unique<RemoteTransfers>(*this))
{
}

// A listing under way is for this window alone.
RemoteBrowserModel::~RemoteBrowserModel()
{
    m_listingAsked.cancel();
    m_listingPrepared.cancel();
}

QString RemoteBrowserModel::cancelledMessage() { return tr("The operation was cancelled."); }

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

void RemoteBrowserModel::takeSessionNotices()
{
    const QStringList notices = m_remote->takeNotices();
    if (notices.isEmpty())
        return;
    QStringList shown;
    if (m_notice)
        shown.append(*m_notice);
    for (const QString &notice : notices) {
        if (!shown.contains(notice))
            shown.append(notice);
    }
    setNotice(shown.join(u'\n'));
}

QString RemoteBrowserModel::parentFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : (slash == 0 ? u"/"_s : path.left(slash));
    return parent.isEmpty() ? u"/"_s : parent;
}

QString RemoteBrowserModel::childPath(const QString &name) const
{
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

void RemoteBrowserModel::listFolder(const QString &folder)
{
    const quint64 serial = ++m_listingSerial;
    QPointer<RemoteBrowserModel> guarded(this);
    // A newer listing makes the older ones moot (their folder is no longer shown, or this
    // one shows it anew): the older request is cancelled, so that a session that has not
    // begun it never sends it and its entries are never sorted, and it ends without a word.
    *m_listingSuperseded = true;
    m_listingAsked.cancel();
    m_listingPrepared.cancel();
    auto superseded = std::make_shared<bool>(false);
    m_listingSuperseded = superseded;
    // The path shown changed before the listing came: when it fails, the items of the
    // folder left must not stand under the new path.
    FailureHandler failed = [guarded, folder,
                             superseded](const RemoteError &error) -> std::optional<RemoteError> {
        // Cut short by a newer listing: nothing went wrong. A listing that failed
        // before it was replaced still says so.
        if (*superseded && error == RemoteError::failed(cancelledMessage()))
            return std::nullopt;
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
    // Only the newest listing says the window is loading.
    const quint64 previous = m_listingBusy;
    m_listingBusy = runRemoteOperation<PreparedListing>(
        tr("Loading…"),
        [this, folder](RemoteFileSystem &remote) {
            const QFuture<RemoteResult<QList<RemoteEntry>>> listed = remote.listFolder(folder);
            m_listingAsked = QFuture<void>(listed);
            // A folder can hold 100,000 objects: the collation keys, the name set and
            // both filtered forms are made off the main thread, which only picks one. The
            // worker that makes them waits for the listing, as a reconnect's does.
            const QFuture<RemoteResult<PreparedListing>> prepared = IoExecutor::shared().future(
                IoExecutor::Lane::Remote,
                [listed](const IoExecutor::Token &token) -> RemoteResult<PreparedListing> {
                    const auto listing = waitedResult(listed);
                    if (!listing || token.isCancelled())
                        return RemoteUnexpected(RemoteError::failed(cancelledMessage()));
                    if (!*listing)
                        return RemoteUnexpected(listing->error());
                    return prepareListing(**listing);
                });
            m_listingPrepared = QFuture<void>(prepared);
            return prepared;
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
    m_namesPath = path;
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
        tr("Creating %1…").arg(quotedRemoteName(name)),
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
        setFailure(
            RemoteError::failed(tr("%1 is already on the server.").arg(quotedRemoteName(newName))));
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

namespace {

// What a reconnect found: the folder that could be listed and its listing.
struct Reopened
{
    QString folder;
    PreparedListing listing;
};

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
                IoExecutor::Lane::Remote,
                [remote, secret, needsSecret, asked, server](const IoExecutor::Token &) {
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
                                .arg(quotedRemoteName(server.displayName())))));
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
                                       .arg(quotedRemoteName(asked)));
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
