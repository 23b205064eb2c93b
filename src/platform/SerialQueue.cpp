/*
 * Keeps jobs in a list that one posted task drains, so an executor thread runs them one at a time.
 * Submitting posts such a task only when none is active, and the task holds the shared state,
 * which therefore outlives the queue object.
 */
#include "platform/SerialQueue.h"

#include <QMutex>
#include <deque>

namespace Vorel {

struct SerialQueue::State
{
    IoExecutor::Lane lane = IoExecutor::Lane::Decoding;
    QMutex lock;
    std::deque<std::function<void()>> jobs;
    bool isRunning = false;
};

SerialQueue::SerialQueue(IoExecutor::Lane lane)
    : m_state(std::make_shared<State>())
{
    m_state->lane = lane;
}

SerialQueue::~SerialQueue() = default;

IoExecutor::Lane SerialQueue::lane() const { return m_state->lane; }

void SerialQueue::submit(std::function<void()> job)
{
    std::shared_ptr<State> state = m_state;
    {
        QMutexLocker locker(&state->lock);
        state->jobs.push_back(std::move(job));
        if (state->isRunning)
            return;
        state->isRunning = true;
    }
    IoExecutor::shared().post(state->lane, [state] {
        for (;;) {
            std::function<void()> next;
            {
                QMutexLocker locker(&state->lock);
                if (state->jobs.empty()) {
                    // Cleared under the lock that found the list empty, so a job added next sees
                    // it and posts a new task.
                    state->isRunning = false;
                    return;
                }
                next = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            // Run without the lock, so a job may itself submit to this queue.
            next();
        }
    });
}

} // namespace Vorel
