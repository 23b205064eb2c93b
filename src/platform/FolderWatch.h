#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vorel {

// Tells subscribers that a folder's entry list, an entry's size, times or
// attributes, or the folder itself changed. One folder level only, never
// recursive. Events are raw: callers debounce. Main thread only.
class FolderWatch
{
public:
    using WatchId = std::uint64_t;

    virtual ~FolderWatch() = default;

    // Calls `onEvent` on the main thread after each batch of events for the
    // folder at `path` (a symbolic link to a folder is followed). Removing,
    // moving or unmounting the folder, and any loss of events, also call it;
    // after the folder is gone the subscription stays valid but stays quiet.
    virtual Result<WatchId> addWatch(const QByteArray &path,
                                     std::function<void()> onEvent) = 0; // exact bytes

    // Ends the subscription; `onEvent` is not called again, even for events
    // already read. Unknown ids are ignored.
    virtual void removeWatch(WatchId id) = 0;

    // The process-wide instance, made on first use and kept while anyone holds
    // it. Needs a running QCoreApplication; main thread only.
    static std::shared_ptr<FolderWatch> shared();
};

} // namespace Vorel
