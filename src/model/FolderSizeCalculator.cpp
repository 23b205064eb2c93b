#include "model/FolderSizeCalculator.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QTimer>

namespace Vorel {

namespace {

using ScanResult = Result<FolderScanner::Result>;

} // namespace

// The progress of one scan crosses from the scanner's workers to the main
// thread through here; `target`, set on the main thread, is cleared under the
// lock once nobody waits for the scan, so its workers stop posting.
struct ProgressRelay
{
    QMutex lock;
    QPointer<FolderSizeCalculator> target;
};

template <typename T> void FolderSizeCalculator::releaseElsewhere(T &&value)
{
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [doomed = std::make_shared<std::decay_t<T>>(
                                   std::move(value))]() mutable { doomed.reset(); });
}

struct FolderSizeCalculator::Job
{
    QByteArray path; // the cache key: the folder's path as the kernel has it
    std::shared_ptr<FolderScanner::Cancellation> cancellation =
        std::make_shared<FolderScanner::Cancellation>();
    std::shared_ptr<ProgressRelay> relay = std::make_shared<ProgressRelay>();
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
        // The scan task holds only values, so it may finish after we are gone; its
        // result is then dropped.
        abandon(*job);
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

    // By the path's bytes: two folders whose names differ only in bytes that are not
    // UTF-8 ("dir\xFF", "dir\uFFFD") decode to one text but are two folders.
    const QByteArray key = localPathBytes(folder);
    std::shared_ptr<Job> job = m_jobs.value(key);
    if (!job || job->cancellation->isCancelled())
        job = startJob(key); // a cancelled job is never joined again
    auto request = std::make_unique<FolderSizeRequest>(
        path, [self = QPointer<FolderSizeCalculator>(this),
               weak = std::weak_ptr<Job>(job)](FolderSizeRequest *r) {
            if (const auto job = weak.lock(); job && self)
                self->leave(job, r);
        });
    job->requests.append(request.get());
    return request;
}

std::shared_ptr<FolderSizeCalculator::Job> FolderSizeCalculator::startJob(const QByteArray &path)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->relay->target = this;
    m_jobs.insert(path, job);

    std::weak_ptr<Job> weak = job;
    FolderScanner::Progress progress = [relay = job->relay,
                                        weak](const FolderScanner::Result &snapshot) {
        const QMutexLocker locker(&relay->lock);
        if (!relay->target)
            return;
        IoExecutor::toMainThread(
            relay->target, [weak, shared = std::make_shared<const FolderScanner::Result>(snapshot)](
                               FolderSizeCalculator &target) mutable {
                if (const auto job = weak.lock())
                    target.deliverProgress(job, *shared);
                // A snapshot of a large folder holds a large map.
                releaseElsewhere(std::move(shared));
            });
    };

    // Each task takes a whole scan, reading along with the scanner's own workers and
    // waiting for them, so its lane is separate from theirs and caps how many scans run
    // at once: many panes asking together queue there instead of taking every thread.
    // The delivery holds the job until its scan has ended, even after a newer job
    // has replaced it under its path.
    IoExecutor::shared().run(
        IoExecutor::Lane::SizeScans, this,
        [path, cancellation = job->cancellation, progress](const IoExecutor::Token &)
            -> ScanResult { return FolderScanner::scanFolderSize(path, *cancellation, progress); },
        [this, job](ScanResult result) { storeResult(job, std::move(result)); });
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

void FolderSizeCalculator::storeResult(const std::shared_ptr<Job> &job, ScanResult result)
{
    job->isDone = true;
    if (m_jobs.value(job->path) == job)
        m_jobs.remove(job->path); // a newer job for the same path is left alone

    if (job->cancellation->isCancelled()) {
        // Its last caller left: even a scan that got to the end in the meantime
        // stores nothing, so that leaving always means the same.
    } else if (result) {
        const auto now = m_clock();
        m_cache.insert(job->path,
                       Stored{Entry{result->total, result->logicalTotal, result->itemCount, now},
                              m_nextOrder++});
        // The scan's map is shared, not copied; the one it replaces is freed elsewhere.
        ChildSizes children{result->children, now, m_nextOrder++};
        if (const auto old = m_childSizes.find(job->path); old != m_childSizes.end()) {
            releaseElsewhere(std::exchange(old->sizes, {}));
            *old = std::move(children);
        } else {
            m_childSizes.insert(job->path, std::move(children));
        }
    } else if (result.error().code != Error::Code::UserCancelled) {
        // The folder could not be examined: an older size would now be a guess,
        // whether it was its own or its parent's.
        m_cache.insert(job->path, Stored{std::nullopt, m_nextOrder++});
    }

    const auto requests = std::exchange(job->requests, {});
    for (const auto &request : requests) {
        if (request)
            request->deliverResult(result);
    }
    // Unless the cache shares its children, the last copy of a large map goes here.
    releaseElsewhere(std::move(result));
}

std::optional<FolderSizeCalculator::Entry> FolderSizeCalculator::cachedEntry(const QUrl &url) const
{
    const QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return std::nullopt;
    std::optional<Entry> found;
    quint64 order = 0;
    if (const auto it = m_cache.constFind(path); it != m_cache.cend()) {
        found = it->entry;
        order = it->order;
    }

    // The parent's scan measured this entry too; a scan of "/a/" and one of "/a"
    // both name it "/a/b".
    // The scan names its entries as the listing shows them (FileItem::name).
    const qsizetype slash = path.lastIndexOf('/');
    if (slash >= 0 && slash + 1 < path.size()) {
        const QString name = displayName(path.mid(slash + 1));
        const QByteArray parent = path.left(slash);
        for (const QByteArray &folder : {parent, parent + '/'}) {
            const auto it = m_childSizes.constFind(folder);
            if (it == m_childSizes.cend() || it->order < order)
                continue;
            const auto size = it->sizes.constFind(name);
            if (size == it->sizes.cend())
                continue;
            // A subfolder scanned on its own keeps its fuller entry while its size agrees.
            if (found && found->itemCount && found->size == *size)
                continue;
            found = Entry{*size, std::nullopt, std::nullopt, it->computed};
            order = it->order;
        }
    }

    if (!found || m_clock() - found->computed >= CacheLifetime)
        return std::nullopt;
    return found;
}

void FolderSizeCalculator::clearCache()
{
    m_cache.clear();
    releaseElsewhere(std::exchange(m_childSizes, {}));
}

} // namespace Vorel
