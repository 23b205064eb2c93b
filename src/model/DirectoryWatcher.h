#pragma once

#include "platform/FolderWatch.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

// Tells its owner, on the main thread, that the one folder it watches has
// changed, once the changes have been quiet for `quietPeriod`: a burst gives one
// report. Entries added, removed, renamed or rewritten and the folder itself
// removed or moved all count; changes inside sub-folders do not.
class DirectoryWatcher final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds quietPeriod{150};

    // `onChange` is called before `folderChanged` is emitted; either may be left unused.
    explicit DirectoryWatcher(std::function<void()> onChange = {}, QObject *parent = nullptr);
    ~DirectoryWatcher() override;

    // Stops any previous watch (dropping its pending report) and watches
    // `folder`, a file URL, instead. A folder that cannot be watched is left
    // unwatched without a message until the next call.
    void watch(const QUrl &folder);
    // Drops the pending report and ends the watch.
    void stop();

    bool isWatching() const { return m_source.has_value(); }
    QUrl folder() const { return m_folder; }

Q_SIGNALS:
    void folderChanged();

private:
    struct Source
    {
        std::shared_ptr<FolderWatch> folderWatch;
        FolderWatch::WatchId id;
    };

    void scheduleChange();
    void reportChange();

    std::optional<Source> m_source;
    QTimer m_pending;
    const std::function<void()> m_onChange;
    QUrl m_folder;
};

} // namespace Vorel
