#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "model/DirectoryWatcher.h"
#include "model/Settings.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/ListViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <thread>
#include <unistd.h>

namespace Vorel::Bench {

namespace {

QString benchFileName(int index)
{
    return QStringLiteral("vorel-watch-bench-%1").arg(index, 6, 10, QLatin1Char('0'));
}

// Creates the index-th bench file with one byte in it, as a writer would.
bool createBenchFile(const QDir &dir, int index)
{
    const QByteArray path = QFile::encodeName(dir.filePath(benchFileName(index)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return written;
}

// DIR and N of the two watch commands; none (after a message) when unusable.
std::optional<std::pair<QDir, int>> folderAndCount(const QStringList &args, const char *usage)
{
    bool isNumber = false;
    const int count = args.size() == 2 ? args[1].toInt(&isNumber) : 0;
    if (!isNumber || count < 1) {
        std::fprintf(stderr, "usage: vorel-bench %s DIR N\n", usage);
        return std::nullopt;
    }
    const QDir dir(args[0]);
    if (!dir.exists()) {
        std::fprintf(stderr, "vorel-bench: no folder %s\n", qPrintable(args[0]));
        return std::nullopt;
    }
    return std::pair(dir, count);
}

// Creates N files in a watched folder from another thread, so events arrive
// while the event loop runs as they would from another program, and reports
// how many change reports came and when the last one came after the last change.
int watchFolder(const QStringList &args)
{
    const auto parsed = folderAndCount(args, "watch-events");
    if (!parsed)
        return 2;
    const auto &[dir, count] = *parsed;

    QElapsedTimer clock;
    clock.start();
    QList<qint64> reportTimes;
    DirectoryWatcher watcher([&] { reportTimes.append(clock.nsecsElapsed()); });
    watcher.watch(QUrl::fromLocalFile(dir.absolutePath()));
    // Set up in the background.
    while (!watcher.isWatching() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!watcher.isWatching()) {
        std::fprintf(stderr, "vorel-bench: cannot watch %s\n", qPrintable(args[0]));
        return 1;
    }

    std::atomic<qint64> firstChange{-1};
    std::atomic<qint64> lastChange{-1};
    std::atomic<bool> writerDone{false};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            if (!createBenchFile(dir, i))
                ++failures;
            const qint64 now = clock.nsecsElapsed();
            if (i == 0)
                firstChange = now;
            lastChange = now;
        }
        writerDone = true;
    });

    // Run the loop until a full second has passed after the last change, long
    // past the quiet period, so late reports are counted too.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (writerDone && clock.nsecsElapsed() - lastChange > 1'000'000'000)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    writer.join();
    watcher.stop();

    for (int i = 0; i < count; ++i)
        QFile::remove(dir.filePath(benchFileName(i)));
    if (failures > 0) {
        std::fprintf(stderr, "vorel-bench: %d files could not be created\n", failures.load());
        return 1;
    }

    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    QStringList fields{QStringLiteral("%1 files").arg(count),
                       QStringLiteral("writing %1 ms").arg(ms(lastChange - firstChange)),
                       QStringLiteral("%1 reports").arg(reportTimes.size())};
    if (!reportTimes.isEmpty()) {
        fields.append(QStringLiteral("first report %1 ms after the first change")
                          .arg(ms(reportTimes.first() - firstChange)));
        fields.append(QStringLiteral("last report %1 ms after the last change")
                          .arg(ms(reportTimes.last() - lastChange)));
    }
    printResult(QStringLiteral("watch"), fields);
    return reportTimes.isEmpty() ? 1 : 0;
}

// Opens a pane on DIR, adds N files from another thread and times how long
// after the last change the pane shows them all, counting full listings (there
// should be none: the watcher names the new entries and only they are read).
int watchPane(const QStringList &args)
{
    const auto parsed = folderAndCount(args, "watch");
    if (!parsed)
        return 2;
    const auto &[dir, count] = *parsed;
    BenchPaneServices bench;
    PaneViewController pane(QUrl::fromLocalFile(dir.absolutePath()), ViewMode::List,
                            bench.services());
    pane.resize(1000, 700);
    pane.show();
    QElapsedTimer clock;
    clock.start();
    while (pane.isLoading() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (pane.isLoading() || !pane.isWatchingFolder()) {
        std::fprintf(stderr, "vorel-bench: %s did not load or cannot be watched\n",
                     qPrintable(args[0]));
        return 1;
    }
    const qsizetype before = pane.visibleItems().size();
    int listings = 0;
    int updates = 0;
    QObject::connect(&pane, &PaneViewController::folderLoaded, [&listings] { ++listings; });
    qint64 shownAt = -1;
    QObject::connect(&pane, &PaneViewController::entriesUpdated, [&] {
        ++updates;
        if (shownAt < 0 && pane.visibleItems().size() == before + count) {
            pane.repaint();
            shownAt = clock.nsecsElapsed();
        }
    });

    MainThreadMeter meter;
    std::atomic<qint64> lastChange{-1};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            if (!createBenchFile(dir, i))
                ++failures;
            lastChange = clock.nsecsElapsed();
        }
    });
    writer.join();
    while (shownAt < 0 && clock.nsecsElapsed() - lastChange < 30'000'000'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 longest = meter.longestGap();

    for (int i = 0; i < count; ++i)
        QFile::remove(dir.filePath(benchFileName(i)));
    if (failures > 0) {
        std::fprintf(stderr, "vorel-bench: %d files could not be created\n", failures.load());
        return 1;
    }
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    const qint64 quietNs = std::chrono::nanoseconds(DirectoryWatcher::quietPeriod).count();
    QStringList fields{QStringLiteral("%1 items").arg(before),
                       QStringLiteral("%1 added").arg(count)};
    if (shownAt >= 0) {
        fields.append(
            QStringLiteral("shown %1 ms after the last change").arg(ms(shownAt - lastChange)));
        fields.append(
            QStringLiteral("%1 ms after the quiet period").arg(ms(shownAt - lastChange - quietNs)));
    } else {
        fields.append(QStringLiteral("NOT shown"));
    }
    fields.append(QStringLiteral("%1 entry updates").arg(updates));
    fields.append(QStringLiteral("%1 re-lists").arg(listings));
    fields.append(QStringLiteral("longest main-thread block %1 ms").arg(longest));
    printResult(QStringLiteral("watch"), fields);
    return shownAt >= 0 ? 0 : 1;
}

// Two panes on DIR, one in the folder's listing order (by name) and one by date, as the
// two panes of a window show a folder in two orders. BATCHES times, files are made and
// others deleted from another thread, and once both panes show the change, the longest
// block of the main thread during that batch is noted: the pane in the order of its own
// puts the watch's entries into its own list.
int watchOrders(const QStringList &args)
{
    const auto parsed = folderAndCount(args, "watch-orders");
    if (!parsed)
        return 2;
    const auto &[dir, batches] = *parsed;
    BenchPaneServices bench;
    const QUrl folder = QUrl::fromLocalFile(dir.absolutePath());
    PaneViewController byName(folder, ViewMode::List, bench.services());
    byName.resize(1000, 700);
    byName.show();
    QElapsedTimer clock;
    clock.start();
    while (byName.isLoading() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    PaneViewController byDate(folder, ViewMode::List, bench.services());
    byDate.resize(1000, 700);
    byDate.show();
    while (byDate.isLoading() && clock.elapsed() < 240000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    byDate.setSort(SortKey::Modified, false);
    while (!byDate.isSorted() && clock.elapsed() < 360000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    spinFor(500);
    if (byName.isLoading() || byDate.isLoading() || !byDate.isSorted()
        || !byName.isWatchingFolder()) {
        std::fprintf(stderr, "vorel-bench: %s did not load or cannot be watched\n",
                     qPrintable(args[0]));
        return 1;
    }
    const qsizetype before = byName.visibleItems().size();

    // Each batch makes `made` files and deletes half of those the one before made.
    constexpr int made = 20;
    MainThreadMeter meter;
    QList<qint64> blocks;
    QList<qint64> shownAfter;
    int failures = 0;
    qsizetype expected = before;
    for (int batch = 0; batch < batches; ++batch) {
        spinFor(50);
        meter.reset();
        std::atomic<qint64> lastChange{-1};
        std::thread writer([&] {
            for (int i = 0; i < made; ++i) {
                if (!createBenchFile(dir, batch * made + i))
                    ++failures;
            }
            for (int i = 0; batch > 0 && i < made / 2; ++i) {
                if (!QFile::remove(dir.filePath(benchFileName((batch - 1) * made + i))))
                    ++failures;
            }
            lastChange = clock.nsecsElapsed();
        });
        writer.join();
        expected += batch > 0 ? made - made / 2 : made;
        const auto shown = [&] {
            return byName.visibleItems().size() == expected
                   && byDate.visibleItems().size() == expected && byDate.isSorted();
        };
        while (!shown() && clock.nsecsElapsed() - lastChange < 30'000'000'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!shown()) {
            std::fprintf(stderr, "vorel-bench: batch %d was not shown\n", batch);
            ++failures;
            break;
        }
        shownAfter.append((clock.nsecsElapsed() - lastChange) / 1'000'000);
        // What the change leaves to do after it shows still counts as the batch's.
        spinFor(200);
        blocks.append(meter.longestGap());
    }

    for (int i = 0; i < batches * made; ++i)
        QFile::remove(dir.filePath(benchFileName(i)));
    if (blocks.isEmpty())
        return 1;
    const auto listText = [](const QList<qint64> &values) {
        QStringList texts;
        for (const qint64 value : values)
            texts.append(QString::number(value));
        return texts.join(u' ');
    };
    const auto median = [](QList<qint64> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    printResult(
        QStringLiteral("watch-orders"),
        {QStringLiteral("%1 items").arg(before),
         QStringLiteral("%1 batches of %2 made, %3 deleted")
             .arg(blocks.size())
             .arg(made)
             .arg(made / 2),
         QStringLiteral("longest main-thread block per batch: median %1 ms, most %2 ms")
             .arg(median(blocks))
             .arg(*std::max_element(blocks.cbegin(), blocks.cend())),
         QStringLiteral("shown after the last change: median %1 ms").arg(median(shownAfter)),
         QStringLiteral("blocks %1 ms").arg(listText(blocks))});
    return failures == 0 ? 0 : 1;
}

// Opens a pane in the list on the folder above SUB, opens SUB in the list, then makes N
// files in SUB from another thread and deletes them again, and times each batch from
// the last change to the rows shown under SUB: the wall time, the main thread's own
// time meanwhile, and the longest main-thread block.
int watchExpanded(const QStringList &args)
{
    const auto parsed = folderAndCount(args, "watch-expanded");
    if (!parsed)
        return 2;
    const auto &[dir, count] = *parsed;
    const QString sub = dir.absolutePath();
    const QString parent = QFileInfo(sub).absolutePath();
    BenchPaneServices bench;
    PaneViewController pane(QUrl::fromLocalFile(parent), ViewMode::List, bench.services());
    pane.resize(1000, 700);
    pane.show();
    QElapsedTimer clock;
    clock.start();
    while (pane.isLoading() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    auto *list = dynamic_cast<ListViewController *>(pane.content());
    if (pane.isLoading() || list == nullptr) {
        std::fprintf(stderr, "vorel-bench: %s did not load\n", qPrintable(parent));
        return 1;
    }
    FileTreeModel *model = list->model();
    const QUrl subUrl = QUrl::fromLocalFile(sub);
    FileNode *node = model->nodeForUrl(subUrl);
    if (node == nullptr) {
        std::fprintf(stderr, "vorel-bench: %s is not shown\n", qPrintable(sub));
        return 1;
    }
    const QPersistentModelIndex folder = model->indexForNode(node);
    list->outlineView()->expand(folder);
    const qint64 expectedRows = qint64(QDir(sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                           | QDir::Hidden | QDir::System)
                                           .size());
    while ((!folder.isValid() || model->rowCount(folder) < expectedRows)
           && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const int before = folder.isValid() ? model->rowCount(folder) : 0;
    if (before < expectedRows) {
        std::fprintf(stderr, "vorel-bench: %s did not open\n", qPrintable(sub));
        return 1;
    }
    // The rows settle (the watch is set up, the first rows drawn).
    spinFor(1500);
    // A row selected in the folder, as when the user works in it.
    list->outlineView()->setCurrentIndex(model->index(before / 2, 0, folder));

    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    const auto threadCpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    // Waits in the event loop, which sleeps while nothing is to do, until `done` or
    // `limitMs` passed, checking at each change of the rows.
    const auto waitFor = [&](const std::function<bool()> &done, int limitMs) {
        QEventLoop loop;
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const QList<QMetaObject::Connection> connections{
            QObject::connect(model, &QAbstractItemModel::rowsInserted, &loop, check),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, &loop, check),
            QObject::connect(model, &QAbstractItemModel::modelReset, &loop, check),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, &loop, check)};
        limit.start(limitMs);
        if (!done())
            loop.exec();
    };
    // The main thread's time at rest, for comparison: a view's own timers run meanwhile.
    const qint64 idleCpu = threadCpuNs();
    waitFor([] { return false; }, 500);
    QStringList fields{QStringLiteral("%1 rows open").arg(before),
                       QStringLiteral("%1 made, then deleted").arg(count),
                       QStringLiteral("main thread at rest %1 ms per 500 ms")
                           .arg(ms(threadCpuNs() - idleCpu))};
    bool allShown = true;
    for (const bool makes : {true, false}) {
        const int wanted = makes ? before + count : before;
        MainThreadMeter meter;
        std::atomic<qint64> lastChange{-1};
        std::atomic<int> failures{0};
        std::thread writer([&] {
            for (int i = 0; i < count; ++i) {
                if (makes ? !createBenchFile(dir, i) : !QFile::remove(dir.filePath(benchFileName(i))))
                    ++failures;
                lastChange = clock.nsecsElapsed();
            }
        });
        writer.join();
        const qint64 cpuAtChange = threadCpuNs();
        qint64 shownAt = -1;
        qint64 cpuAtShown = 0;
        waitFor([&] { return folder.isValid() && model->rowCount(folder) == wanted; }, 30000);
        if (folder.isValid() && model->rowCount(folder) == wanted) {
            list->outlineView()->viewport()->repaint();
            shownAt = clock.nsecsElapsed();
            cpuAtShown = threadCpuNs();
        }
        const QString batch = makes ? QStringLiteral("made") : QStringLiteral("deleted");
        if (failures > 0 || shownAt < 0) {
            fields.append(QStringLiteral("%1: NOT shown").arg(batch));
            allShown = false;
            continue;
        }
        fields.append(QStringLiteral("%1: shown %2 ms after the last change, main thread %3 ms, "
                                     "longest block %4 ms")
                          .arg(batch, ms(shownAt - lastChange), ms(cpuAtShown - cpuAtChange))
                          .arg(meter.longestGap()));
    }
    for (int i = 0; i < count; ++i)
        QFile::remove(dir.filePath(benchFileName(i)));
    fields.append(QStringLiteral("selection %1")
                      .arg(list->outlineView()->currentIndex().parent() == QModelIndex(folder)
                               ? QStringLiteral("kept")
                               : QStringLiteral("lost")));
    printResult(QStringLiteral("watch-expanded"), fields);
    return allShown ? 0 : 1;
}

// The watcher alone: how many reports N changes give, and when.
const CommandRegistrar watchEventsCommand("watch-events", "watch-events DIR N", watchFolder);
const CommandRegistrar watchCommand("watch", "watch DIR N", watchPane, NeedsWidgets::Yes);
const CommandRegistrar
    watchOrdersCommand("watch-orders", "watch-orders DIR BATCHES", watchOrders, NeedsWidgets::Yes);
// A folder open in the list beside the pane's own: SUB is opened in a pane on its parent.
const CommandRegistrar watchExpandedCommand("watch-expanded",
                                            "watch-expanded SUB N",
                                            watchExpanded,
                                            NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
