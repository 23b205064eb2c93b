#include "platform/LaneThreads.h"

#include <QDir>
#include <QTest>
#include <atomic>
#include <chrono>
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
        const qsizetype before = threadCount();
        const int threads = executor.pool(lane).maxThreadCount();
        std::atomic<bool> open = false;
        std::atomic<int> running = 0;
        for (int i = 0; i < threads; ++i) {
            executor.post(lane, [&open, &running] {
                ++running;
                while (!open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(running.load(), threads, timeout);
        if (prestarted)
            QCOMPARE(threadCount(), before);
        else
            QVERIFY(threadCount() >= before + threads);
        open = true;
        QTRY_COMPARE_WITH_TIMEOUT(running.load(), 0, timeout);
    }
};

QTEST_GUILESS_MAIN(LanePrestartTest)
#include "LanePrestartTest.moc"
