#include "bench/Commands.h"
#include "model/FolderListing.h"
#include "model/SortOrder.h"

#include <QDir>
#include <cstdio>

namespace Vorel::Bench {

namespace {

int listFolder(const QStringList &args, bool sorted)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench %s DIR\n", sorted ? "list-sorted" : "list");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    auto items = readFolderItems(QUrl::fromLocalFile(QDir(args[0]).absolutePath()), true);
    if (!items) {
        std::fprintf(stderr, "%s\n", qPrintable(items.error().message));
        return 1;
    }
    const qint64 listed = timer.elapsed();
    qint64 sortedMs = 0;
    if (sorted) {
        QElapsedTimer sortTimer;
        sortTimer.start();
        sortItems(*items, FileSortOrder{});
        sortedMs = sortTimer.elapsed();
    }
    printResult(sorted ? QStringLiteral("list-sorted") : QStringLiteral("list"),
                {QStringLiteral("%1 items").arg(items->size()),
                 QStringLiteral("%1 ms").arg(timer.elapsed()),
                 QStringLiteral("listing %1 ms").arg(listed),
                 QStringLiteral("sort %1 ms").arg(sortedMs)});
    return 0;
}

int list(const QStringList &args) { return listFolder(args, false); }

int listSorted(const QStringList &args) { return listFolder(args, true); }

const CommandRegistrar listCommand("list", "list DIR", list);
const CommandRegistrar listSortedCommand("list-sorted", "list-sorted DIR", listSorted);

} // namespace

} // namespace Vorel::Bench
