#pragma once

#include "platform/FolderWatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

// Tells its owner, on the main thread, that the one folder it watches has
// changed, once the changes have been quiet for `quietPeriod`: a burst gives one
// report. Under a steady stream of changes a report still comes at least every
// `maximumDelay` after the first change it covers. Entries added, removed,
// renamed or rewritten and the folder itself removed or moved all count;
// changes inside sub-folders do not.
class DirectoryWatcher final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds quietPeriod{150};
    static constexpr std::chrono::milliseconds maximumDelay{1000};

    // `onChange` is called before `folderChanged` is emitted; either may be left unused.
    explicit DirectoryWatcher(std::function<void()> onChange = {}, QObject *parent = nullptr);
    ~DirectoryWatcher() override;

    // Stops any previous watch (dropping its pending report) and watches
    // `folder`, a file URL, instead. The kernel is asked in the background, as
    // the call waits on a hung mount; `watchStarted` tells when the watch holds.
    // A folder that cannot be watched is left unwatched without a message
    // until the next call. `answered`, when given, is called on a worker
    // thread as soon as the kernel has answered, whatever it said.
    void watch(const QUrl &folder, std::function<void()> answered = {});
    // Drops the pending report and ends the watch.
    void stop();

    // Whether the watch holds (it has been set up and not ended).
    bool isWatching() const { return m_source.has_value(); }
    QUrl folder() const { return m_folder; }
    // When the kernel began to hold the current watch; a read of the folder
    // begun earlier may have missed a change.
    std::chrono::steady_clock::time_point heldSince() const { return m_heldSince; }

    // What the report being delivered covers: the names of the entries that
    // changed, or everything (`isComplete`) when the kernel could not say.
    // Valid inside `onChange` and `folderChanged`.
    const FolderWatch::Change &change() const { return m_reported; }

Q_SIGNALS:
    void folderChanged();
    void watchStarted(const QUrl &folder);
    // The folder cannot be watched (gone, not a folder, the system's limit).
    void watchFailed(const QUrl &folder);

private:
    struct Source
    {
        std::shared_ptr<FolderWatch> folderWatch;
        FolderWatch::WatchId id;
    };

    void scheduleChange(const FolderWatch::Change &change);
    void reportChange();

    std::optional<Source> m_source;
    QTimer m_pending;
    // Since the first change of the pending report, for the maximum delay.
    QElapsedTimer m_firstChange;
    FolderWatch::Change m_collected;
    QSet<QByteArray> m_collectedNames;
    FolderWatch::Change m_reported;
    const std::function<void()> m_onChange;
    QUrl m_folder;
    std::chrono::steady_clock::time_point m_heldSince;
    quint64 m_generation = 0;
};

} // namespace Vorel
