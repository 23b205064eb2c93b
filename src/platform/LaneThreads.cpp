#include "platform/LaneThreads.h"

#include <QSemaphore>
#include <memory>

namespace Vorel {

void prestartLaneThreads(IoExecutor::Lane lane)
{
    // Each task holds its thread until all have one, so that no two run on the same
    // thread; at rest a lane starts them at once. A busy lane lets the wait end early:
    // its threads are there already.
    constexpr int waitMs = 200;
    IoExecutor &executor = IoExecutor::shared();
    // layers: own thread — reads how many threads the lane has, starts none itself
    const int count = executor.pool(lane).maxThreadCount();
    auto arrived = std::make_shared<QSemaphore>(0);
    auto go = std::make_shared<QSemaphore>(0);
    for (int i = 0; i < count; ++i) {
        executor.post(lane, [arrived, go] {
            arrived->release();
            (void)go->tryAcquire(1, waitMs);
        });
    }
    (void)arrived->tryAcquire(count, waitMs);
    go->release(count);
}

} // namespace Vorel
