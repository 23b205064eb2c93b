/*
 * Gives each bucket operation a QFuture and leaves the blocking work to S3Requests. Operations
 * that need the server go through onRemoteLane(), which queues a call on the shared executor's
 * Remote lane and runs it against the one S3Requests object made in the constructor. That object
 * is the session's whole state, so operations running side by side share it. The destructor and
 * close() both cancel through it, which reaches every operation of the session together.
 */
#include "remote/S3Session.h"

#include "platform/IoExecutor.h"

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Operations of one session may run side by side; each sends its requests in turn.
template <typename Call> auto onRemoteLane(const std::shared_ptr<S3Requests> &requests, Call call)
{
    // The executor's token is ignored: an operation is stopped through the cancel state in
    // S3Requests, which covers the whole session and not a single future.
    return IoExecutor::shared().future(
        IoExecutor::Lane::Remote,
        [requests, call = std::move(call)](const IoExecutor::Token &) { return call(*requests); });
}

} // namespace

S3Session::S3Session(const RemoteServer &server, const QString &secret)
    : m_requests(std::make_shared<S3Requests>(server, secret))
{
}

// Requests still running hold the shared request state; they stop at their next step.
S3Session::~S3Session() { m_requests->cancel(); }

QFuture<RemoteResult<void>> S3Session::verifyAccess()
{
    return onRemoteLane(m_requests, [](S3Requests &r) { return r.verifyAccess(); });
}

QFuture<RemoteResult<QList<S3ListPage::Object>>> S3Session::listAllObjects(const QString &path)
{
    return onRemoteLane(m_requests, [path](S3Requests &r) { return r.listAllObjects(path); });
}

QFuture<RemoteResult<QString>> S3Session::homeFolder()
{
    // The root stands in for a home folder, so the future is finished already and no task is
    // queued.
    return QtFuture::makeReadyFuture(RemoteResult<QString>(u"/"_s));
}

QFuture<RemoteResult<QList<RemoteEntry>>> S3Session::listFolder(const QString &path)
{
    return onRemoteLane(m_requests, [path](S3Requests &r) { return r.listFolder(path); });
}

QFuture<RemoteResult<void>> S3Session::download(const QList<RemoteEntry> &entries,
                                                const QUrl &destinationFolder)
{
    // The arguments are captured by copy because the task runs on another thread, after the
    // caller's references may be gone.
    return onRemoteLane(m_requests, [entries, destinationFolder](S3Requests &r) {
        return r.download(entries, destinationFolder);
    });
}

QFuture<RemoteResult<void>> S3Session::upload(const QList<QUrl> &files,
                                              const QString &destinationFolder)
{
    return onRemoteLane(m_requests, [files, destinationFolder](S3Requests &r) {
        return r.upload(files, destinationFolder);
    });
}

QFuture<RemoteResult<void>> S3Session::makeFolder(const QString &path)
{
    return onRemoteLane(m_requests, [path](S3Requests &r) { return r.makeFolder(path); });
}

QFuture<RemoteResult<void>> S3Session::rename(const QString &from, const QString &to)
{
    return onRemoteLane(m_requests, [from, to](S3Requests &r) { return r.rename(from, to); });
}

QFuture<RemoteResult<void>> S3Session::deleteEntries(const QList<RemoteEntry> &entries)
{
    return onRemoteLane(m_requests, [entries](S3Requests &r) { return r.deleteEntries(entries); });
}

void S3Session::close() { m_requests->cancel(); }

} // namespace Vorel
