#pragma once

#include "platform/IoExecutor.h"

#include <QtGlobal>
#include <functional>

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

} // namespace Vorel
