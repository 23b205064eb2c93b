/*
 * Runs a copy through the transfer engine in one of three ways: timed alone, in alternating rounds
 * against cp, or cancelled while it runs on a second thread. Each way uses the same one-step plan,
 * sizes the source with treeByteSize and hands that total to a TransferProgress before
 * runTransferPlan starts. The comparison with cp is looked for first and returns on its own, so
 * the cancel option is reached only without it.
 */
#include "bench/Commands.h"
#include "operations/TransferEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace Vorel::Bench {

namespace {

// Both paths are made absolute against the current directory. The destination names the copy
// itself, not a folder to copy into: for /tmp/a.bin the destination folder is /tmp and the step's
// target is /tmp/a.bin.
TransferPlan copyPlan(const QString &source, const QString &destination)
{
    TransferPlan plan;
    plan.kind = TransferKind::copy;
    plan.destinationFolder = QUrl::fromLocalFile(QFileInfo(destination).absolutePath());
    plan.steps.append({QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath()),
                       QUrl::fromLocalFile(QFileInfo(destination).absoluteFilePath()),
                       std::nullopt});
    return plan;
}

// vorel-bench copy SRC DEST [--cancel-after-ms N]: measures the sources as the queue
// does, then runs a one-step copy plan through the engine. With --cancel-after-ms the
// copy is stopped after N ms and the time from the request to the end of the run
// (staging item removed) is printed.
int copy(const QStringList &args)
{
    QStringList rest = args;
    // --against-cp N: N alternating rounds of cp and of our copy into DEST,
    // each removed again, the best of each kind printed with their ratio.
    const int against = int(rest.indexOf(QStringLiteral("--against-cp")));
    // A flag without a value after it is not consumed; it stays in the list and counts towards the
    // two arguments checked later.
    if (against >= 0 && against + 1 < rest.size()) {
        // toInt gives 0 for text that is no number, so at least one round runs and both best times
        // get set.
        const int rounds = std::max(1, rest[against + 1].toInt());
        rest.remove(against, 2);
        if (rest.size() != 2) {
            std::fprintf(stderr, "usage: vorel-bench copy SRC DEST --against-cp N\n");
            return 2;
        }
        const TransferPlan plan = copyPlan(rest[0], rest[1]);
        qint64 bestCp = -1;
        qint64 bestOurs = -1;
        for (int round = 0; round < rounds; ++round) {
            // The destination is removed before each of the two copies, so that neither meets the
            // file the other left.
            QFile::remove(rest[1]);
            QElapsedTimer cpTimer;
            cpTimer.start();
            if (QProcess::execute(QStringLiteral("/usr/bin/cp"),
                                  {QStringLiteral("--"), rest[0], rest[1]})
                != 0)
                return 1;
            const qint64 cpMs = cpTimer.elapsed();
            QFile::remove(rest[1]);
            QElapsedTimer oursTimer;
            oursTimer.start();
            // Sizing the source falls inside the timed span, so its cost counts towards our time
            // and not only the copying.
            const qint64 total = treeByteSize({plan.steps.first().source});
            TransferProgress progress(1, total);
            const TransferResult result = runTransferPlan(plan, progress);
            const qint64 oursMs = oursTimer.elapsed();
            QFile::remove(rest[1]);
            if (result.error) {
                std::fprintf(stderr, "%s\n", qPrintable(result.error->message));
                return 1;
            }
            // -1 means no round has finished yet; without that case the minimum would stay at -1.
            bestCp = bestCp < 0 ? cpMs : std::min(bestCp, cpMs);
            bestOurs = bestOurs < 0 ? oursMs : std::min(bestOurs, oursMs);
        }
        // The ratio is ours over cp's: 90 ms against 100 ms prints 0.900, so a value below 1 means
        // the engine was faster.
        printResult(QStringLiteral("copy-vs-cp"),
                    {QStringLiteral("%1 rounds").arg(rounds),
                     QStringLiteral("cp best %1 ms").arg(bestCp),
                     QStringLiteral("vorel best %1 ms").arg(bestOurs),
                     QStringLiteral("ratio %1").arg(double(bestOurs) / double(bestCp), 0, 'f', 3)});
        return 0;
    }
    int cancelAfterMs = -1;
    const int flag = int(rest.indexOf(QStringLiteral("--cancel-after-ms")));
    if (flag >= 0 && flag + 1 < rest.size()) {
        // A negative value means no cancelling, as when the flag is absent; 0 asks for the cancel
        // without a delay.
        cancelAfterMs = rest[flag + 1].toInt();
        rest.remove(flag, 2);
    }
    if (rest.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench copy SRC DEST [--cancel-after-ms N]\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const TransferPlan plan = copyPlan(rest[0], rest[1]);
    const qint64 total = treeByteSize({plan.steps.first().source});
    TransferProgress progress(1, total);
    // Atomic because the hook is called from the engine's run, which the cancelling case puts on
    // another thread.
    std::atomic<int> items = 0;
    progress.copyStarted = [&items](const QString &) { ++items; };

    if (cancelAfterMs < 0) {
        const TransferResult result = runTransferPlan(plan, progress);
        if (result.error) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error->message));
            return 1;
        }
        printResult(QStringLiteral("copy"), {QStringLiteral("%1 bytes").arg(total),
                                             QStringLiteral("%1 items").arg(items.load()),
                                             QStringLiteral("%1 ms").arg(timer.elapsed())});
        return 0;
    }

    // Declared before the thread, which writes it by reference. It is read only after join, so it
    // needs no lock.
    TransferResult result;
    std::thread engine([&] { result = runTransferPlan(plan, progress); });
    std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
    // Taken before the request, so the bytes reported are those copied up to that moment.
    const auto atCancel = progress.snapshot();
    QElapsedTimer cancelTimer;
    cancelTimer.start();
    progress.cancel();
    // The join returns only once runTransferPlan has, so the time covers the engine's own tidying
    // up as well as its stopping.
    engine.join();
    const qint64 cancelMs = cancelTimer.elapsed();
    // Neither the destination nor a dot-named partial item may remain in its folder. QDir::Hidden
    // is needed for the listing to include names that start with a dot.
    const bool clean = !QFileInfo::exists(rest[1])
                       && QDir(QFileInfo(rest[1]).absolutePath())
                              .entryList({QStringLiteral(".*.partial-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System)
                              .isEmpty();
    printResult(QStringLiteral("copy-cancel"),
                {QStringLiteral("%1 of %2 bytes copied when cancelled")
                     .arg(atCancel.completedBytes)
                     .arg(total),
                 QStringLiteral("cancelled %1").arg(result.cancelled ? "yes" : "no"),
                 QStringLiteral("%1 ms from cancel to cancellation complete").arg(cancelMs),
                 QStringLiteral("destination %1").arg(clean ? "clean" : "NOT clean")});
    // A copy that completes before the request leaves its destination in place, so it gives 1: N
    // must be shorter than the copy.
    return result.cancelled && clean ? 0 : 1;
}

const CommandRegistrar
    copyCommand("copy", "copy SRC DEST [--cancel-after-ms N | --against-cp ROUNDS]", copy);

} // namespace

} // namespace Vorel::Bench
