#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "model/Settings.h"
#include "platform/IoExecutor.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace Vorel::Bench {

int stallCommands(const QStringList &args);

namespace {

// A file system whose every call stalls: while armed, each request that
// starts on the listing or metadata lane of the I/O executor sleeps for the
// stall before its work, and ignores cancellation as a call stuck in the
// kernel would.
struct Stall
{
    std::atomic<bool> armed{false};
    std::atomic<int> stuck{0};
    std::atomic<bool> released{false};
};

// vorel-bench stall [SECONDS]: a pane goes into a folder whose calls stall
// (10 s by default), then Back. Prints the longest main-thread block over the
// whole run and the time from Back to the previous folder shown.
int stallBench(const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--commands"))
        return stallCommands(args.mid(1));
    const int stallSeconds = args.isEmpty() ? 10 : args.first().toInt();
    if (stallSeconds <= 0) {
        std::fprintf(stderr, "usage: vorel-bench stall [SECONDS]\n");
        return 2;
    }
    QTemporaryDir root;
    BenchPaneServices bench;
    QDir(root.path()).mkpath(QStringLiteral("previous"));
    QDir(root.path()).mkpath(QStringLiteral("stalled"));
    for (int i = 0; i < 1000; ++i) {
        QFile file(root.filePath(QStringLiteral("previous/file%1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    auto stall = std::make_shared<Stall>();
    IoExecutor::shared().setInterposer([stall, stallSeconds](IoExecutor::Lane lane,
                                                             const IoExecutor::Token &) {
        if (!stall->armed
            || (lane != IoExecutor::Lane::Listing && lane != IoExecutor::Lane::Metadata))
            return;
        ++stall->stuck;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds);
        while (!stall->released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --stall->stuck;
    });

    const QUrl previous = QUrl::fromLocalFile(root.filePath(QStringLiteral("previous")));
    const QUrl stalled = QUrl::fromLocalFile(root.filePath(QStringLiteral("stalled")));
    PaneViewController pane(previous, ViewMode::List, bench.services());
    pane.resize(1000, 700);
    pane.show();
    if (!runUntil([&] { return !pane.isLoading(); }, 60000)) {
        std::fprintf(stderr, "vorel-bench: the first folder did not load\n");
        return 1;
    }

    MainThreadMeter meter;
    QElapsedTimer run;
    run.start();
    stall->armed = true;
    pane.navigateTo(stalled);
    // The listing and the watch set-up of the stalled folder are both stuck.
    runUntil([&] { return stall->stuck >= 2; }, 500);
    stall->armed = false;
    runUntil([] { return false; }, 300); // the window waits on nothing meanwhile

    bool shown = false;
    const auto connection =
        QObject::connect(&pane, &PaneViewController::folderLoaded, [&](const QUrl &folder) {
            if (folder == previous)
                shown = true;
        });
    QElapsedTimer back;
    back.start();
    pane.goBack();
    const bool cameBack = runUntil([&] { return shown; }, stallSeconds * 1000 + 5000);
    pane.repaint();
    const qint64 backMs = back.elapsed();
    QObject::disconnect(connection);
    // Room for anything stalled to come back late and be dropped.
    runUntil([] { return false; }, 300);
    const qint64 longest = meter.longestGap();
    const int stuckAtEnd = stall->stuck;
    stall->released = true;
    runUntil([&] { return stall->stuck == 0; }, 10000);
    IoExecutor::shared().setInterposer({});

    printResult(QStringLiteral("stall"),
                {QStringLiteral("%1 s stall").arg(stallSeconds),
                 QStringLiteral("%1 requests stuck").arg(stuckAtEnd),
                 QStringLiteral("longest main-thread block %1 ms").arg(longest),
                 cameBack ? QStringLiteral("Back shown %1 ms").arg(backMs)
                          : QStringLiteral("Back NOT shown"),
                 QStringLiteral("%1 items").arg(pane.visibleItems().size()),
                 QStringLiteral("run %1 ms").arg(run.elapsed())});
    return cameBack ? 0 : 1;
}

const CommandRegistrar
    stallCommand("stall", "stall [SECONDS | --commands]", stallBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
