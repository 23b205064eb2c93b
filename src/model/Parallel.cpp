#include "model/Parallel.h"

#include <QMutex>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <memory>

namespace Vorel {

namespace {

// Shared by the caller and its helpers; a helper that starts after the caller has
// returned finds every slice taken and touches nothing else.
struct Slices
{
    qsizetype count = 0;
    qsizetype per = 0;
    qsizetype sliceCount = 0;
    const std::function<void(qsizetype, qsizetype)> *work = nullptr;
    std::atomic<qsizetype> next{0};
    QMutex lock;
    QWaitCondition allDone;
    qsizetype done = 0;

    // Takes and runs slices until none is left.
    void runSome()
    {
        for (;;) {
            const qsizetype slice = next.fetch_add(1);
            if (slice >= sliceCount)
                return;
            const qsizetype begin = slice * per;
            (*work)(begin, std::min(count, begin + per));
            const QMutexLocker locker(&lock);
            if (++done == sliceCount)
                allDone.wakeAll();
        }
    }
};

} // namespace

void parallelFor(qsizetype count,
                 qsizetype minimumPerSlice,
                 const std::function<void(qsizetype, qsizetype)> &work,
                 IoExecutor::Lane lane)
{
    if (count <= 0)
        return;
    const qsizetype maxSlices =
        // layers: own thread — reads the lane's size to bound the slices
        std::min<qsizetype>(8, IoExecutor::shared().pool(lane).maxThreadCount() + 1);
    const qsizetype sliceCount =
        std::clamp<qsizetype>(count / std::max<qsizetype>(minimumPerSlice, 1), 1, maxSlices);
    if (sliceCount == 1) {
        work(0, count);
        return;
    }
    auto slices = std::make_shared<Slices>();
    slices->count = count;
    slices->per = (count + sliceCount - 1) / sliceCount;
    slices->sliceCount = (count + slices->per - 1) / slices->per;
    slices->work = &work;
    for (qsizetype i = 1; i < slices->sliceCount; ++i)
        IoExecutor::shared().post(lane, [slices] { slices->runSome(); });
    slices->runSome();
    const QMutexLocker locker(&slices->lock);
    while (slices->done < slices->sliceCount)
        slices->allDone.wait(&slices->lock);
}

} // namespace Vorel
