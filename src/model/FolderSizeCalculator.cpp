#include "model/FolderSizeCalculator.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QTimer>

namespace Vorel {

namespace {

using ScanResult = Result<FolderScanner::Result>;

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

// The progress of one scan crosses from the scanner's workers to the main
// thread through here; `target` is cleared under the lock before the
// calculator goes away, so no worker posts to a deleted object.
struct ProgressRelay
{
    QMutex lock;
    FolderSizeCalculator *target = nullptr;
};

struct FolderSizeCalculator::Job
{
    QString path; // the cache key
    std::shared_ptr<FolderScanner::Cancellation> cancellation =
        std::make_shared<FolderScanner::Cancellation>();
    std::shared_ptr<ProgressRelay> relay = std::make_shared<ProgressRelay>();
    QFutureWatcher<ScanResult> *watcher = nullptr;
    // The callers waiting; the scan is cancelled when the last one leaves.
    QList<QPointer<FolderSizeRequest>> requests;
    bool isDone = false;
};

FolderSizeCalculator::FolderSizeCalculator(QObject *parent)
    : FolderSizeCalculator([] { return std::chrono::steady_clock::now(); }, parent)
{
}

FolderSizeCalculator::FolderSizeCalculator(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

FolderSizeCalculator::~FolderSizeCalculator()
{
    // Jobs replaced under their path were abandoned when their last caller left;
    // every other running job is still in m_jobs.
    for (const auto &job : std::as_const(m_jobs)) {
        abandon(*job);
        // The scan task holds only values, so it may finish after we are gone.
        delete job->watcher;
        job->watcher = nullptr;
    }
}

std::unique_ptr<FolderSizeRequest> FolderSizeCalculator::calculateSize(const QUrl &folder)
{
    const QString path = folder.path();
    if (!folder.isLocalFile()) {
        auto request = std::make_unique<FolderSizeRequest>(path, [](FolderSizeRequest *) {});
        const Error error =
            makeError(Error::Code::Unsupported,
                      tr("The size of “%1” can’t be calculated.").arg(folder.toDisplayString()),
                      QString(), folder.toString());
        // After the caller has connected to the request's signals.
        QTimer::singleShot(0, request.get(),
                           [r = request.get(), error] { r->deliverResult(Unexpected(error)); });
        return request;
    }

    std::shared_ptr<Job> job = m_jobs.value(path);
    if (!job || job->cancellation->isCancelled())
        job = startJob(path, localPathBytes(folder)); // a cancelled job is never joined again
    auto request = std::make_unique<FolderSizeRequest>(
        path, [self = QPointer<FolderSizeCalculator>(this),
               weak = std::weak_ptr<Job>(job)](FolderSizeRequest *r) {
            if (const auto job = weak.lock(); job && self)
                self->leave(job, r);
        });
    job->requests.append(request.get());
    return request;
}

std::shared_ptr<FolderSizeCalculator::Job>
FolderSizeCalculator::startJob(const QString &path, const QByteArray &localPath)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->relay->target = this;
    m_jobs.insert(path, job);

    std::weak_ptr<Job> weak = job;
    FolderScanner::Progress progress = [relay = job->relay,
                                        weak](const FolderScanner::Result &snapshot) {
        const QMutexLocker locker(&relay->lock);
        if (FolderSizeCalculator *target = relay->target) {
            QMetaObject::invokeMethod(
                target,
                [target, weak, snapshot] {
                    if (const auto job = weak.lock())
                        target->deliverProgress(job, snapshot);
                },
                Qt::QueuedConnection);
        }
    };

    job->watcher = new QFutureWatcher<ScanResult>(this);
    // The connection holds the job until its scan has ended, even after a newer
    // job has replaced it under its path.
    connect(job->watcher, &QFutureWatcherBase::finished, this,
            [this, job] { storeResult(job, job->watcher->result()); });
    // Each task blocks for a whole scan while the scanner's own workers do the
    // reading, so its lane is separate from theirs and caps how many scans run at
    // once: many panes asking together queue there instead of taking every thread.
    job->watcher->setFuture(IoExecutor::shared().future(
        IoExecutor::Lane::SizeScans,
        [localPath, cancellation = job->cancellation, progress]() -> ScanResult {
            return FolderScanner::scanFolderSize(localPath, *cancellation, progress);
        }));
    return job;
}

void FolderSizeCalculator::leave(const std::shared_ptr<Job> &job, FolderSizeRequest *request)
{
    job->requests.removeIf([request](const QPointer<FolderSizeRequest> &r) {
        return r.isNull() || r.data() == request;
    });
    if (job->requests.isEmpty() && !job->isDone)
        abandon(*job); // nobody waits any more: stop reading
}

void FolderSizeCalculator::abandon(Job &job)
{
    job.cancellation->cancel();
    const QMutexLocker locker(&job.relay->lock);
    job.relay->target = nullptr;
}

void FolderSizeCalculator::deliverProgress(const std::shared_ptr<Job> &job,
                                           const FolderScanner::Result &snapshot)
{
    if (job->isDone)
        return;
    // A copy: a receiver may cancel its request, or another, while we go.
    const auto requests = job->requests;
    for (const auto &request : requests) {
        if (request)
            request->deliverProgress(snapshot);
    }
}

void FolderSizeCalculator::storeResult(const std::shared_ptr<Job> &job, const ScanResult &result)
{
    job->isDone = true;
    if (m_jobs.value(job->path) == job)
        m_jobs.remove(job->path); // a newer job for the same path is left alone
    job->watcher->deleteLater();
    job->watcher = nullptr;

    if (job->cancellation->isCancelled()) {
        // Its last caller left: even a scan that got to the end in the meantime
        // stores nothing, so that leaving always means the same.
    } else if (result) {
        const auto now = m_clock();
        m_cache.insert(job->path,
                       Entry{result->total, result->logicalTotal, result->itemCount, now});
        for (auto it = result->children.cbegin(); it != result->children.cend(); ++it) {
            const QString key = childPath(job->path, it.key());
            const auto existing = m_cache.constFind(key);
            // A subfolder scanned on its own keeps its fuller entry while its size agrees.
            if (existing != m_cache.cend() && existing->itemCount && existing->size == it.value())
                continue;
            m_cache.insert(key, Entry{it.value(), std::nullopt, std::nullopt, now});
        }
    } else if (result.error().code != Error::Code::UserCancelled) {
        // The folder could not be examined: an older size would now be a guess.
        m_cache.remove(job->path);
    }

    const auto requests = std::exchange(job->requests, {});
    for (const auto &request : requests) {
        if (request)
            request->deliverResult(result);
    }
}

std::optional<FolderSizeCalculator::Entry> FolderSizeCalculator::cachedEntry(const QUrl &url) const
{
    const auto it = m_cache.constFind(url.path());
    if (it == m_cache.cend() || m_clock() - it->computed >= CacheLifetime)
        return std::nullopt;
    return *it;
}

void FolderSizeCalculator::clearCache() { m_cache.clear(); }

} // namespace Vorel
