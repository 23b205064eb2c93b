#pragma once

#include "model/FolderScanner.h"
#include "model/FolderSizeRequest.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

// The one shared folder-size service, used on the main thread: one scan per
// folder path however many callers ask, stored sizes handed out for ten minutes.
class FolderSizeCalculator final : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How long a stored size is handed out.
    static constexpr std::chrono::seconds CacheLifetime{600};

    struct Entry
    {
        qint64 size = 0;                   // on-disk bytes
        std::optional<qint64> logicalSize; // only for a folder that was scanned itself
        std::optional<qint64> itemCount;   // likewise
        std::chrono::steady_clock::time_point computed;
    };

    // `clock` stands in for the steady clock, so that cache ages can be tested.
    explicit FolderSizeCalculator(QObject *parent = nullptr);
    explicit FolderSizeCalculator(Clock clock, QObject *parent = nullptr);
    // Cancels every scan; their results are dropped.
    ~FolderSizeCalculator() override;

    // Starts a scan of `folder`, or joins the one under way for the same path, and
    // returns this caller's request; its signals carry progress and the result.
    // The cache is not consulted: callers that accept a stored size ask
    // cachedEntry() first. Keys are the URL's path as given: links are not resolved.
    std::unique_ptr<FolderSizeRequest> calculateSize(const QUrl &folder);

    // The stored entry for the URL's path while it is younger than CacheLifetime.
    std::optional<Entry> cachedEntry(const QUrl &url) const;

    // Forgets every stored size; a transfer has changed what they measured.
    // Scans under way still store their results when they end.
    void clearCache();

    // Scans running (joinable or winding down after their last caller left).
    int runningScanCount() const { return int(m_jobs.size()); }

private:
    struct Job;

    std::shared_ptr<Job> startJob(const QByteArray &path);
    void leave(const std::shared_ptr<Job> &job, FolderSizeRequest *request);
    // Stops the job's scan and its progress reports; it is never joined again.
    static void abandon(Job &job);
    void deliverProgress(const std::shared_ptr<Job> &job, const FolderScanner::Result &snapshot);
    void storeResult(const std::shared_ptr<Job> &job, Result<FolderScanner::Result> result);
    // Frees a large value on a worker, so the main thread never spends its time on it.
    template <typename T> static void releaseElsewhere(T &&value);

    // A folder's own entry, or the mark that its size was forgotten; `order`
    // says which of it and its parent's child sizes was stored last.
    struct Stored
    {
        std::optional<Entry> entry;
        quint64 order = 0;
    };
    // The on-disk bytes of each entry directly inside a scanned folder, kept as the
    // scan made them: a folder of a million files is stored without a million
    // insertions, and its entries are looked up when asked for.
    struct ChildSizes
    {
        EntrySizes sizes;
        std::chrono::steady_clock::time_point computed;
        quint64 order = 0;
    };

    Clock m_clock;
    // By the folder's path as bytes.
    QHash<QByteArray, Stored> m_cache;
    QHash<QByteArray, ChildSizes> m_childSizes; // by the scanned folder's path
    quint64 m_nextOrder = 1;
    QHash<QByteArray, std::shared_ptr<Job>> m_jobs;
};

} // namespace Vorel
