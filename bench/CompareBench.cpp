/*
 * Times one folder comparison and prints how many rows it gave per status. Both folder arguments
 * become absolute file URLs, compareFolders runs once under the timer, and its differences are
 * tallied afterwards, outside the measured time. The static registrar at the end enters the
 * command in the shared registry, where runCommand finds it by name.
 */
#include "bench/Commands.h"
#include "operations/FolderComparison.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <cstdio>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

// compare [--hidden] LEFT RIGHT: the rows of a folder comparison per status, the
// identical files, the time and the peak memory.
int compare(const QStringList &args)
{
    QStringList rest = args;
    bool showHidden = true;
    // The flag counts only as the first argument; anywhere else it is taken for a folder.
    if (!rest.isEmpty() && rest.first() == u"--no-hidden") {
        showHidden = false;
        rest.removeFirst();
    }
    if (rest.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench compare [--no-hidden] LEFT RIGHT\n");
        return 2;
    }
    const QUrl left = urlFromLocalPath(QFile::encodeName(QDir(rest[0]).absolutePath()));
    const QUrl right = urlFromLocalPath(QFile::encodeName(QDir(rest[1]).absolutePath()));
    QElapsedTimer timer;
    timer.start();
    const FolderComparison comparison = compareFolders(left, right, showHidden);
    const qint64 ms = timer.elapsed();
    qint64 counts[5] = {};
    // The status is the index, so it must lie in 0 to 4, and the labels below must follow the
    // enum's order.
    for (const SyncDifference &row : comparison.differences)
        ++counts[int(row.status)];
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    printResult(QStringLiteral("compare"),
                {QStringLiteral("%1 onlyLeft").arg(counts[0]),
                 QStringLiteral("%1 onlyRight").arg(counts[1]),
                 QStringLiteral("%1 leftNewer").arg(counts[2]),
                 QStringLiteral("%1 rightNewer").arg(counts[3]),
                 QStringLiteral("%1 conflict").arg(counts[4]),
                 QStringLiteral("%1 identical").arg(comparison.identicalCount),
                 QStringLiteral("%1 ms").arg(ms),
                 QStringLiteral("%1 MiB peak RSS").arg(usage.ru_maxrss / 1024)});
    return 0;
}

const CommandRegistrar compareCommand("compare", "compare [--no-hidden] LEFT RIGHT", compare);

} // namespace

} // namespace Vorel::Bench
