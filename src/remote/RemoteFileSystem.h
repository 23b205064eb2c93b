#pragma once

#include "remote/RemoteEntry.h"
#include "remote/RemoteError.h"
#include "remote/RemoteServer.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace Vorel {

// What a connected session offers a remote browser window, whatever the protocol.
// Every operation but `server` and `close` returns at once; its future completes
// exactly once, with the result or a RemoteError, and never on a blocked main thread:
// implementations do their blocking work on their own threads. A failure of our own
// (a local file, a tool that could not start) arrives as `failed` with its sentence.
// Several operations may run at a time; a caller that needs an order waits.
class RemoteFileSystem
{
public:
    virtual ~RemoteFileSystem() = default;

    // The record the session was made for; it never changes.
    virtual const RemoteServer &server() const = 0;
    // Where browsing starts when the record names no folder.
    virtual QFuture<RemoteResult<QString>> homeFolder() = 0;
    // The items directly inside the folder, without "." and "..", in the
    // implementation's order.
    virtual QFuture<RemoteResult<QList<RemoteEntry>>> listFolder(const QString &path) = 0;
    // Copies each entry, a folder with everything inside, into the local folder under
    // the entry's name.
    virtual QFuture<RemoteResult<void>> download(const QList<RemoteEntry> &entries,
                                                 const QUrl &destinationFolder) = 0;
    // Copies each local file or folder into the remote folder under its own name,
    // writing over a remote file of that name.
    virtual QFuture<RemoteResult<void>> upload(const QList<QUrl> &files,
                                               const QString &destinationFolder) = 0;
    virtual QFuture<RemoteResult<void>> makeFolder(const QString &path) = 0;
    virtual QFuture<RemoteResult<void>> rename(const QString &from, const QString &to) = 0;
    // Removes each entry, a folder with everything inside, for good: servers have no
    // Trash. (`delete` is a keyword here.)
    virtual QFuture<RemoteResult<void>> deleteEntries(const QList<RemoteEntry> &entries) = 0;
    // Ends the session without waiting; the caller uses it no more.
    virtual void close() = 0;
    // Signs in again after the connection was lost (`RemoteError::connectionLost`),
    // with the secret when the server takes one. A session that keeps no connection
    // between requests has nothing to do.
    virtual QFuture<RemoteResult<void>> reconnect(const std::optional<QString> &secret)
    {
        Q_UNUSED(secret);
        return QtFuture::makeReadyFuture(RemoteResult<void>());
    }
    // Sentences about what the session did, or declined to do, on its own (a partial
    // upload left on the server because another account replaced it), each given once.
    // Never blocks; any thread.
    virtual QStringList takeNotices() { return {}; }
};

} // namespace Vorel
