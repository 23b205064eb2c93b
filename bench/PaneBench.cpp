#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "model/Settings.h"
#include "model/ThumbnailCache.h"
#include "views/FileContentView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// Runs the event loop until the pane has applied a listing, then paints it.
qint64 waitUntilShown(PaneViewController &pane, QElapsedTimer &timer)
{
    QEventLoop loop;
    QObject::connect(&pane, &PaneViewController::folderLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    pane.repaint();
    return timer.elapsed();
}

int paneBench(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench pane DIR\n");
        return 2;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "pane needs a QApplication\n");
        return 1;
    }
    BenchPaneServices bench;
    ThumbnailCache thumbnails;
    PaneServices &services = bench.services();
    services.thumbnails = &thumbnails;

    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    PaneViewController pane(QUrl::fromLocalFile(QDir(args[0]).absolutePath()), ViewMode::List,
                            services);
    pane.resize(1000, 700);
    pane.show();
    const qint64 shown = waitUntilShown(pane, timer);
    QCoreApplication::processEvents();
    const qint64 firstBlock = meter.longestGap();

    // A sort by size after the user clicks the header: sorted off the main thread.
    meter.reset();
    QElapsedTimer sortTimer;
    sortTimer.start();
    const FileItem *shownData = pane.visibleItems().constData();
    pane.setSort(SortKey::Size, false);
    // The sorted listing replaces the shown one as a new list.
    while (pane.visibleItems().constData() == shownData && sortTimer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    pane.repaint();
    const qint64 sorted = sortTimer.elapsed();
    QCoreApplication::processEvents();
    const qint64 sortBlock = meter.longestGap();

    printResult(QStringLiteral("pane"),
                {QStringLiteral("%1 items").arg(pane.visibleItems().size()),
                 QStringLiteral("rows shown %1 ms").arg(shown),
                 QStringLiteral("longest main-thread block %1 ms").arg(firstBlock),
                 QStringLiteral("re-sort shown %1 ms").arg(sorted),
                 QStringLiteral("longest block while re-sorting %1 ms").arg(sortBlock)});
    return 0;
}

const CommandRegistrar paneCommand("pane", "pane DIR", paneBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
