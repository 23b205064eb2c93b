#include "remote/S3Session.h"

#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QFuture<RemoteResult<void>> notYetAvailable()
{
    return QtFuture::makeReadyFuture(RemoteResult<void>(RemoteUnexpected(RemoteError::failed(
        u"This isn\u2019t available for S3 buckets in this version of Vorel."_s))));
}

} // namespace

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

QFuture<RemoteResult<void>> S3Session::download(const QList<RemoteEntry> &, const QUrl &)
{
    return notYetAvailable();
}

QFuture<RemoteResult<void>> S3Session::upload(const QList<QUrl> &, const QString &)
{
    return notYetAvailable();
}

QFuture<RemoteResult<void>> S3Session::makeFolder(const QString &) { return notYetAvailable(); }

QFuture<RemoteResult<void>> S3Session::rename(const QString &, const QString &)
{
    return notYetAvailable();
}

QFuture<RemoteResult<void>> S3Session::deleteEntries(const QList<RemoteEntry> &)
{
    return notYetAvailable();
}

void S3Session::close() { m_requests->cancel(); }

} // namespace Vorel
