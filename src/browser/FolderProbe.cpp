/*
 * Checks a folder on a worker thread while a timer runs, and calls the fallback at most once. The
 * two callbacks share one flag: whichever sets it first decides, and the other returns without
 * effect.
 */
#include "browser/FolderProbe.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace Vorel {

void probeFolder(QObject *context,
                 const QUrl &folder,
                 std::function<void()> fallBack,
                 std::chrono::milliseconds patience)
{
    // Whichever comes first, the answer or the end of patience, decides.
    auto isDecided = std::make_shared<bool>(false);
    const IoExecutor::Request probe = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, context,
        [path = localPathBytes(folder)](const IoExecutor::Token &) {
            struct stat info;
            // stat follows symbolic links, so a link to a folder passes. An empty path counts as
            // no folder.
            return !path.isEmpty() && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        },
        [isDecided, fallBack](bool isFolder) {
            if (std::exchange(*isDecided, true))
                return;
            if (!isFolder)
                fallBack();
        });
    QTimer::singleShot(patience, context, [isDecided, probe, fallBack]() mutable {
        if (std::exchange(*isDecided, true))
            return;
        probe.cancel();
        fallBack();
    });
}

} // namespace Vorel
