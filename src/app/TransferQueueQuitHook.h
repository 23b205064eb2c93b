#pragma once

#include "app/QuitSequence.h"

#include <QObject>
#include <functional>

namespace Vorel {

class TransferQueue;

// Quitting's questions answered by the shared transfer queue.
class TransferQueueQuitHook final : public QObject, public TransferQuitHook
{
    Q_OBJECT
public:
    // The queue outlives this object.
    explicit TransferQueueQuitHook(TransferQueue &queue, QObject *parent = nullptr);

    bool hasUnfinishedTransfers() const override;
    // Waiting jobs go at once; the running one is flagged and `stopped` runs when the
    // engine has ended it, its staging rolled back, and the queue is empty.
    void cancelAllTransfers(std::function<void()> stopped) override;

private:
    TransferQueue &m_queue;
};

} // namespace Vorel
