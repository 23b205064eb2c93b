#pragma once

#include "remote/RemoteEntry.h"
#include "remote/RemoteError.h"
#include "remote/RemoteServer.h"
#include "remote/S3ListPage.h"
#include "remote/S3Signer.h"
#include "remote/S3Transport.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

// A remote path without its leading and trailing slashes: an object's key.
QString stripSlashes(const QString &path);

// The key prefix of every key inside the folder at `path`: the path without leading
// and trailing "/", followed by one "/"; empty for the root.
QString keyPrefix(const QString &path);

// The "x-amz-copy-source" value for a key of the bucket: "/bucket/key" with every
// byte outside A-Z a-z 0-9 - . _ ~ / written as %XX, as the server decodes it.
QByteArray s3CopySource(const QString &bucket, const QString &key);

// Turns an answer that is not a success into the error the user sees. The body is
// looked at only for a status outside 200-299.
RemoteResult<void>
s3ErrorFromResponse(const RemoteServer &server, long status, const QByteArray &body);

// The blocking requests of one bucket, for worker threads. Nothing in it changes after
// construction but the cancel flag and the request count, so a session's operations
// share one instance without a lock. Each operation sends one request at a time, but
// for the parts of one large object, which go side by side on the operation's thread.
class S3Requests final
{
public:
    S3Requests(const RemoteServer &server, const QString &secret);

    const RemoteServer &server() const { return m_server; }

    // The address of a key (empty: the bucket itself) with these query items in this
    // order: virtual-hosted under the cloud's own domain, path style elsewhere. Nothing
    // when the endpoint text does not parse.
    std::optional<S3Address> s3RequestURL(const QString &key,
                                          const QList<S3QueryItem> &query) const;
    // Signed with the unsigned-payload form and the current time.
    RemoteResult<S3HttpRequest> makeSignedRequest(const QByteArray &method,
                                                  const QString &key,
                                                  const QList<S3QueryItem> &query,
                                                  const QList<S3Header> &extraHeaders) const;
    // Sends and checks the answer; the body of a success.
    RemoteResult<QByteArray> send(const S3HttpRequest &request) const;

    // One small listing of the bucket: is the key right and the bucket there?
    RemoteResult<void> verifyAccess() const;
    // The folders and objects directly inside the folder, page by page, each page's
    // folders before its objects; without the folder's own marker, "." and "..".
    RemoteResult<QList<RemoteEntry>> listFolder(const QString &path) const;
    // Every object under the folder's prefix at any depth, markers included.
    RemoteResult<QList<S3ListPage::Object>> listAllObjects(const QString &path) const;

    // Copies each entry, a folder with everything under it, into the local folder.
    // Keys that would leave the entry's folder fail; nothing is written over.
    RemoteResult<void> download(const QList<RemoteEntry> &entries, const QUrl &destination) const;
    // Sends each local file, and each folder as markers and files, into the folder.
    RemoteResult<void> upload(const QList<QUrl> &files, const QString &destinationFolder) const;
    RemoteResult<void> makeFolder(const QString &path) const;
    // Server-side copies of every key, then deletes once every copy succeeded.
    RemoteResult<void> rename(const QString &from, const QString &to) const;
    RemoteResult<void> deleteEntries(const QList<RemoteEntry> &entries) const;
    // One server-side copy of a key, and one delete: the steps of rename and delete.
    RemoteResult<void> copyObject(const QString &source, const QString &destination) const;
    RemoteResult<void> deleteObject(const QString &key) const;

    // Files larger than a part go up in parts of at least `minimumPart` bytes, as many as
    // the service allows (10,000) and no more; objects larger than `singleCopyLimit` are
    // copied in parts as well, `partsAtOnce` parts at a time. By default parts of 8 MiB,
    // four at once, and the service's own copy limit; set before any request.
    struct PartSizes
    {
        qint64 minimumPart = qint64(8) << 20;
        qint64 singleCopyLimit = qint64(5) << 30;
        int partsAtOnce = 4;
    };
    void setPartSizes(const PartSizes &sizes) { m_partSizes = sizes; }
    // The size of each part (the last may be smaller) for `totalBytes`.
    qint64 partSize(qint64 totalBytes) const;

    // Aborts what is under way and fails what comes later.
    void cancel() { m_cancelled = true; }
    int requestsSent() const { return m_requestsSent.load(); }

private:
    RemoteResult<void> putFile(const QByteArray &localPath, const QString &key) const;
    RemoteResult<void> putFolderMarker(const QString &key) const;
    // One part's request, and where it puts the fault of a local file (said in place of
    // the transfer's failure when set).
    struct PartRequest
    {
        S3GroupRequest request;
        std::shared_ptr<QString> ownFailure;
    };
    // A multipart upload: started, its parts sent or copied side by side, each made by
    // `makePart` and its ETag read by `partEtag`, and completed; aborted on any failure
    // so no parts are left kept.
    RemoteResult<void> sendInParts(
        const QString &key,
        const QList<S3Header> &startHeaders,
        qint64 totalBytes,
        const std::function<RemoteResult<PartRequest>(
            const QList<S3QueryItem> &partQuery, qint64 offset, qint64 bytes)> &makePart,
        const std::function<RemoteResult<QByteArray>(const S3HttpAnswer &answer)> &partEtag) const;
    RemoteResult<void> copyInParts(const QString &source,
                                   const QString &destination,
                                   qint64 totalBytes) const;
    // The object's size, asked of the server.
    RemoteResult<qint64> objectSize(const QString &key) const;
    // A copy of one object whose size is known (-1: not known, asked when needed).
    RemoteResult<void>
    copyObjectOfSize(const QString &source, const QString &destination, qint64 size) const;
    // `folderFd` is the target's own folder, opened without following links.
    RemoteResult<void> downloadObject(const QString &key,
                                      int folderFd,
                                      const QByteArray &name,
                                      const QByteArray &shownPath) const;
    // Sends, counts and checks the answer: a failed transfer (said as `ownFailure` when
    // that names a local file's fault) or an error status is the error; otherwise the
    // answer.
    RemoteResult<S3HttpAnswer> sendChecked(const S3HttpRequest &request,
                                           const S3BodyStreams &streams,
                                           const QString *ownFailure) const;
    // The same check for an answer that has come in.
    RemoteResult<S3HttpAnswer> checked(tl::expected<S3HttpAnswer, QString> answer,
                                       const QString *ownFailure) const;

    RemoteResult<void> sendStreamed(const S3HttpRequest &request,
                                    const S3BodyStreams &streams,
                                    const QString *ownFailure) const;
    RemoteResult<void> uploadFolder(const QByteArray &folder, const QString &markerKey) const;

    // Follows the continuation tokens of a listing; `onPage` takes each page.
    template <typename OnPage>
    RemoteResult<void>
    walkPages(const QString &path, const QList<S3QueryItem> &query, OnPage &&onPage) const;

    RemoteServer m_server;
    S3Signer m_signer;
    PartSizes m_partSizes;
    std::atomic<bool> m_cancelled = false;
    mutable std::atomic<int> m_requestsSent = 0;
};

} // namespace Vorel
