#include "model/Parallel.h"

#include "platform/IoExecutor.h"

#include <QFuture>
#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>

namespace Vorel {

namespace {

QThreadPool &slicePool() { return IoExecutor::shared().pool(IoExecutor::Lane::Compute); }

} // namespace

void parallelFor(qsizetype count,
                 qsizetype minimumPerSlice,
                 const std::function<void(qsizetype, qsizetype)> &work)
{
    if (count <= 0)
        return;
    const qsizetype maxSlices = slicePool().maxThreadCount() + 1;
    const qsizetype slices =
        std::clamp<qsizetype>(count / std::max<qsizetype>(minimumPerSlice, 1), 1, maxSlices);
    if (slices == 1) {
        work(0, count);
        return;
    }
    const qsizetype per = (count + slices - 1) / slices;
    QList<QFuture<void>> futures;
    for (qsizetype begin = per; begin < count; begin += per) {
        const qsizetype end = std::min(count, begin + per);
        futures.append(QtConcurrent::run(&slicePool(), [&work, begin, end] { work(begin, end); }));
    }
    work(0, std::min(count, per));
    for (auto &future : futures)
        future.waitForFinished();
}

} // namespace Vorel
