#include "platform/IoExecutor.h"

#include "platform/SerialQueue.h"
#include "platform/WhenFinished.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Vorel;

namespace {

constexpr int timeout = 10'000;

// Work that stands for a call stuck in the kernel: it ignores cancellation
// and returns only when let go.
struct Gate
{
    std::atomic<bool> isOpen{false};
    std::atomic<int> waiting{0};

    void pass()
    {
        ++waiting;
        while (!isOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --waiting;
    }
};

// Tells on which thread the last copy of whatever holds it went.
struct EndWitness
{
    explicit EndWitness(std::atomic<QThread *> &endedOn)
        : m_endedOn(endedOn)
    {
    }
    ~EndWitness() { m_endedOn.store(QThread::currentThread()); }
    std::atomic<QThread *> &m_endedOn;
};

} // namespace

class IoExecutorTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultArrivesOnMainThread();
    void cancelledOrOrphanedResultIsDropped_data();
    void cancelledOrOrphanedResultIsDropped();
    void callbackEndsOnTheMainThread_data();
    void callbackEndsOnTheMainThread();
    void workerHandsBackToTheMainThread_data();
    void workerHandsBackToTheMainThread();
    void futureIsItsRequestsHandle_data();
    void futureIsItsRequestsHandle();
    void ownerGoneCancelsOnlyItsOwnFuture_data();
    void ownerGoneCancelsOnlyItsOwnFuture();
    void stuckRequestsDoNotStarveTheLane();
    void thumbnailsRunBelowTheWindow_data();
    void thumbnailsRunBelowTheWindow();
};

void IoExecutorTest::resultArrivesOnMainThread()
{
    QObject context;
    QThread *worker = nullptr;
    QThread *receiver = nullptr;
    int result = 0;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, &context,
        [&worker](const IoExecutor::Token &) {
            worker = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            receiver = QThread::currentThread();
            result = value;
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, timeout);
    QVERIFY(worker != QCoreApplication::instance()->thread());
    QCOMPARE(receiver, QCoreApplication::instance()->thread());
}

void IoExecutorTest::workerHandsBackToTheMainThread_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::newRow("receiver there") << QStringLiteral("there");
    QTest::newRow("receiver gone meanwhile") << QStringLiteral("gone");
    QTest::newRow("no receiver: the call guards itself") << QStringLiteral("none");
}

// A frame or a batch of hits a worker hands back reaches its receiver on the main thread,
// or nothing when the receiver has gone; what the call holds ends there either way. A
// call with no receiver (an answer a worker waits for) always runs there.
void IoExecutorTest::workerHandsBackToTheMainThread()
{
    QFETCH(QString, receiver);
    auto object = std::make_unique<QObject>();
    QPointer<QObject> guarded(object.get());
    auto gate = std::make_shared<Gate>();
    std::atomic<QThread *> ranOn{nullptr};
    std::atomic<QThread *> endedOn{nullptr};
    std::atomic<bool> posted{false};
    IoExecutor::shared().post(IoExecutor::Lane::Metadata, [&, gate, guarded, receiver] {
        gate->pass();
        auto witness = std::make_shared<EndWitness>(endedOn);
        if (receiver == u"none") {
            IoExecutor::toMainThread([&ranOn, witness] { ranOn = QThread::currentThread(); });
        } else {
            IoExecutor::toMainThread(
                guarded, [&ranOn, witness](QObject &) { ranOn = QThread::currentThread(); });
        }
        posted = true;
    });
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), 1, timeout);
    if (receiver == u"gone")
        object.reset();
    gate->isOpen = true;
    QTRY_VERIFY_WITH_TIMEOUT(posted.load() && endedOn.load() != nullptr, timeout);
    QCOMPARE(endedOn.load(), QCoreApplication::instance()->thread());
    QCOMPARE(ranOn.load(), receiver == u"gone" ? nullptr : QCoreApplication::instance()->thread());
}

void IoExecutorTest::futureIsItsRequestsHandle_data()
{
    QTest::addColumn<bool>("isSerial");
    QTest::addColumn<QString>("ending");
    for (const bool isSerial : {false, true}) {
        const char *where = isSerial ? "serial queue" : "lane";
        QTest::addRow("%s, delivered", where) << isSerial << QStringLiteral("deliver");
        QTest::addRow("%s, cancelled while queued", where) << isSerial << QStringLiteral("queued");
        QTest::addRow("%s, cancelled while running", where)
            << isSerial << QStringLiteral("running");
    }
}

// A future from a lane or a serial queue is the handle of its request, as `run`'s request
// is: cancelled before its turn the work never runs, cancelled while it runs the work sees
// it, and either way the main thread gets no result.
void IoExecutorTest::futureIsItsRequestsHandle()
{
    QFETCH(bool, isSerial);
    QFETCH(QString, ending);
    // A lane of few threads, or a queue's one turn at a time, each taken by work stuck
    // behind the gate, so that the request tested waits for its turn.
    const IoExecutor::Lane lane = IoExecutor::Lane::Transfers;
    QTRY_COMPARE_WITH_TIMEOUT(IoExecutor::shared().abandonedCount(lane), 0, timeout);
    SerialQueue queue(lane);
    const auto submit = [&](auto work) {
        return isSerial ? queue.future(std::move(work))
                        : IoExecutor::shared().future(lane, std::move(work));
    };
    auto gate = std::make_shared<Gate>();
    const int threads = isSerial ? 1 : IoExecutor::shared().pool(lane).maxThreadCount();
    const int blockers = ending == u"queued" ? threads : 0;
    QList<QFuture<int>> blocking;
    for (int i = 0; i < blockers; ++i) {
        blocking.append(submit([gate](const IoExecutor::Token &) {
            gate->pass();
            return 0;
        }));
    }
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), blockers, timeout);

    auto started = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    QFuture<int> request =
        submit([started, sawCancel, isLong = ending == u"running"](const IoExecutor::Token &token) {
            *started = true;
            // Long work polls between its steps, until it is cancelled or runs out of them.
            for (int step = 0; isLong && step < 5000 && !token.isCancelled(); ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            *sawCancel = token.isCancelled();
            return 1;
        });
    QObject context;
    std::optional<int> delivered;
    bool cancelled = false;
    whenFinished(
        &context, request, [&delivered](int value) { delivered = value; },
        [&cancelled] { cancelled = true; });

    if (ending == u"queued") {
        request.cancel();
        gate->isOpen = true;
    } else if (ending == u"running") {
        QTRY_VERIFY_WITH_TIMEOUT(started->load(), timeout);
        request.cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(delivered || cancelled, timeout);
    QCOMPARE(delivered.value_or(0), ending == u"deliver" ? 1 : 0);
    QCOMPARE(started->load(), ending != u"queued"); // a cancelled queued request never runs
    QCOMPARE(sawCancel->load(), ending == u"running");
    for (QFuture<int> &blocker : blocking)
        blocker.waitForFinished();
}

void IoExecutorTest::ownerGoneCancelsOnlyItsOwnFuture_data()
{
    QTest::addColumn<bool>("forOwner");
    QTest::newRow("a future only the owner waits for") << true;
    QTest::newRow("a future others may wait for") << false;
}

// A window that closes while the work it alone waits for runs stops that work; one that
// waits for a shared future leaves it to run for the others. Neither gets a late call.
void IoExecutorTest::ownerGoneCancelsOnlyItsOwnFuture()
{
    QFETCH(bool, forOwner);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    QFuture<int> request = IoExecutor::shared().future(
        IoExecutor::Lane::Metadata, [started, stop, sawCancel](const IoExecutor::Token &token) {
            *started = true;
            while (!*stop && !token.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            *sawCancel = token.isCancelled();
            return 1;
        });
    auto owner = std::make_unique<QObject>();
    bool called = false;
    const auto done = [&called](int) { called = true; };
    const auto otherwise = [&called] { called = true; };
    if (forOwner)
        whenFinishedForOwner(owner.get(), request, done, otherwise);
    else
        whenFinished(owner.get(), request, done, otherwise);
    QTRY_VERIFY_WITH_TIMEOUT(started->load(), timeout);
    owner.reset();
    QCOMPARE(request.isCanceled(), forOwner);
    *stop = true;
    QTRY_VERIFY_WITH_TIMEOUT(request.isFinished(), timeout);
    QCOMPARE(sawCancel->load(), forOwner);
    QCOMPARE(request.resultCount(), forOwner ? 0 : 1);
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void IoExecutorTest::cancelledOrOrphanedResultIsDropped_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("cancelled while running") << QStringLiteral("cancel");
    QTest::newRow("context destroyed") << QStringLiteral("destroy");
    QTest::newRow("cancelled while the result is queued") << QStringLiteral("queued");
}

// A pane that moved on, or went, never gets the answer it no longer wants.
void IoExecutorTest::cancelledOrOrphanedResultIsDropped()
{
    QFETCH(QString, ending);
    auto gate = std::make_shared<Gate>();
    auto context = std::make_unique<QObject>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    IoExecutor::Request request = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, context.get(),
        [gate, finished](const IoExecutor::Token &) {
            gate->pass();
            *finished = true;
            return 1;
        },
        [&delivered](int) { delivered = true; });
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), 1, timeout);
    if (ending == u"cancel") {
        request.cancel();
        gate->isOpen = true;
    } else if (ending == u"destroy") {
        context.reset();
        gate->isOpen = true;
    } else {
        gate->isOpen = true;
        // The result is posted once the work returns; cancel before the loop runs it.
        while (!*finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        request.cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(*finished, timeout);
    Test::watchNothingHappens(50);
    QVERIFY(!delivered);
}

void IoExecutorTest::callbackEndsOnTheMainThread_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("delivered") << QStringLiteral("deliver");
    QTest::newRow("context destroyed") << QStringLiteral("destroy");
    QTest::newRow("cancelled while running") << QStringLiteral("cancel");
    QTest::newRow("cancelled while queued") << QStringLiteral("queued");
}

// What a callback holds may belong to the main thread (a shared service with a socket
// notifier, or the last reference to it): however its request ends, the callback ends
// there, never on the worker that ran or dropped the request.
void IoExecutorTest::callbackEndsOnTheMainThread()
{
    QFETCH(QString, ending);
    // A lane of few threads, each taken by a request stuck behind the gate, so that
    // one more waits in the queue.
    const IoExecutor::Lane lane = IoExecutor::Lane::Transfers;
    QTRY_COMPARE_WITH_TIMEOUT(IoExecutor::shared().abandonedCount(lane), 0, timeout);
    const int threads = IoExecutor::shared().pool(lane).maxThreadCount();
    auto gate = std::make_shared<Gate>();
    QObject blockers;
    QList<IoExecutor::Request> blocking;
    if (ending == u"queued") {
        for (int i = 0; i < threads; ++i)
            blocking.append(IoExecutor::shared().run(
                lane, &blockers,
                [gate](const IoExecutor::Token &) {
                    gate->pass();
                    return 0;
                },
                [](int) {}));
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), threads, timeout);
    }

    std::atomic<QThread *> endedOn{nullptr};
    auto witness = std::make_shared<EndWitness>(endedOn);
    auto context = std::make_unique<QObject>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    IoExecutor::Request request = IoExecutor::shared().run(
        lane, context.get(),
        [gate, finished, isQueued = ending == u"queued"](const IoExecutor::Token &) {
            if (!isQueued)
                gate->pass();
            *finished = true;
            return 1;
        },
        [witness, &delivered](int) { delivered = true; });
    witness.reset();
    if (ending == u"queued") {
        request.cancel();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), 1, timeout);
        if (ending == u"cancel")
            request.cancel();
        else if (ending == u"destroy")
            context.reset();
    }
    gate->isOpen = true;

    QTRY_VERIFY_WITH_TIMEOUT(endedOn.load() != nullptr, timeout);
    QCOMPARE(endedOn.load(), QCoreApplication::instance()->thread());
    QCOMPARE(delivered, ending == u"deliver");
    QCOMPARE(finished->load(), ending != u"queued"); // a cancelled queued request never runs
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), 0, timeout);
    QTRY_COMPARE_WITH_TIMEOUT(IoExecutor::shared().abandonedCount(lane), 0, timeout);
}

// Every thread of a lane stuck on a dead mount: cancelled requests lend the
// lane a thread each, so new work still runs at once; the loan ends when they
// come back.
void IoExecutorTest::stuckRequestsDoNotStarveTheLane()
{
    const IoExecutor::Lane lane = IoExecutor::Lane::Listing;
    QThreadPool &pool = IoExecutor::shared().pool(lane);
    const int threads = pool.maxThreadCount();
    auto gate = std::make_shared<Gate>();
    QObject context;
    QList<IoExecutor::Request> stuck;
    for (int i = 0; i < threads + 2; ++i)
        stuck.append(IoExecutor::shared().run(
            lane, &context,
            [gate](const IoExecutor::Token &) {
                gate->pass();
                return 0;
            },
            [](int) {}));
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), threads, timeout);
    // The two beyond the lane's size wait; cancelled, they never run. They go first:
    // each stuck one cancelled lends the lane a thread, which would pick up a waiting
    // one still live and make it a stuck one more.
    for (auto request = stuck.crbegin(); request != stuck.crend(); ++request)
        request->cancel();
    QCOMPARE(IoExecutor::shared().abandonedCount(lane), threads);

    bool ran = false;
    IoExecutor::shared().run(
        lane, &context, [](const IoExecutor::Token &) { return true; },
        [&ran](bool value) { ran = value; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, timeout);

    gate->isOpen = true;
    QTRY_COMPARE_WITH_TIMEOUT(IoExecutor::shared().abandonedCount(lane), 0, timeout);
    QCOMPARE(pool.maxThreadCount(), threads);
    Test::watchNothingHappens(50);
    QCOMPARE(gate->waiting.load(), 0); // the queued two were dropped, not run late
}

#include "support/Waiting.h"

void IoExecutorTest::thumbnailsRunBelowTheWindow_data()
{
    QTest::addColumn<IoExecutor::Lane>("lane");
    QTest::addColumn<bool>("lowered");
    QTest::newRow("thumbnails") << IoExecutor::Lane::Thumbnails << true;
    QTest::newRow("decoding") << IoExecutor::Lane::Decoding << false;
    QTest::newRow("listing") << IoExecutor::Lane::Listing << false;
}

// A lane's threads keep their nice value between requests, so the test runs each lane
// twice: the second request must find the same priority as the first.
void IoExecutorTest::thumbnailsRunBelowTheWindow()
{
    QFETCH(IoExecutor::Lane, lane);
    QFETCH(bool, lowered);
    const int windowNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    QObject context;
    for (int round = 0; round < 2; ++round) {
        int workerNice = -100;
        bool delivered = false;
        IoExecutor::shared().run(
            lane, &context,
            [](const IoExecutor::Token &) { return ::getpriority(PRIO_PROCESS, id_t(::gettid())); },
            [&](int value) {
                workerNice = value;
                delivered = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(delivered, timeout);
        if (lowered)
            QCOMPARE(workerNice, std::max(windowNice, 10));
        else
            QCOMPARE(workerNice, windowNice);
    }
    QCOMPARE(::getpriority(PRIO_PROCESS, id_t(::gettid())), windowNice);
}

QTEST_GUILESS_MAIN(IoExecutorTest)
#include "IoExecutorTest.moc"
