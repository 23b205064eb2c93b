#include "platform/LaneThreads.h"

#include <QDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Vorel;

namespace {

constexpr int timeout = 10'000;

// The process's threads.
qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class LanePrestartTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void prestartedLaneStartsNoThreadForItsWork_data()
    {
        QTest::addColumn<IoExecutor::Lane>("lane");
        QTest::addColumn<bool>("prestarted");
        QTest::newRow("prestarted") << IoExecutor::Lane::Decoding << true;
        // The same work on a lane left alone starts its threads: what is counted is real.
        QTest::newRow("left alone") << IoExecutor::Lane::Tools << false;
    }
    // A lane whose threads a worker started takes as much work at once as it has
    // threads, and the main thread that hands it the work starts none.
    void prestartedLaneStartsNoThreadForItsWork()
    {
        QFETCH(IoExecutor::Lane, lane);
        QFETCH(bool, prestarted);
        IoExecutor &executor = IoExecutor::shared();
        if (prestarted) {
            std::atomic<bool> started = false;
            executor.post(IoExecutor::Lane::Metadata, [&started, lane] {
                prestartLaneThreads(lane);
                started = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(started, timeout);
        }
        takesWorkAtOnce(
            executor.pool(lane).maxThreadCount(),
            [&executor, lane](std::function<void()> task) { executor.post(lane, std::move(task)); },
            prestarted);
    }

    // Likewise the pool Qt's painting shares its work over, started by a worker.
    void prestartedDrawingPoolStartsNoThreadForItsWork()
    {
        std::atomic<bool> started = false;
        IoExecutor::shared().post(IoExecutor::Lane::Metadata, [&started] {
            prestartDrawingPoolThreads();
            started = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(started, timeout);
        QThreadPool &pool = *QThreadPool::globalInstance();
        takesWorkAtOnce(
            pool.maxThreadCount(),
            [&pool](std::function<void()> task) { pool.start(std::move(task)); }, true);
    }

private:
    // Hands `threads` tasks to `post` from the main thread, each held until all run at
    // once: with the threads prestarted, the process has no more threads than before.
    static void takesWorkAtOnce(int threads,
                                const std::function<void(std::function<void()>)> &post,
                                bool prestarted)
    {
        const qsizetype before = threadCount();
        std::atomic<bool> open = false;
        std::atomic<int> running = 0;
        for (int i = 0; i < threads; ++i) {
            post([&open, &running] {
                ++running;
                while (!open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
            });
        }
        const bool allRunning = QTest::qWaitFor([&] { return running == threads; }, timeout);
        const qsizetype after = threadCount();
        // Let go before checking: a task still held would keep its pool from ending.
        open = true;
        QTRY_COMPARE_WITH_TIMEOUT(running.load(), 0, timeout);
        QVERIFY(allRunning);
        if (prestarted)
            QCOMPARE(after, before);
        else
            QVERIFY(after >= before + threads);
    }
};

QTEST_GUILESS_MAIN(LanePrestartTest)
#include "LanePrestartTest.moc"
