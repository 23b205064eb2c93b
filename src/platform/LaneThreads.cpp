#include "platform/LaneThreads.h"

#include <QSemaphore>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace Vorel {

namespace {

// Hands `count` tasks to `post`, each holding its thread until all have one, so that
// no two run on the same thread; at rest a pool starts them at once. A busy pool lets
// the wait end early: its threads are there already.
void holdUntilAllStarted(int count, const std::function<void(std::function<void()>)> &post)
{
    constexpr int waitMs = 200;
    auto arrived = std::make_shared<QSemaphore>(0);
    auto go = std::make_shared<QSemaphore>(0);
    for (int i = 0; i < count; ++i) {
        post([arrived, go] {
            arrived->release();
            (void)go->tryAcquire(1, waitMs);
        });
    }
    (void)arrived->tryAcquire(count, waitMs);
    go->release(count);
}

} // namespace

void prestartLaneThreads(IoExecutor::Lane lane)
{
    IoExecutor &executor = IoExecutor::shared();
    // layers: own thread — reads how many threads the lane has, starts none itself
    const int count = executor.pool(lane).maxThreadCount();
    holdUntilAllStarted(count, [&executor, lane](std::function<void()> task) {
        executor.post(lane, std::move(task));
    });
}

void prestartDrawingPoolThreads()
{
    // layers: own thread — Qt's painting shares its work over this pool: starts its threads
    QThreadPool &pool = *QThreadPool::globalInstance();
    holdUntilAllStarted(pool.maxThreadCount(),
                        [&pool](std::function<void()> task) { pool.start(std::move(task)); });
}

} // namespace Vorel
