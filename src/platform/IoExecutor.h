#pragma once

#include "platform/MainThreadRelease.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace Vorel {

// The one place where blocking work leaves the main thread. Work goes to a
// lane, a thread pool of its own, so that a hung network listing never holds
// up a stat or a rename, and blocking callers (a folder scan waiting for its
// workers) never wait for threads their own kind has taken.
//
// Each request can be cancelled on its own. A cancelled request that has not
// started never runs; one already running is abandoned: its result is dropped,
// and its lane gets a thread more until it returns, so that a call stuck in the
// kernel on a dead mount costs the lane nothing. Results arrive queued on the
// main thread, never after their context object is gone.
class IoExecutor final
{
public:
    enum class Lane
    {
        Listing,       // folder listings and the sorting that comes with them
        Metadata,      // stat, link resolution, statfs, watch set-up, desktop entries
        Mutation,      // renames, trash and new items done for the user
        SizeScans,     // one task per folder-size scan, each blocking on scan workers
        ScanWorkers,   // the folder scanner's readers
        SearchTasks,   // one task per name search, each blocking on search workers
        SearchWorkers, // the name search's readers
        Compute,       // CPU-only slices of a sort or a match
        // Child processes and image encoding done for the user (extraction, rotation,
        // PDFs): minutes long at worst, so they never hold up the renames of Mutation.
        Tools,
        // Requests to servers and the keyring: seconds long when a network stalls, and
        // sftp runs, which have no time-out: room for many at once.
        Remote,
        // Frames and media details decoded from files for what the user is looking at.
        Decoding,
        // Thumbnails made from files. A gallery of camera photos keeps every one of these
        // threads busy for minutes, so they run at a lower priority than the window and
        // every other lane: scrolling and typing meanwhile stay smooth.
        Thumbnails,
        // The folder comparison's readers, each blocking on a stat.
        CompareWorkers,
        // Copies and moves of the transfer queue, one at a time, each minutes long at worst.
        Transfers,
    };
    static constexpr int laneCount = int(Lane::Transfers) + 1;

    // Shared by a request and its worker. `isCancelled` is what work polls
    // between steps; `state` belongs to the executor.
    struct Token
    {
        enum State : int
        {
            queued,
            running,
            finished,
            abandoned
        };
        bool isCancelled() const
        {
            return cancelled.load(std::memory_order_relaxed) || (handle && handle->isCanceled());
        }

        std::atomic<bool> cancelled{false};
        // The future that a request made by `future` answers through: cancelling it
        // cancels the request. Set before the work is queued, never changed after.
        std::optional<QFuture<void>> handle;
        std::atomic<int> state{queued};
        // Set on the main thread once the result was handed over or dropped there.
        std::atomic<bool> settled{false};
        Lane lane = Lane::Metadata;
    };

    // A handle on one request; copies refer to the same request. An empty
    // handle refers to none. Dropping the handle does not cancel.
    class Request
    {
    public:
        Request() = default;
        explicit Request(std::shared_ptr<Token> token)
            : m_token(std::move(token))
        {
        }
        void cancel() const;
        // Neither cancelled nor settled: a result that came back but still waits in
        // the main thread's queue leaves the request active until it is handed over.
        bool isActive() const;

    private:
        std::shared_ptr<Token> m_token;
    };

    // Called on the worker before each request's work, with its lane and token.
    // Lets a benchmark or a test stand in for a file system that stalls.
    using Interposer = std::function<void(Lane, const Token &)>;

    static IoExecutor &shared();
    // layers: own thread — the executor's own lanes; only the parallel helper reads them
    QThreadPool &pool(Lane lane) { return *m_pools[std::size_t(lane)]; }

    // Runs `work(token)` on `lane` and hands its result to `done` on the main
    // thread, unless the request was cancelled meanwhile or the
    // context has gone. `work` takes values only and touches no QObject. `done`
    // is destroyed on the main thread too, whether it ran or not: what it holds
    // may be a QObject of the main thread's, or the last reference to one.
    template <typename Work, typename Done>
    Request run(Lane lane, QObject *context, Work work, Done done)
    {
        auto token = std::make_shared<Token>();
        token->lane = lane;
        QPointer<QObject> receiver(context);
        // A request cancelled on a worker drops `done` there: held so that it still ends
        // on the main thread.
        std::shared_ptr<Done> held = mainThreadOwned(std::make_unique<Done>(std::move(done)));
        start(token, [this, token, receiver, work = std::move(work), held]() mutable {
            using R = std::invoke_result_t<Work &, const Token &>;
            if constexpr (std::is_void_v<R>) {
                work(std::as_const(*token));
                finish(*token);
                deliver(token, receiver, [held = std::move(held)]() { (*held)(); });
            } else {
                R result = work(std::as_const(*token));
                finish(*token);
                deliver(token, receiver,
                        [held = std::move(held), result = std::move(result)]() mutable {
                            (*held)(std::move(result));
                        });
            }
        });
        return Request(std::move(token));
    }

    // For callers that chain or wait, and for services that answer with a future (a
    // session's requests, the keyring): runs `work(token)` on `lane` and hands its result
    // over as a future. The future is the request's handle: cancelled before the work
    // starts, the work never runs; cancelled while it runs, the work sees `isCancelled`
    // and its result is dropped. On the main thread the result is taken with
    // `whenFinished`.
    template <typename Work> auto future(Lane lane, Work work)
    {
        auto [result, job] = promised(lane, std::move(work));
        post(lane, std::move(job));
        return result;
    }

    // A future's job for `future` and for a serial queue, and the future it answers
    // through: `work(token)`'s result, unless the future was cancelled before the job
    // started, in which case the work never runs.
    template <typename Work> static auto promised(Lane lane, Work work)
    {
        using R = std::invoke_result_t<Work &, const Token &>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> result = promise->future();
        auto token = std::make_shared<Token>();
        token->lane = lane;
        token->handle = QFuture<void>(result);
        promise->start();
        std::function<void()> job = [promise, token, work = std::move(work)]() mutable {
            if (!token->isCancelled()) {
                if constexpr (std::is_void_v<R>)
                    work(std::as_const(*token));
                else
                    promise->addResult(work(std::as_const(*token)));
            }
            promise->finish();
        };
        return std::pair{std::move(result), std::move(job)};
    }

    // The one way back from a worker to the main thread for what is not a request's
    // result: a frame, a batch of hits, a size so far, a watch event. Queues
    // `call(*receiver)` to run on the main thread if the receiver still exists by then;
    // the call is destroyed there too, whether it ran or not. `receiver` is taken on the
    // main thread, where its object lives, before the work that calls this starts.
    template <typename T, typename Call> static void toMainThread(QPointer<T> receiver, Call call)
    {
        toMainThread([receiver = std::move(receiver), call = std::move(call)]() mutable {
            if (receiver)
                call(*receiver);
        });
    }

    // The same for a call with no receiver to outlive: one that guards what it touches
    // itself, or that must run whatever went meanwhile (the answer a worker waits for).
    // Runs `call()` on the main thread and destroys it there.
    template <typename Call> static void toMainThread(Call call)
    {
        auto held = std::make_shared<std::optional<Call>>(std::move(call));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [held = std::move(held)]() {
                // Taken out, to end here: Qt frees the queued call on whichever thread
                // lets go of it last, which may be the worker that posted it.
                std::optional<Call> taken = std::exchange(*held, std::nullopt);
                if (taken)
                    (*taken)();
            },
            Qt::QueuedConnection);
    }

    // Fire and forget: work whose result nobody waits for.
    template <typename Work> void post(Lane lane, Work work)
    {
        auto token = std::make_shared<Token>();
        token->lane = lane;
        start(token, [this, token, work = std::move(work)]() mutable {
            work();
            finish(*token);
        });
    }

    void setInterposer(Interposer interposer);

    // Waits until no work of `lane` is queued or running, at most `msecs` (-1: for
    // ever); false if some still is. For tests and benchmarks: the program never waits.
    bool drain(Lane lane, int msecs = -1) { return pool(lane).waitForDone(msecs); }

    // Marks a running request abandoned and lends its lane a thread until it returns.
    void abandon(Token &token);

    // How many abandoned requests of a lane are still stuck in their work.
    int abandonedCount(Lane lane) const;

private:
    IoExecutor();
    ~IoExecutor() = delete; // lives as long as the process: workers may be stuck in the kernel

    void start(const std::shared_ptr<Token> &token, std::function<void()> job);
    void finish(Token &token);
    static void deliver(const std::shared_ptr<Token> &token,
                        const QPointer<QObject> &receiver,
                        std::function<void()> call);
    // layers: own thread — the executor itself
    std::array<QThreadPool *, laneCount> m_pools{};
    std::array<std::atomic<int>, laneCount> m_abandoned{};
    mutable QMutex m_interposerLock;
    // Loans change a lane's size from worker threads and the main thread at
    // once; the read and the write of the size must not interleave.
    QMutex m_loanLock;
    Interposer m_interposer;
};

} // namespace Vorel
