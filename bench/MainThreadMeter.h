#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>

namespace Vorel::Bench {

// Runs the event loop for `ms`, so queued work (a menu's validation, a search's
// reports) runs meanwhile.
inline void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// How late a 5 ms timer fires tells how long the main thread was kept from
// its event loop: the longest such gap is the longest block.
class MainThreadMeter
{
public:
    MainThreadMeter()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 cpuNow = threadCpuMicroseconds();
            m_longest = std::max(m_longest, now - m_last);
            if (now - m_last > m_blockMs)
                m_blocks.append({m_clock.msecsSinceReference() + m_last, now - m_last,
                                 (cpuNow - m_lastCpu) / 1000});
            m_last = now;
            m_lastCpu = cpuNow;
        });
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMicroseconds();
        m_faultsAtReset = mainThreadPageFaults();
        m_timer.start();
    }
    qint64 longestGap() const { return m_longest; }
    void reset()
    {
        m_longest = 0;
        m_blocks.clear();
        m_last = m_clock.elapsed();
        m_lastCpu = threadCpuMicroseconds();
        m_faultsAtReset = mainThreadPageFaults();
    }
    // Pages the main thread touched for the first time since the last reset. On a
    // virtual machine each such fault can cost tens of microseconds, so a block that
    // writes fresh memory (a view's per-row array) is mostly faults there: this tells
    // that apart from the work itself.
    qint64 pageFaults() const { return mainThreadPageFaults() - m_faultsAtReset; }

    // A gap longer than the threshold: when it began on the monotonic clock (as
    // `perf record -k CLOCK_MONOTONIC` stamps its samples), how long it was, and how
    // much of it the main thread ran: on a busy machine a gap is also time spent waiting
    // for a processor, which the thread's own time leaves out.
    struct Block
    {
        qint64 startMs = 0;
        qint64 lengthMs = 0;
        qint64 cpuMs = 0;
    };
    void setBlockThreshold(qint64 ms) { m_blockMs = ms; }
    const QList<Block> &blocks() const { return m_blocks; }

private:
    static qint64 threadCpuMicroseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
    // The meter is made on the main thread and asked there.
    static qint64 mainThreadPageFaults()
    {
        rusage usage{};
        return getrusage(RUSAGE_THREAD, &usage) == 0 ? qint64(usage.ru_minflt) : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_faultsAtReset = 0;
    qint64 m_blockMs = 30;
    QList<Block> m_blocks;
};

} // namespace Vorel::Bench
