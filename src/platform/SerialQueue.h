#pragma once

#include "platform/IoExecutor.h"

#include <functional>
#include <memory>

namespace Vorel {

// Runs jobs one after another, in the order given, on a thread of an executor lane.
// Dropping the queue never waits: jobs already queued still run (they must hold what
// they use by value or shared pointer), so an owner that goes away while a slow file
// decodes or a keyring call hangs does not stall the main thread.
class SerialQueue final
{
public:
    explicit SerialQueue(IoExecutor::Lane lane);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void submit(std::function<void()> job);
    IoExecutor::Lane lane() const;

    // `work(token)`'s result as a future, in the queue's order. As with the executor's
    // `future`, the future is the request's handle: cancelled before its turn, the work
    // never runs; cancelled while it runs, the work sees `isCancelled`.
    template <typename Work> auto future(Work work)
    {
        auto [result, job] = IoExecutor::promised(lane(), std::move(work));
        submit(std::move(job));
        return result;
    }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Vorel
