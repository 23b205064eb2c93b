/*
 * Keeps at most one runner in the pool for each queue. submit appends a job and starts a runner if
 * none is active; the runner takes jobs from the front until none are left. The runner shares
 * ownership of the state, which therefore outlives the queue.
 */
#include "viewerui/SerialWorkQueue.h"

#include <QMutex>
#include <QThreadPool>
#include <deque>

namespace Vorel {

struct SerialWorkQueue::State
{
    QThreadPool *pool = nullptr;
    QMutex lock;
    std::deque<std::function<void()>> jobs;
    bool isRunning = false;
};

SerialWorkQueue::SerialWorkQueue(QThreadPool *pool)
    : m_state(std::make_shared<State>())
{
    m_state->pool = pool ? pool : QThreadPool::globalInstance();
}

SerialWorkQueue::~SerialWorkQueue() = default;

void SerialWorkQueue::submit(std::function<void()> job)
{
    std::shared_ptr<State> state = m_state;
    {
        QMutexLocker locker(&state->lock);
        state->jobs.push_back(std::move(job));
        if (state->isRunning)
            return;
        state->isRunning = true;
    }
    state->pool->start([state] {
        for (;;) {
            std::function<void()> next;
            {
                QMutexLocker locker(&state->lock);
                if (state->jobs.empty()) {
                    // Cleared under the lock that found the list empty, so a job submitted
                    // meanwhile starts a new runner instead of being stranded.
                    state->isRunning = false;
                    return;
                }
                next = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            // Runs unlocked, so a job may itself call submit.
            next();
        }
    });
}

} // namespace Vorel
