#include "platform/IoExecutor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace Vorel {

namespace {

struct LaneShape
{
    int threads;
    int expiryMs;
};

// Sizes that matter: a folder-size scan blocks its task while eight scanner
// workers read, and at most four scans run at once, so the workers' lane holds
// all of them; the name search likewise, with room for a search being cancelled
// while the next starts. Listings get four threads, but an abandoned listing
// stuck on a dead mount lends its lane another one.
LaneShape shapeOf(IoExecutor::Lane lane)
{
    switch (lane) {
    case IoExecutor::Lane::Listing:
        return {4, 30000};
    case IoExecutor::Lane::Metadata:
        return {4, 30000};
    case IoExecutor::Lane::Mutation:
        return {2, 30000};
    case IoExecutor::Lane::SizeScans:
        return {4, 30000};
    case IoExecutor::Lane::ScanWorkers:
        return {8 * 4, 30000};
    case IoExecutor::Lane::SearchTasks:
        return {4, 30000};
    case IoExecutor::Lane::SearchWorkers:
        return {8 * 2, 30000};
    case IoExecutor::Lane::Compute:
        return {std::clamp(QThread::idealThreadCount() - 1, 1, 7), 10000};
    case IoExecutor::Lane::Tools:
        return {4, 30000};
    case IoExecutor::Lane::Remote:
        return {16, 30000};
    case IoExecutor::Lane::Decoding:
    case IoExecutor::Lane::Thumbnails:
        return {std::clamp(QThread::idealThreadCount() / 2, 2, 4), 30000};
    case IoExecutor::Lane::CompareWorkers:
        return {8 * 4, 30000};
    case IoExecutor::Lane::Transfers:
        return {1, 30000};
    }
    return {2, 30000};
}

// Ends the lanes' idle threads while the application object goes, and keeps any
// left from ending later. An idle thread otherwise ends when its expiry comes, and
// one that comes while the process runs its exit handlers races them: the sanitizer
// runtime's leak check at exit deadlocks with a thread tearing itself down.
//
// Work still running gets a moment to finish first, as it may be inside a library whose
// globals the exit handlers are about to destroy (the MIME database, for one). A worker
// stuck on a dead mount holds the end of the process up no longer than that.
void endIdleThreadsAtExit()
{
    constexpr int runningWorkGraceMs = 2000;
    const QDeadlineTimer deadline(runningWorkGraceMs);
    IoExecutor &executor = IoExecutor::shared();
    for (int i = 0; i < IoExecutor::laneCount; ++i) {
        // layers: own thread — the executor itself
        QThreadPool &lanePool = executor.pool(IoExecutor::Lane(i));
        lanePool.setExpiryTimeout(-1);
        lanePool.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())));
    }
}

// The nice value background lanes run at, above the window's.
constexpr int backgroundNice = 10;

// Lowers the calling worker thread's priority once, for a lane whose threads only ever
// do background work. The nice value is the thread's own on Linux, and it cannot be
// raised back without privileges, so a lane's threads never serve another lane.
void lowerPriorityOnce(IoExecutor::Lane lane)
{
    if (lane != IoExecutor::Lane::Thumbnails)
        return;
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    if (current == -1 && errno != 0)
        return;
    if (current < backgroundNice)
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), backgroundNice);
}

} // namespace

IoExecutor::IoExecutor()
{
    for (int i = 0; i < laneCount; ++i) {
        const LaneShape shape = shapeOf(Lane(i));
        // layers: own thread — the executor itself
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(shape.threads);
        pool->setExpiryTimeout(shape.expiryMs);
        m_pools[std::size_t(i)] = pool;
    }
}

IoExecutor &IoExecutor::shared()
{
    // Never destroyed: joining a worker stuck on a dead mount at exit would hang.
    static IoExecutor *executor = [] {
        auto *made = new IoExecutor;
        qAddPostRoutine(endIdleThreadsAtExit);
        return made;
    }();
    return *executor;
}

void IoExecutor::Request::cancel() const
{
    if (!m_token)
        return;
    m_token->cancelled.store(true);
    IoExecutor::shared().abandon(*m_token);
}

bool IoExecutor::Request::isActive() const
{
    return m_token && !m_token->isCancelled() && !m_token->settled.load();
}

void IoExecutor::setInterposer(Interposer interposer)
{
    QMutexLocker lock(&m_interposerLock);
    m_interposer = std::move(interposer);
}

int IoExecutor::abandonedCount(Lane lane) const { return m_abandoned[std::size_t(lane)].load(); }

void IoExecutor::start(const std::shared_ptr<Token> &token, std::function<void()> job)
{
    // layers: own thread — the executor itself
    QThreadPool &lanePool = pool(token->lane);
    lanePool.start([this, token, job = std::move(job)] {
        int expected = Token::queued;
        // Cancelled while queued: dropped without running.
        if (token->isCancelled() || !token->state.compare_exchange_strong(expected, Token::running))
            return;
        lowerPriorityOnce(token->lane);
        Interposer interposer;
        {
            QMutexLocker lock(&m_interposerLock);
            interposer = m_interposer;
        }
        if (interposer)
            interposer(token->lane, *token);
        job();
    });
}

void IoExecutor::finish(Token &token)
{
    if (token.state.exchange(Token::finished) == Token::abandoned) {
        QMutexLocker lock(&m_loanLock);
        // layers: own thread — the executor itself
        QThreadPool &lanePool = pool(token.lane);
        lanePool.setMaxThreadCount(lanePool.maxThreadCount() - 1);
        --m_abandoned[std::size_t(token.lane)];
    }
}

void IoExecutor::abandon(Token &token)
{
    // Held across the change of state, so a finish that sees the loan only
    // ends it once it is granted.
    QMutexLocker lock(&m_loanLock);
    int expected = Token::running;
    if (!token.state.compare_exchange_strong(expected, Token::abandoned))
        return;
    // layers: own thread — the executor itself
    QThreadPool &lanePool = pool(token.lane);
    lanePool.setMaxThreadCount(lanePool.maxThreadCount() + 1);
    ++m_abandoned[std::size_t(token.lane)];
}

void IoExecutor::deliver(const std::shared_ptr<Token> &token,
                         const QPointer<QObject> &receiver,
                         std::function<void()> call)
{
    if (token->isCancelled())
        return;
    // Run on the main thread, where the receiver lives and where alone its pointer may
    // be read; checked there for a receiver that went and a cancellation that came while
    // the result queued.
    toMainThread([token, receiver, call = std::move(call)] {
        token->settled.store(true);
        if (receiver && !token->isCancelled())
            call();
    });
}

} // namespace Vorel
