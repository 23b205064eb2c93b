/*
 * Answers whether the transfer queue still holds jobs, and empties it on request, reporting back
 * through a callback either at once or from the queue's change signal.
 */
#include "app/TransferQueueQuitHook.h"

#include "operations/TransferQueue.h"

#include <memory>

namespace Vorel {

TransferQueueQuitHook::TransferQueueQuitHook(TransferQueue &queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
}

bool TransferQueueQuitHook::hasUnfinishedTransfers() const { return !m_queue.isEmpty(); }

void TransferQueueQuitHook::cancelAllTransfers(std::function<void()> stopped)
{
    // Last first, so that no waiting job reaches the head while the ones before it go.
    const QList<TransferJobStatus> jobs = m_queue.jobs();
    for (auto job = jobs.crbegin(); job != jobs.crend(); ++job)
        m_queue.cancelTransferJob(job->id);
    if (m_queue.isEmpty()) {
        stopped();
        return;
    }
    // The handler must disconnect itself, but its handle exists only once connect returns; the
    // shared holder, captured by the handler, is filled in then, so `stopped` runs once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&m_queue, &TransferQueue::changed, this,
                          [this, connection, stopped = std::move(stopped)] {
                              if (!m_queue.isEmpty())
                                  return;
                              disconnect(*connection);
                              stopped();
                          });
}

} // namespace Vorel
