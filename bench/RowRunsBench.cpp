#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/PaneViewController.h"
#include "model/RowChanges.h"
#include "model/RowDiff.h"
#include "model/ViewMode.h"
#include "views/ColumnViewController.h"
#include "views/FileCollectionView.h"
#include "views/FileContentView.h"
#include "views/FileItemListModel.h"
#include "views/FileTreeModel.h"
#include "views/GalleryViewController.h"
#include "views/IconViewController.h"
#include "views/ListViewController.h"
#include "views/RunSteps.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace Vorel::Bench {

namespace {

qint64 threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A row of the views' rows: "r" and its number, in order of the number.
FileItem rowItem(qsizetype number)
{
    FileItem item;
    item.name = QStringLiteral("r%1.txt").arg(number, 8, 10, QChar(u'0'));
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/bench-rows/") + item.name));
    item.size = number;
    item.setKind(QStringLiteral("Plain Text Document"));
    return item;
}

// The main thread's time for one piece of work, what the event loop does at once after it
// (the layout it posted) and a paint of the window: the thread's own time, which other
// work on the machine leaves out, and the time on the clock. The icon, column and gallery
// views lay their rows out in slices after that, as much after a change taken as runs as
// after the rows shown whole.
struct Spent
{
    double cpuMs = 0;
    double wallMs = 0;
};

template <typename Work> Spent timeOnMainThread(QWidget &window, Work work)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu = threadCpuMicroseconds();
    work();
    QCoreApplication::processEvents();
    window.repaint();
    QCoreApplication::processEvents();
    return {double(threadCpuMicroseconds() - cpu) / 1000.0, double(clock.nsecsElapsed()) / 1e6};
}

// Lifts the run budget of the model behind the pane's view, so that every change is timed
// taken as runs; whether the view is one that takes runs.
bool liftRunBudget(FileContentView &view)
{
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max() / 4;
    if (auto *list = dynamic_cast<ListViewController *>(&view)) {
        list->model()->setRunStepBudget(unbounded);
        return true;
    }
    if (auto *icons = dynamic_cast<IconViewController *>(&view)) {
        icons->model()->setRunStepBudget(unbounded);
        return true;
    }
    if (auto *gallery = dynamic_cast<GalleryViewController *>(&view)) {
        gallery->model()->setRunStepBudget(unbounded);
        return true;
    }
    if (auto *columns = dynamic_cast<ColumnViewController *>(&view)) {
        if (FileCollectionView *first = columns->columnList(0)) {
            first->fileModel()->setRunStepBudget(unbounded);
            return true;
        }
    }
    return false;
}

// The best of `rounds` times of showing `after` in place of `before` in the pane's view,
// a row in the middle selected and current: as `changes` taken run by run, or whole.
Spent bestTime(PaneViewController &pane,
               const QList<FileItem> &before,
               const QList<FileItem> &after,
               const RowChanges *changes,
               int rounds,
               bool &taken)
{
    FileContentView &view = *pane.content();
    const QUrl folder = pane.location();
    Spent best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    taken = true;
    for (int round = 0; round < rounds; ++round) {
        view.showItems(before, folder);
        view.selectItems({before.at(before.size() / 2).url()});
        pane.repaint();
        spinFor(150);
        if (changes != nullptr && !liftRunBudget(view))
            return {};
        const Spent spent = timeOnMainThread(pane, [&] {
            if (changes != nullptr)
                taken = taken && view.changeItems(after, *changes);
            else
                view.showItems(after, folder);
        });
        best.cpuMs = std::min(best.cpuMs, spent.cpuMs);
        best.wallMs = std::min(best.wallMs, spent.wallMs);
    }
    return best;
}

QString msText(double ms) { return QString::number(ms, 'f', 1); }

// row-runs [--mode MODE] [ROWS...]: in each view (or the one named), views of ROWS rows
// (1,000, 10,000 and 100,000 by default) take rows inserted between theirs in N runs,
// N from 4 up, and the main thread's time for it (the steps, the layout and a paint) is
// printed beside that of showing the same new rows whole, and whether the view's run
// budget takes such a change as runs. N grows until the runs cost well past the rows whole.
int rowRuns(const QStringList &args)
{
    QList<ViewMode> modes{ViewMode::List, ViewMode::Icons, ViewMode::Columns, ViewMode::Gallery};
    QList<qsizetype> rowCounts;
    for (qsizetype at = 0; at < args.size(); ++at) {
        if (args[at] == QStringLiteral("--mode") && at + 1 < args.size()) {
            const std::optional<ViewMode> mode = viewModeFromRawValue(args[++at]);
            if (!mode) {
                std::fprintf(stderr, "row-runs: --mode takes icons, list, columns or gallery\n");
                return 2;
            }
            modes = {*mode};
            continue;
        }
        bool isNumber = false;
        const qsizetype rows = args[at].toLongLong(&isNumber);
        if (!isNumber || rows < 8) {
            std::fprintf(stderr, "usage: vorel-bench row-runs [--mode MODE] [ROWS...]\n");
            return 2;
        }
        rowCounts.append(rows);
    }
    if (rowCounts.isEmpty())
        rowCounts = {1000, 10000, 100000};
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "row-runs needs a QApplication\n");
        return 1;
    }
    QTemporaryDir folder;
    BenchPaneServices bench;
    constexpr int rounds = 3;
    for (const ViewMode mode : modes) {
        PaneViewController pane(QUrl::fromLocalFile(folder.path()), mode, bench.services());
        pane.resize(1000, 700);
        pane.show();
        if (!runUntil([&pane] { return !pane.isLoading(); }, 60000)) {
            std::fprintf(stderr, "row-runs: the empty folder did not load\n");
            return 1;
        }
        for (const qsizetype rows : rowCounts) {
            QList<FileItem> before;
            before.reserve(rows);
            for (qsizetype row = 0; row < rows; ++row)
                before.append(rowItem(2 * row));
            bool taken = true;
            for (qsizetype runs = 4; runs <= rows / 2; runs *= 4) {
                // Every rows/runs rows a new row comes, or (every other time) a row goes:
                // each its own run, as a search's hits come and go between the rows shown
                // in their sorted order.
                QList<FileItem> after;
                after.reserve(rows + runs);
                const qsizetype every = rows / runs;
                qsizetype made = 0;
                for (qsizetype row = 0; row < rows; ++row) {
                    const bool isRunRow = row % every == every / 2 && made < runs;
                    if (isRunRow && made++ % 2 == 1)
                        continue;
                    after.append(before.at(row));
                    if (isRunRow)
                        after.append(rowItem(2 * row + 1));
                }
                const RowChanges changes = rowChangesOf(rowDiff(before, after), after);
                const qsizetype runCount = changes.removed.size() + changes.inserted.size();
                const Spent asWhole = bestTime(pane, before, after, nullptr, rounds, taken);
                const Spent asRuns = bestTime(pane, before, after, &changes, rounds, taken);
                const bool fits = fitsRunBudget(changes, rows, runStepBudget);
                printResult(QStringLiteral("row-runs %1").arg(viewModeRawValue(mode)),
                            {QStringLiteral("%1 rows").arg(rows),
                             QStringLiteral("%1 runs").arg(runCount),
                             QStringLiteral("runs × rows %1").arg(qint64(runCount) * rows),
                             QStringLiteral("runs %1 ms (%2 ms on the clock)")
                                 .arg(msText(asRuns.cpuMs), msText(asRuns.wallMs)),
                             QStringLiteral("whole %1 ms (%2 ms on the clock)")
                                 .arg(msText(asWhole.cpuMs), msText(asWhole.wallMs)),
                             QStringLiteral("runs over whole %1 ms")
                                 .arg(msText(asRuns.cpuMs - asWhole.cpuMs)),
                             taken ? QStringLiteral("taken as runs") : QStringLiteral("REFUSED"),
                             fits ? QStringLiteral("within the budget")
                                  : QStringLiteral("past the budget")});
                // Well past the rows shown whole: more runs only cost more.
                if (asRuns.cpuMs > asWhole.cpuMs + 200)
                    break;
            }
        }
    }
    return 0;
}

const CommandRegistrar
    rowRunsCommand("row-runs", "row-runs [--mode MODE] [ROWS...]", rowRuns, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
