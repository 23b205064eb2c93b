#pragma once

#include "platform/ApplicationIndex.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>

namespace Vorel {

// Keeps an ApplicationIndex read on the I/O executor, so that menus and launches
// answer from memory, and reads it again when a desktop entry or a mimeapps.list
// in the XDG folders changes. Main thread only.
class ApplicationIndexService final : public QObject
{
    Q_OBJECT
public:
    // The process-wide instance, made on first use (which starts the first read)
    // and kept while anyone holds it.
    static std::shared_ptr<ApplicationIndexService> shared();
    ~ApplicationIndexService() override;
    // The index of the instance held by someone, when it has one; starts nothing.
    static std::shared_ptr<const ApplicationIndex> currentIndex();

    // The latest index; null until the first read has finished.
    std::shared_ptr<const ApplicationIndex> index() const { return m_index; }

    // Reads the index again in the background; the current one answers meanwhile.
    void refresh();

Q_SIGNALS:
    void indexChanged();

private:
    ApplicationIndexService();

    // A folder watched for the index's sake and which of its changes count.
    struct WatchTarget
    {
        QByteArray path;
        // Empty: every change. Else only changes to entries of this name, or, with
        // `isSuffix`, to names ending so.
        QByteArray name;
        bool isSuffix = false;
    };
    // Where the entries live now; the folders are looked at, so off the main thread.
    static QList<WatchTarget> watchTargets();

    // A refresh watches the folders first and then reads them, so that no change
    // made between the two goes unnoticed.
    void startRefresh();
    void watch(const QList<WatchTarget> &targets);
    void startRead();
    void readFinished(std::shared_ptr<const ApplicationIndex> index);
    void changed(const WatchTarget &target, const FolderWatch::Change &change);

    std::shared_ptr<const ApplicationIndex> m_index;
    std::shared_ptr<FolderWatch> m_watch;
    QList<FolderWatch::WatchId> m_watchIds;
    IoExecutor::Request m_request;
    bool m_isRefreshing = false;
    bool m_isStale = false; // a change came while a refresh was under way
    int m_generation = 0;   // of the watch set being made
    int m_pendingWatches = 0;
    // Installing a package writes many entries at once: one read after the burst.
    QTimer m_settle;
};

} // namespace Vorel
