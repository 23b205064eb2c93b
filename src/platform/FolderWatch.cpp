#include "platform/FolderWatch.h"

#include "platform/InotifyFolderWatch.h"
#include "platform/MainThreadRelease.h"

#include <QCoreApplication>
#include <QThread>

namespace Vorel {

std::shared_ptr<FolderWatch> FolderWatch::shared()
{
    // The socket notifier needs the main thread's event dispatcher.
    Q_ASSERT(QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread());
    // Weak, so the descriptor closes when the last watcher goes and no QObject
    // outlives the application in a static.
    static std::weak_ptr<FolderWatch> s_instance;
    auto instance = s_instance.lock();
    if (!instance) {
        // The last watcher may let go on a worker (a callback dropped with its
        // request); the notifier must still go on the main thread, or the main
        // thread's event loop is left polling a closed descriptor for a freed notifier.
        instance = mainThreadOwned<FolderWatch>(std::make_unique<InotifyFolderWatch>());
        s_instance = instance;
    }
    return instance;
}

} // namespace Vorel
