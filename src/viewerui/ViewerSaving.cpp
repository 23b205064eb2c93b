/*
 * Runs a file write on a worker and waits for its result in a local event loop.
 */
#include "viewerui/ViewerSaving.h"

#include "platform/IoExecutor.h"
#include "viewer/TextFile.h"

#include <QEventLoop>
#include <optional>

namespace Vorel {

Result<void> saveFileFromView(const QUrl &url, const QByteArray &data)
{
    std::optional<Result<void>> written;
    QEventLoop wait;
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, &wait,
        [url, data](const IoExecutor::Token &) { return saveTextFile(url, data); },
        [&written, &wait](Result<void> result) {
            written = std::move(result);
            wait.quit();
        });
    // If the answer came before this point, its quit() has already passed and the loop would never
    // end.
    if (!written)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    return std::move(*written);
}

} // namespace Vorel
