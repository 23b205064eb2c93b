/*
 * Times how a pane's filter holds up the main thread while text is typed, then how long the search
 * that follows takes. One pane and one meter serve both phases, and the meter is reset before each
 * measurement, so a block is charged to the step that caused it.
 */
#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/PaneViewController.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// TEXT typed into a pane on DIR one character every 80 ms (inside the search's
// wait), then the search run to its end: the longest main-thread block per keystroke.
int typeBench(const QStringList &args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench type DIR TEXT\n");
        return 2;
    }
    BenchPaneServices bench;
    PaneViewController pane(QUrl::fromLocalFile(QDir(args[0]).absolutePath()), ViewMode::List,
                            bench.services());
    pane.resize(1000, 700);
    pane.show();
    QElapsedTimer load;
    load.start();
    // Loading gets at most 60 s; after that the run goes on with whatever items the pane has.
    while (pane.isLoading() && load.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    spinFor(300);

    MainThreadMeter meter;
    QStringList fields{QStringLiteral("%1 items").arg(pane.allItems().size())};
    qint64 worst = 0;
    const QString text = args[1];
    // Here i is a prefix length, not an index: "abc" sets the filter to "a", "ab", then "abc". An
    // empty TEXT skips the loop and leaves worst at 0.
    for (qsizetype i = 1; i <= text.size(); ++i) {
        spinFor(5);
        meter.reset();
        pane.setFilterText(text.left(i));
        spinFor(80);
        worst = std::max(worst, meter.longestGap());
        fields.append(QStringLiteral("'%1' %2 ms").arg(text.left(i)).arg(meter.longestGap()));
    }
    meter.reset();
    QElapsedTimer search;
    // Starts after the last keystroke's 80 ms, so the printed search time leaves that slice out.
    search.start();
    // showsSearch() is tested first, so search() is not called until the pane shows one. A printed
    // time of about 120000 ms means the wait ran out.
    while (!(pane.showsSearch() && pane.search().isFinished()) && search.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    fields.append(QStringLiteral("search %1 ms").arg(search.elapsed()));
    fields.append(QStringLiteral("%1 results").arg(pane.visibleItems().size()));
    fields.append(QStringLiteral("longest block while searching %1 ms").arg(meter.longestGap()));
    fields.append(QStringLiteral("longest per keystroke %1 ms").arg(worst));
    printResult(QStringLiteral("type"), fields);
    return 0;
}

const CommandRegistrar typeCommand("type", "type DIR TEXT", typeBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
