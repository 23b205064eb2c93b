#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace Vorel {

// Tells subscribers that a folder's entry list, an entry's size, times or
// attributes, or the folder itself changed. One folder level only, never
// recursive. Events are raw: callers debounce. Main thread only.
class FolderWatch
{
public:
    using WatchId = std::uint64_t;

    // What one batch of events says about a folder: the names of the entries
    // that came, went or changed, or, when `isComplete` is set, that anything
    // may have changed (events were lost, the folder itself changed or went).
    struct Change
    {
        QList<QByteArray> names;
        bool isComplete = false;
    };
    using Handler = std::function<void(const Change &)>;

    // A watch set up in the background, and since when the kernel holds it:
    // a listing read before that moment may miss a change.
    struct Subscription
    {
        WatchId id = 0;
        std::chrono::steady_clock::time_point heldSince;
    };

    virtual ~FolderWatch() = default;

    // Calls `onEvent` on the main thread after each batch of events for the
    // folder at `path` (a symbolic link to a folder is followed). Removing,
    // moving or unmounting the folder, and any loss of events, also call it;
    // after the folder is gone the subscription stays valid but stays quiet.
    virtual Result<WatchId> addWatch(const QByteArray &path,
                                     std::function<void()> onEvent) = 0; // exact bytes

    // As addWatch, but the kernel is asked on the I/O executor's metadata lane,
    // since that call waits on a hung network mount; `done` gets the
    // subscription on the main thread unless `context` has gone, and then
    // `onEvent` gets the events, with their names. Events that came between the
    // kernel's answer and `done` reach `onEvent` as one complete change.
    // `answered`, when given, is called on the worker right after the kernel
    // answered, so that a read of the folder can wait for the watch to hold.
    virtual void addWatchInBackground(const QByteArray &path,
                                      Handler onEvent,
                                      QObject *context,
                                      std::function<void(Result<Subscription>)> done,
                                      std::function<void()> answered = {}) = 0;

    // Ends the subscription; `onEvent` is not called again, even for events
    // already read. Unknown ids are ignored.
    virtual void removeWatch(WatchId id) = 0;

    // The process-wide instance, made on first use and kept while anyone holds
    // it. Needs a running QCoreApplication; main thread only.
    static std::shared_ptr<FolderWatch> shared();
};

} // namespace Vorel
