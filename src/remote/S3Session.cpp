#include "remote/S3Session.h"

#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace Vorel {

S3Session::S3Session(const RemoteServer &server, const QString &secret)
    : m_requests(std::make_shared<S3Requests>(server, secret))
{
    // Operations of one session may run side by side; each sends its requests in turn.
    m_pool.setMaxThreadCount(4);
}

S3Session::~S3Session()
{
    m_requests->cancel();
    m_pool.waitForDone();
}

QFuture<RemoteResult<void>> S3Session::verifyAccess()
{
    return QtConcurrent::run(&m_pool, [requests = m_requests] { return requests->verifyAccess(); });
}

QFuture<RemoteResult<QList<S3ListPage::Object>>> S3Session::listAllObjects(const QString &path)
{
    return QtConcurrent::run(
        &m_pool, [requests = m_requests, path] { return requests->listAllObjects(path); });
}

QFuture<RemoteResult<QString>> S3Session::homeFolder()
{
    return QtFuture::makeReadyFuture(RemoteResult<QString>(u"/"_s));
}

QFuture<RemoteResult<QList<RemoteEntry>>> S3Session::listFolder(const QString &path)
{
    return QtConcurrent::run(&m_pool,
                             [requests = m_requests, path] { return requests->listFolder(path); });
}

QFuture<RemoteResult<void>> S3Session::download(const QList<RemoteEntry> &entries,
                                                const QUrl &destinationFolder)
{
    return QtConcurrent::run(&m_pool, [requests = m_requests, entries, destinationFolder] {
        return requests->download(entries, destinationFolder);
    });
}

QFuture<RemoteResult<void>> S3Session::upload(const QList<QUrl> &files,
                                              const QString &destinationFolder)
{
    return QtConcurrent::run(&m_pool, [requests = m_requests, files, destinationFolder] {
        return requests->upload(files, destinationFolder);
    });
}

QFuture<RemoteResult<void>> S3Session::makeFolder(const QString &path)
{
    return QtConcurrent::run(&m_pool,
                             [requests = m_requests, path] { return requests->makeFolder(path); });
}

QFuture<RemoteResult<void>> S3Session::rename(const QString &from, const QString &to)
{
    return QtConcurrent::run(
        &m_pool, [requests = m_requests, from, to] { return requests->rename(from, to); });
}

QFuture<RemoteResult<void>> S3Session::deleteEntries(const QList<RemoteEntry> &entries)
{
    return QtConcurrent::run(
        &m_pool, [requests = m_requests, entries] { return requests->deleteEntries(entries); });
}

void S3Session::close() { m_requests->cancel(); }

} // namespace Vorel
