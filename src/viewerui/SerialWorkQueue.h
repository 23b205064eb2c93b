#pragma once

#include <functional>
#include <memory>

class QThreadPool;

namespace Vorel {

// Runs jobs one after another, in the order given, on a thread borrowed from a pool.
// Dropping the queue never waits: jobs already queued still run (they must hold what
// they use by value or shared pointer), so a view that goes away while a frame of a
// slow file decodes does not stall the main thread.
class SerialWorkQueue final
{
public:
    explicit SerialWorkQueue(QThreadPool *pool = nullptr);
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue &) = delete;
    SerialWorkQueue &operator=(const SerialWorkQueue &) = delete;

    void submit(std::function<void()> job);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Vorel
