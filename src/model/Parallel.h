#pragma once

#include <QtGlobal>
#include <functional>

namespace Vorel {

// Runs `work(begin, end)` over [0, count) in up to eight slices on a pool of its
// own, the caller taking the first slice, and returns when all are done. For
// short CPU and stat work that never waits on anything else, so the pool can
// never be starved by its own callers. Small counts run on the caller alone.
void parallelFor(qsizetype count,
                 qsizetype minimumPerSlice,
                 const std::function<void(qsizetype begin, qsizetype end)> &work);

} // namespace Vorel
