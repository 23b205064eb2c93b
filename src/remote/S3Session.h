#pragma once

#include "remote/RemoteFileSystem.h"
#include "remote/S3ListPage.h"
#include "remote/S3Requests.h"

#include <memory>

namespace Vorel {

// A bucket on the cloud's object store or a compatible service as a remote file
// system. Requests are signed here and sent from the session's own worker threads;
// nothing runs on the caller's thread.
class S3Session final : public RemoteFileSystem
{
public:
    // Touches no network. An absent secret signs with an empty one.
    S3Session(const RemoteServer &server, const QString &secret);
    ~S3Session() override;

    // The connection test: one listing of at most one key.
    QFuture<RemoteResult<void>> verifyAccess();
    // Every object under the folder at any depth (downloads, rename and delete).
    QFuture<RemoteResult<QList<S3ListPage::Object>>> listAllObjects(const QString &path);
    // Requests sent so far, for measuring.
    int requestsSent() const { return m_requests->requestsSent(); }

    const RemoteServer &server() const override { return m_requests->server(); }
    QFuture<RemoteResult<QString>> homeFolder() override;
    QFuture<RemoteResult<QList<RemoteEntry>>> listFolder(const QString &path) override;
    QFuture<RemoteResult<void>> download(const QList<RemoteEntry> &entries,
                                         const QUrl &destinationFolder) override;
    QFuture<RemoteResult<void>> upload(const QList<QUrl> &files,
                                       const QString &destinationFolder) override;
    QFuture<RemoteResult<void>> makeFolder(const QString &path) override;
    QFuture<RemoteResult<void>> rename(const QString &from, const QString &to) override;
    QFuture<RemoteResult<void>> deleteEntries(const QList<RemoteEntry> &entries) override;
    void close() override;

private:
    std::shared_ptr<S3Requests> m_requests;
};

} // namespace Vorel
