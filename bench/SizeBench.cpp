#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "model/FolderScanner.h"
#include "model/FolderSizeCalculator.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// size [--once] DIR: the tree's on-disk and logical bytes and its entries. By
// default every hard link counts, as `du -sxl` does, so the figures can be
// checked against du; --once counts a multiply-linked file once, as the
// application shows it.
int size(const QStringList &args)
{
    QStringList rest = args;
    auto hardLinks = FolderScanner::HardLinks::CountEach;
    if (!rest.isEmpty() && rest.first() == u"--once") {
        hardLinks = FolderScanner::HardLinks::CountOnce;
        rest.removeFirst();
    }
    if (rest.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench size [--once] DIR\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const FolderScanner::Cancellation cancellation;
    const auto result = FolderScanner::scanFolderSize(
        QFile::encodeName(QDir(rest[0]).absolutePath()), cancellation, {}, hardLinks);
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error().message));
        return 1;
    }
    printResult(QStringLiteral("size"),
                {QStringLiteral("%1 bytes on disk").arg(result->total),
                 QStringLiteral("%1 logical bytes").arg(result->logicalTotal),
                 QStringLiteral("%1 items").arg(result->itemCount),
                 QStringLiteral("%1 ms").arg(timer.elapsed())});
    return 0;
}

const CommandRegistrar sizeCommand("size", "size [--once] DIR", size);

// size-cache DIR: the shared folder-size service measures DIR as a preview asks
// it to; the figures are the longest main-thread blocks while its result is stored
// and handed out, while an entry inside DIR is looked up, and while the cache is
// cleared.
int sizeCache(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench size-cache DIR\n");
        return 2;
    }
    const QDir dir(args[0]);
    const QUrl url = QUrl::fromLocalFile(dir.absolutePath());
    FolderSizeCalculator calculator;
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    auto request = calculator.calculateSize(url);
    bool done = false;
    QObject::connect(request.get(), &FolderSizeRequest::finished, [&done] { done = true; });
    while (!done && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 scanned = timer.elapsed();
    spinFor(300);
    const qint64 storeBlock = meter.longestGap();
    request.reset();

    const QStringList some = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QElapsedTimer lookup;
    lookup.start();
    const bool found = !some.isEmpty()
                       && calculator.cachedEntry(QUrl::fromLocalFile(dir.filePath(some.last())));
    const qint64 lookupNs = lookup.nsecsElapsed();

    meter.reset();
    calculator.clearCache();
    spinFor(300);
    const qint64 clearBlock = meter.longestGap();
    printResult(QStringLiteral("size-cache"),
                {QStringLiteral("scanned in %1 ms").arg(scanned),
                 QStringLiteral("longest main-thread block while storing %1 ms").arg(storeBlock),
                 QStringLiteral("child lookup %1 us%2").arg(lookupNs / 1000).arg(found ? "" : " (not found)"),
                 QStringLiteral("longest block while clearing %1 ms").arg(clearBlock)});
    return 0;
}

const CommandRegistrar sizeCacheCommand("size-cache", "size-cache DIR", sizeCache);

} // namespace

} // namespace Vorel::Bench
