#pragma once

#include <functional>
#include <memory>

namespace Vorel {

// A QObject with a socket notifier or a timer must be destroyed on the thread it
// belongs to: destroyed on another, it cannot take its descriptor out of that thread's
// event loop, which then polls a closed descriptor and calls into the freed notifier.
// What holds such objects (a callback for the main thread, a shared service) may still
// lose its last reference on a worker: a request cancelled there, or the queued call
// Qt frees on the thread that posted it. These hand the end back to the main thread.

// Runs `release` on the main thread: at once when called there, else from the main
// thread's event queue. With no application object (the process is ending) it runs at
// once, wherever it is called.
void releaseOnMainThread(std::function<void()> release);

// `value`, shared, and destroyed on the main thread whichever thread drops the last
// reference.
template <typename T> std::shared_ptr<T> mainThreadOwned(std::unique_ptr<T> value)
{
    return std::shared_ptr<T>(value.release(),
                              [](T *held) { releaseOnMainThread([held] { delete held; }); });
}

} // namespace Vorel
