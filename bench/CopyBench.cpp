#include "bench/Commands.h"
#include "operations/TransferEngine.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace Vorel::Bench {

namespace {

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
    int cancelAfterMs = -1;
    const int flag = int(rest.indexOf(QStringLiteral("--cancel-after-ms")));
    if (flag >= 0 && flag + 1 < rest.size()) {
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

    TransferResult result;
    std::thread engine([&] { result = runTransferPlan(plan, progress); });
    std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
    const auto atCancel = progress.snapshot();
    QElapsedTimer cancelTimer;
    cancelTimer.start();
    progress.cancel();
    engine.join();
    const qint64 cancelMs = cancelTimer.elapsed();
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
    return result.cancelled && clean ? 0 : 1;
}

const CommandRegistrar copyCommand("copy", "copy SRC DEST [--cancel-after-ms N]", copy);

} // namespace

} // namespace Vorel::Bench
