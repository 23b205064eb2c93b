/*
 * The stored leave callback doubles as the waiting state: cancelling, destruction or a result
 * empties it, whichever comes first, and later deliveries do nothing.
 */
#include "model/FolderSizeRequest.h"

#include <utility>

namespace Vorel {

FolderSizeRequest::FolderSizeRequest(const QString &path,
                                     std::function<void(FolderSizeRequest *)> leave)
    : m_path(path)
    , m_leave(std::move(leave))
{
}

FolderSizeRequest::~FolderSizeRequest() { cancel(); }

void FolderSizeRequest::cancel()
{
    // Emptied before the call, so a nested cancel() cannot leave twice.
    if (auto leave = std::exchange(m_leave, nullptr))
        leave(this);
}

void FolderSizeRequest::deliverProgress(const FolderScanner::Result &snapshot)
{
    if (m_leave)
        Q_EMIT progressed(snapshot);
}

void FolderSizeRequest::deliverResult(const Result<FolderScanner::Result> &result)
{
    // Dropped uncalled, since the scan has ended; a receiver that cancels during the signal then
    // leaves nothing.
    if (!std::exchange(m_leave, nullptr))
        return;
    if (result)
        Q_EMIT finished(*result);
    else
        Q_EMIT failed(result.error());
}

} // namespace Vorel
