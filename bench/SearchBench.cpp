#include "bench/Commands.h"
#include "browser/SearchRanking.h"
#include "model/MetadataQuery.h"
#include "model/NameSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace Qt::StringLiterals;

namespace Vorel::Bench {

namespace {

// The name walk below DIR, hidden entries included, without the pane's limit of
// matches (so that the count can be checked against find); then the ranking of
// what it found, as the pane does on each batch. With --paths, every path found
// is printed too, one a line, so that the matches themselves can be checked.
int searchNames(const QStringList &commandArgs)
{
    QStringList args = commandArgs;
    const bool printPaths = !args.isEmpty() && args.first() == u"--paths";
    if (printPaths)
        args.removeFirst();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench search [--paths] DIR TEXT\n");
        return 2;
    }
    const QUrl root = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
    QMutex lock;
    QList<QUrl> found;
    int batches = 0;
    FolderScanner::Cancellation cancellation;
    QElapsedTimer timer;
    timer.start();
    NameSearch::startNameSearch(args[1], {root}, true, INT_MAX, cancellation,
                                [&](const QList<QUrl> &batch) {
                                    const QMutexLocker locker(&lock);
                                    found.append(batch);
                                    ++batches;
                                });
    const qint64 walked = timer.elapsed();
    QList<FileItem> items;
    items.reserve(found.size());
    for (const QUrl &url : std::as_const(found)) {
        FileItem item;
        item.setUrl(url);
        item.name = url.fileName();
        items.append(item);
    }
    QElapsedTimer rankTimer;
    rankTimer.start();
    // The processor time too: on a loaded machine the ranking's threads wait for a
    // processor, and the wall time then measures the machine more than the ranking.
    timespec cpuBefore{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
    // Handed over as the pane hands over its results.
    const QList<FileItem> ranked = rankSearchResults(std::move(items), args[1], root);
    const qint64 rankMs = rankTimer.elapsed();
    timespec cpuAfter{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
    const double rankCpuMs = double(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e3
                             + double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
    if (printPaths) {
        for (const FileItem &item : ranked)
            std::printf("%s\n", QFile::encodeName(item.url().toLocalFile()).constData());
    }
    printResult(
        QStringLiteral("search-names"),
        {QStringLiteral("%1 items").arg(ranked.size()),
         QStringLiteral("%1 ms").arg(timer.elapsed()), QStringLiteral("walk %1 ms").arg(walked),
         QStringLiteral("%1 batches").arg(batches), QStringLiteral("rank %1 ms").arg(rankMs),
         QStringLiteral("rank processor time %1 ms").arg(rankCpuMs, 0, 'f', 1)});
    return 0;
}

// The name-or-content query below DIR to its finished report, hidden entries
// included and without the cap on reported paths; prints every path found.
int content(const QStringList &args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench content DIR TEXT\n");
        return 2;
    }
    const QUrl root = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
    QEventLoop loop;
    QList<QUrl> found;
    int reports = 0;
    QElapsedTimer timer;
    timer.start();
    MetadataQuery query(MetadataPredicate::nameOrContent(args[1]), root, false,
                        [&](const QList<QUrl> &urls, bool finished) {
                            ++reports;
                            if (finished) {
                                found = urls;
                                loop.quit();
                            }
                        });
    query.setIncludeHidden(true);
    query.setResultLimit(INT_MAX);
    query.start();
    loop.exec();
    const qint64 elapsed = timer.elapsed();
    for (const QUrl &url : std::as_const(found))
        std::printf("%s\n", url.toLocalFile().toLocal8Bit().constData());
    printResult(QStringLiteral("content"),
                {QStringLiteral("%1 items").arg(found.size()), QStringLiteral("%1 ms").arg(elapsed),
                 QStringLiteral("%1 reports").arg(reports)});
    return 0;
}

// vorel-bench live-results DIR TEXT: once a name-or-content query over DIR has
// gathered, a file whose name holds TEXT is made in DIR and then removed again, as
// another program would; prints how long each took to show in the query's reports
// (both are matched again as the watch of DIR, which holds a result, reports them).
int liveResults(const QStringList &args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench live-results DIR TEXT\n");
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath();
    const QString made = QDir(folder).filePath(u"vorel-bench-live-"_s + args[1] + u".txt"_s);
    const QUrl madeUrl = QUrl::fromLocalFile(made);
    QEventLoop loop;
    std::function<bool(const QList<QUrl> &)> waitingFor;
    bool gathered = false;
    MetadataQuery query(MetadataPredicate::nameOrContent(args[1]), QUrl::fromLocalFile(folder),
                        false, [&](const QList<QUrl> &urls, bool finished) {
                            gathered = gathered || finished;
                            if (gathered && (!waitingFor || waitingFor(urls)))
                                loop.quit();
                        });
    query.setIncludeHidden(true);
    query.start();
    loop.exec();
    QElapsedTimer timer;
    // Appearing.
    waitingFor = [&madeUrl](const QList<QUrl> &urls) { return urls.contains(madeUrl); };
    QFile file(made);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.close();
    timer.start();
    loop.exec();
    const qint64 appearMs = timer.elapsed();
    // Leaving, a moment later, as a user would remove a result on show: by then the
    // watch of its folder, set up off the main thread, holds.
    waitingFor = [&madeUrl](const QList<QUrl> &urls) { return !urls.contains(madeUrl); };
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    QFile::remove(made);
    timer.restart();
    loop.exec();
    const qint64 leaveMs = timer.elapsed();
    printResult(QStringLiteral("live-results"),
                {QStringLiteral("new match shown after %1 ms").arg(appearMs),
                 QStringLiteral("removed item gone after %1 ms").arg(leaveMs)});
    return 0;
}

const CommandRegistrar liveResultsCommand("live-results", "live-results DIR TEXT", liveResults);
const CommandRegistrar searchCommand("search", "search [--paths] DIR TEXT", searchNames);
const CommandRegistrar
    searchNamesCommand("search-names", "search-names [--paths] DIR TEXT", searchNames);
const CommandRegistrar contentCommand("content", "content DIR TEXT", content);

} // namespace

} // namespace Vorel::Bench
