#pragma once

#include "platform/IoExecutor.h"

namespace Vorel {

// Starts every thread `lane` may have, from the calling thread, so that work the main
// thread hands the lane later finds them there. A thread pool starts a thread in the
// caller of start(): on the main thread that start can wait tens of milliseconds for the
// address-space lock while workers map and unmap memory. Waits for the threads a moment
// (at most a fifth of a second): for a worker, never the main thread. Idle threads end
// after their lane's expiry, so this holds for a while, not for good.
void prestartLaneThreads(IoExecutor::Lane lane);

// The same for the pool over which Qt shares out a large image's smooth scaling and the
// filling of large areas in a paint: the application's global pool. Started from a
// paint, its threads cost the main thread a thread start each in the first screen of
// a large folder, beside the view's first touch of its layout memory.
void prestartDrawingPoolThreads();

} // namespace Vorel
