#pragma once

#include "platform/IoExecutor.h"

#include <QMutex>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Vorel {

// Runs `work(begin, end)` over [0, count) in up to eight slices and returns when all
// are done. Helpers on `lane` take slices as they start, and the caller takes every
// slice nobody has begun, so it never waits for work still queued behind its own kind:
// the call cannot starve, even from a job of the same lane. Small counts run on the
// caller alone. The Compute lane is for CPU slices that never block; slices that open
// or stat files name a lane that may block, such as Metadata.
void parallelFor(qsizetype count,
                 qsizetype minimumPerSlice,
                 const std::function<void(qsizetype begin, qsizetype end)> &work,
                 IoExecutor::Lane lane = IoExecutor::Lane::Compute);

// A stable sort of sorted runs made in parallel, then merged pairwise, each
// level's merges in parallel too; merging keeps the earlier run first among
// equals, so the whole stays stable.
template <typename T, typename Less> void parallelStableSort(std::vector<T> &values, Less less)
{
    const qsizetype n = qsizetype(values.size());
    QMutex mutex;
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    parallelFor(n, 8192, [&](qsizetype begin, qsizetype end) {
        std::stable_sort(values.begin() + begin, values.begin() + end, less);
        const QMutexLocker lock(&mutex);
        runs.emplace_back(begin, end);
    });
    std::sort(runs.begin(), runs.end());
    while (runs.size() > 1) {
        const qsizetype pairs = qsizetype(runs.size() / 2);
        parallelFor(pairs, 1, [&](qsizetype begin, qsizetype end) {
            for (qsizetype p = begin; p < end; ++p) {
                const auto &left = runs[size_t(2 * p)];
                const auto &right = runs[size_t(2 * p + 1)];
                std::inplace_merge(values.begin() + left.first, values.begin() + left.second,
                                   values.begin() + right.second, less);
            }
        });
        std::vector<std::pair<qsizetype, qsizetype>> merged;
        for (size_t r = 0; r + 1 < runs.size(); r += 2)
            merged.emplace_back(runs[r].first, runs[r + 1].second);
        if (runs.size() % 2)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
}

} // namespace Vorel
