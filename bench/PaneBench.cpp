#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "guimodel/ThumbnailCache.h"
#include "model/FolderSizeCalculator.h"
#include "model/Settings.h"
#include "model/ViewMode.h"
#include "model/WindowState.h"
#include "views/FileContentView.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// With VOREL_BENCH_BLOCKS set, each block over 30 ms on the monotonic clock, named by
// what the pane was doing, to find it in a profile taken with `perf record -k
// CLOCK_MONOTONIC`.
void reportBlocks(const char *during, const MainThreadMeter &meter)
{
    if (qEnvironmentVariableIsEmpty("VOREL_BENCH_BLOCKS"))
        return;
    for (const MainThreadMeter::Block &each : meter.blocks())
        std::fprintf(stderr, "pane %s: main thread blocked %lld ms (%lld ms running) from %.3f s\n",
                     during, static_cast<long long>(each.lengthMs),
                     static_cast<long long>(each.cpuMs), double(each.startMs) / 1000.0);
}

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

// Select All in a window on DIR as the menu's shortcut sends it, then the validation
// the change schedules, then the validation a menu runs when it opens.
int selectAllBench(const QString &dir, ViewMode mode)
{
    Settings settings(QStringLiteral("bench"));
    AppDelegate app(settings);
    app.willFinishLaunching();
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        newWindowState(settings, QUrl::fromLocalFile(QDir(dir).absolutePath())),
        app.browserServices());
    PaneViewController *pane = window->activePane();
    QElapsedTimer loadTimer;
    loadTimer.start();
    while (pane->isLoading() && loadTimer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (mode != pane->viewMode()) {
        pane->setViewMode(mode);
        while (pane->isLoading() && loadTimer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    window->repaint();
    spinFor(300);
    MainMenu *menu = window->frame() ? MainMenu::of(*window->frame()->menuBar()) : nullptr;
    QAction *selectAll = menu ? menu->action(QStringLiteral("selectAll")) : nullptr;
    if (selectAll == nullptr) {
        std::fprintf(stderr, "pane --select-all: the window has no Select All\n");
        return 1;
    }

    MainThreadMeter meter;
    spinFor(50);
    meter.reset();
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(0, selectAll, &QAction::trigger);
    // Until the selection is there and the validation it scheduled has run.
    while (pane->content()->selectedItems().size() < pane->visibleItems().size()
           && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 selected = timer.elapsed();
    spinFor(200);
    const qint64 selectBlock = meter.longestGap();
    reportBlocks("selecting all", meter);
    const qsizetype count = pane->content()->selectedItems().size();

    meter.reset();
    QElapsedTimer menuTimer;
    menuTimer.start();
    QTimer::singleShot(0, menu, &MainMenu::updateActions);
    spinFor(200);
    const qint64 menuBlock = meter.longestGap();
    reportBlocks("opening a menu", meter);
    QElapsedTimer direct;
    direct.start();
    menu->updateActions();
    const qint64 oneValidation = direct.elapsed();

    // The items menu, as the Menu key opens it at the selection: from the key to the menu
    // on screen, with its items built and validated.
    QWidget *view = pane->content()->focusView();
    auto *itemView = qobject_cast<QAbstractItemView *>(view);
    QWidget *area = itemView != nullptr ? itemView->viewport() : view;
    const QModelIndex current = itemView != nullptr ? itemView->currentIndex() : QModelIndex();
    const QPoint at =
        current.isValid() ? itemView->visualRect(current).center() : QPoint(area->width() / 2, 10);
    spinFor(200);
    meter.reset();
    QElapsedTimer contextTimer;
    contextTimer.start();
    QContextMenuEvent press(QContextMenuEvent::Keyboard, at, area->mapToGlobal(at));
    QCoreApplication::sendEvent(area, &press);
    while (QApplication::activePopupWidget() == nullptr && contextTimer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 contextMenu = contextTimer.elapsed();
    spinFor(200);
    const qint64 contextBlock = meter.longestGap();
    reportBlocks("opening the items menu", meter);
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();

    printResult(mode == ViewMode::List
                    ? QStringLiteral("pane select-all")
                    : QStringLiteral("pane select-all %1").arg(viewModeRawValue(mode)),
                {QStringLiteral("%1 items").arg(pane->visibleItems().size()),
                 QStringLiteral("%1 selected").arg(count),
                 QStringLiteral("selected in %1 ms").arg(selected),
                 QStringLiteral("longest main-thread block %1 ms").arg(selectBlock),
                 QStringLiteral("menu validation %1 ms").arg(oneValidation),
                 QStringLiteral("longest block while a menu opens %1 ms").arg(menuBlock),
                 QStringLiteral("items menu shown in %1 ms").arg(contextMenu),
                 QStringLiteral("longest block while it opens %1 ms").arg(contextBlock)});
    delete window->frame();
    return 0;
}

// A list-mode pane on DIR with folder sizes on, until every sub-folder shows its size.
int sizesBench(const QString &dir)
{
    BenchPaneServices bench;
    FolderSizeCalculator calculator;
    bench.settings().setCalculateFolderSizes(true);
    PaneServices &services = bench.services();
    services.folderSizes = &calculator;
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    PaneViewController pane(QUrl::fromLocalFile(QDir(dir).absolutePath()), ViewMode::List,
                            services);
    pane.resize(1000, 700);
    pane.show();
    const qint64 shown = waitUntilShown(pane, timer);
    const auto allSized = [&pane] {
        return std::all_of(pane.visibleItems().cbegin(), pane.visibleItems().cend(),
                           [&pane](const FileItem &item) {
                               return item.size || pane.cachedFolderSize(item.url());
                           });
    };
    while ((pane.isComputingFolderSizes() || !allSized()) && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    pane.repaint();
    const qint64 sized = timer.elapsed();
    qsizetype folders = 0;
    for (const FileItem &item : pane.visibleItems())
        folders += item.size ? 0 : 1;
    printResult(QStringLiteral("pane --sizes"),
                {QStringLiteral("%1 items").arg(pane.visibleItems().size()),
                 QStringLiteral("%1 folders").arg(folders),
                 QStringLiteral("rows shown %1 ms").arg(shown),
                 QStringLiteral("all sizes shown %1 ms").arg(sized),
                 QStringLiteral("longest main-thread block %1 ms").arg(meter.longestGap())});
    return 0;
}

int paneBench(const QStringList &args)
{
    const bool selectAll = args.contains(QStringLiteral("--select-all"));
    const bool sizes = args.contains(QStringLiteral("--sizes"));
    QStringList folders = args;
    folders.removeAll(QStringLiteral("--select-all"));
    folders.removeAll(QStringLiteral("--sizes"));
    ViewMode mode = ViewMode::List;
    const qsizetype modeAt = folders.indexOf(QStringLiteral("--mode"));
    if (modeAt >= 0) {
        const std::optional<ViewMode> named =
            modeAt + 1 < folders.size() ? viewModeFromRawValue(folders[modeAt + 1]) : std::nullopt;
        if (!named) {
            std::fprintf(stderr, "pane: --mode takes icons, list, columns or gallery\n");
            return 2;
        }
        mode = *named;
        folders.remove(modeAt, 2);
    }
    if (folders.size() != 1) {
        std::fprintf(stderr,
                     "usage: vorel-bench pane DIR [--select-all | --sizes] [--mode MODE]\n");
        return 2;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "pane needs a QApplication\n");
        return 1;
    }
    if (selectAll) {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        return selectAllBench(folders[0], mode);
    }
    if (sizes)
        return sizesBench(folders[0]);
    BenchPaneServices bench;
    ThumbnailCache thumbnails;
    PaneServices &services = bench.services();
    services.thumbnails = &thumbnails;

    // Generations started: thumbnails neither in memory nor already asked for.
    int thumbnailRequests = 0;
    QObject::connect(&thumbnails, &ThumbnailCache::generationStarted,
                     [&thumbnailRequests] { ++thumbnailRequests; });

    const qint64 residentBefore = statusKiB(0, "VmRSS");
    const auto heldMiB = [residentBefore](const char *field) {
        return QString::number(double(statusKiB(0, field) - residentBefore) / 1024.0, 'f', 1);
    };
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    const QUrl folder = QUrl::fromLocalFile(QDir(folders[0]).absolutePath());
    PaneViewController pane(folder, mode, services);
    pane.resize(1000, 700);
    pane.show();
    const qint64 shown = waitUntilShown(pane, timer);
    // The first rows' icons and a layout in slices follow the listing: still showing.
    spinFor(300);
    const qint64 firstBlock = meter.longestGap();
    const qint64 firstFaults = meter.pageFaults();
    reportBlocks("showing", meter);
    const int firstRequests = thumbnailRequests;
    const QString heldByOne = heldMiB("VmRSS");

    // A sort by size after the user clicks the header: sorted off the main thread.
    meter.reset();
    QElapsedTimer sortTimer;
    sortTimer.start();
    pane.setSort(SortKey::Size, false);
    // The records are put in their new order where they stand, once it is known.
    while (!pane.isSorted() && sortTimer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    pane.repaint();
    const qint64 sorted = sortTimer.elapsed();
    // What the new order leaves to do after it shows (a layout in slices, a list let
    // go of) still counts as the re-sort's.
    spinFor(200);
    const qint64 sortBlock = meter.longestGap();
    const qint64 sortFaults = meter.pageFaults();
    reportBlocks("re-sorting", meter);

    // The user drags the scroll bar to the end: the last rows are laid out and painted.
    qint64 scrollBlock = -1;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(pane.content()->focusView())) {
        meter.reset();
        QScrollBar *bar = area->verticalScrollBar()->maximum() > 0
                              ? area->verticalScrollBar()
                              : area->horizontalScrollBar();
        bar->setValue(bar->maximum());
        pane.repaint();
        spinFor(100);
        scrollBlock = meter.longestGap();
        reportBlocks("scrolling", meter);
    }

    // A second pane on the same folder, in the order the first had before the re-sort,
    // as a second window or the other pane of a dual-pane window shows it.
    QElapsedTimer secondTimer;
    secondTimer.start();
    PaneViewController second(folder, mode, services);
    second.resize(1000, 700);
    second.show();
    const qint64 secondShown = waitUntilShown(second, secondTimer);
    spinFor(300);
    const QString heldByTwo = heldMiB("VmRSS");

    printResult(mode == ViewMode::List ? QStringLiteral("pane")
                                       : QStringLiteral("pane %1").arg(viewModeRawValue(mode)),
                {QStringLiteral("%1 items").arg(pane.visibleItems().size()),
                 QStringLiteral("rows shown %1 ms").arg(shown),
                 QStringLiteral("thumbnail requests %1").arg(firstRequests),
                 QStringLiteral("longest main-thread block %1 ms").arg(firstBlock),
                 QStringLiteral("main-thread page faults while showing %1").arg(firstFaults),
                 QStringLiteral("re-sort shown %1 ms").arg(sorted),
                 QStringLiteral("longest block while re-sorting %1 ms").arg(sortBlock),
                 QStringLiteral("main-thread page faults while re-sorting %1").arg(sortFaults),
                 QStringLiteral("longest block scrolling to the end %1 ms").arg(scrollBlock),
                 QStringLiteral("memory held by one pane %1 MiB").arg(heldByOne),
                 QStringLiteral("second pane shown %1 ms").arg(secondShown),
                 QStringLiteral("memory held by two panes %1 MiB").arg(heldByTwo),
                 QStringLiteral("peak %1 MiB").arg(heldMiB("VmHWM"))});
    return 0;
}

const CommandRegistrar paneCommand("pane",
                                   "pane DIR [--select-all | --sizes] [--mode MODE]",
                                   paneBench,
                                   NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
