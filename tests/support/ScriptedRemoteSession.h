#pragma once

#include "remote/RemoteFileSystem.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace Vorel::Test {

// A remote session whose answers the test gives: every request is recorded, and one
// without a handler waits until the test answers it, in any order and with success or
// a failure on cue, which no real server can be made to do. Requests may come from any
// thread (downloads ask from a worker).
class ScriptedRemoteSession final : public RemoteFileSystem
{
public:
    struct Request
    {
        QString kind; // "list", "download", "upload", "makeFolder", "rename", "delete"
        QString path; // the folder listed, made or uploaded into; rename's source
        QString to;   // rename's target
        QList<RemoteEntry> entries;
        QList<QUrl> files;
        QUrl destination;
    };

    explicit ScriptedRemoteSession(const RemoteServer &server = defaultServer())
        : m_server(server)
    {
    }

    static RemoteServer defaultServer()
    {
        RemoteServer server = RemoteServer::makeNew();
        server.host = QStringLiteral("files.example");
        server.user = QStringLiteral("ada");
        return server;
    }

    // Answers listings at once from this function when set.
    std::function<RemoteResult<QList<RemoteEntry>>(const QString &path)> listHandler;
    // Answers downloads at once (on the caller's thread) when set: writes what the
    // server would into the destination folder.
    std::function<RemoteResult<void>(const QList<RemoteEntry> &, const QUrl &)> downloadHandler;
    // Answers every change (upload, makeFolder, rename, delete) at once with success.
    bool answerChangesAtOnce = false;

    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    int requestCount() const { return int(requests().size()); }
    // How many requests of a kind have arrived.
    int count(const QString &kind) const
    {
        int n = 0;
        for (const Request &request : requests())
            n += request.kind == kind ? 1 : 0;
        return n;
    }
    bool isClosed() const { return m_closed; }
    // Whether the caller cancelled waiting request number `index` (in arrival order).
    bool isCancelled(int index) const
    {
        QMutexLocker lock(&m_mutex);
        if (index < 0 || index >= m_pending.size())
            return false;
        const Pending &pending = m_pending.at(index);
        return (pending.listing && pending.listing->isCanceled())
               || (pending.change && pending.change->isCanceled());
    }

    // Answers the waiting request number `index` (in arrival order).
    void answerListing(int index, const QList<RemoteEntry> &entries)
    {
        finish(index, [entries](Pending &p) {
            p.listing->addResult(RemoteResult<QList<RemoteEntry>>(entries));
        });
    }
    void answer(int index)
    {
        finish(index, [](Pending &p) { p.change->addResult(RemoteResult<void>()); });
    }
    void fail(int index, const RemoteError &error)
    {
        finish(index, [error](Pending &p) {
            if (p.listing)
                p.listing->addResult(RemoteResult<QList<RemoteEntry>>(RemoteUnexpected(error)));
            else
                p.change->addResult(RemoteResult<void>(RemoteUnexpected(error)));
        });
    }

    const RemoteServer &server() const override { return m_server; }
    QFuture<RemoteResult<QString>> homeFolder() override
    {
        return QtFuture::makeReadyFuture(RemoteResult<QString>(QStringLiteral("/")));
    }
    QFuture<RemoteResult<QList<RemoteEntry>>> listFolder(const QString &path) override
    {
        Request request;
        request.kind = QStringLiteral("list");
        request.path = path;
        if (listHandler) {
            record(request, {});
            return QtFuture::makeReadyFuture(listHandler(path));
        }
        Pending pending;
        pending.listing = std::make_shared<QPromise<RemoteResult<QList<RemoteEntry>>>>();
        pending.listing->start();
        auto future = pending.listing->future();
        record(request, pending);
        return future;
    }
    QFuture<RemoteResult<void>> download(const QList<RemoteEntry> &entries,
                                         const QUrl &destinationFolder) override
    {
        Request request;
        request.kind = QStringLiteral("download");
        request.entries = entries;
        request.destination = destinationFolder;
        if (downloadHandler) {
            record(request, {});
            return QtFuture::makeReadyFuture(downloadHandler(entries, destinationFolder));
        }
        return change(request);
    }
    QFuture<RemoteResult<void>> upload(const QList<QUrl> &files,
                                       const QString &destinationFolder) override
    {
        Request request;
        request.kind = QStringLiteral("upload");
        request.files = files;
        request.path = destinationFolder;
        return change(request);
    }
    QFuture<RemoteResult<void>> makeFolder(const QString &path) override
    {
        Request request;
        request.kind = QStringLiteral("makeFolder");
        request.path = path;
        return change(request);
    }
    QFuture<RemoteResult<void>> rename(const QString &from, const QString &to) override
    {
        Request request;
        request.kind = QStringLiteral("rename");
        request.path = from;
        request.to = to;
        return change(request);
    }
    QFuture<RemoteResult<void>> deleteEntries(const QList<RemoteEntry> &entries) override
    {
        Request request;
        request.kind = QStringLiteral("delete");
        request.entries = entries;
        return change(request);
    }
    void close() override { m_closed = true; }

private:
    struct Pending
    {
        std::shared_ptr<QPromise<RemoteResult<QList<RemoteEntry>>>> listing;
        std::shared_ptr<QPromise<RemoteResult<void>>> change;
    };

    QFuture<RemoteResult<void>> change(const Request &request)
    {
        if (answerChangesAtOnce) {
            record(request, {});
            return QtFuture::makeReadyFuture(RemoteResult<void>());
        }
        Pending pending;
        pending.change = std::make_shared<QPromise<RemoteResult<void>>>();
        pending.change->start();
        auto future = pending.change->future();
        record(request, pending);
        return future;
    }

    void record(const Request &request, const Pending &pending)
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        m_pending.append(pending);
    }

    void finish(int index, const std::function<void(Pending &)> &give)
    {
        Pending pending;
        {
            QMutexLocker lock(&m_mutex);
            if (index < 0 || index >= m_pending.size())
                return;
            pending = m_pending.at(index);
            m_pending[index] = Pending();
        }
        if (!pending.listing && !pending.change)
            return;
        give(pending);
        if (pending.listing)
            pending.listing->finish();
        if (pending.change)
            pending.change->finish();
    }

    RemoteServer m_server;
    mutable QMutex m_mutex;
    QList<Request> m_requests;
    QList<Pending> m_pending;
    bool m_closed = false;
};

} // namespace Vorel::Test
