#include "bench/Commands.h"
#include "model/FolderListing.h"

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
    const QUrl folder = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
    // A sorted listing makes its sort keys while it reads and puts each record
    // straight in its place, so it has no separate sort to time.
    auto items = sorted ? readSortedFolderItems(folder, true, FileSortOrder{})
                        : readFolderItems(folder, true);
    if (!items) {
        std::fprintf(stderr, "%s\n", qPrintable(items.error().message));
        return 1;
    }
    const qint64 listed = timer.elapsed();
    printResult(sorted ? QStringLiteral("list-sorted") : QStringLiteral("list"),
                {QStringLiteral("%1 items").arg(items->size()), QStringLiteral("%1 ms").arg(listed),
                 sorted ? QStringLiteral("listed and sorted in one pass")
                        : QStringLiteral("listing %1 ms").arg(listed)});
    return 0;
}

int list(const QStringList &args) { return listFolder(args, false); }

int listSorted(const QStringList &args) { return listFolder(args, true); }

const CommandRegistrar listCommand("list", "list DIR", list);
const CommandRegistrar listSortedCommand("list-sorted", "list-sorted DIR", listSorted);

} // namespace

} // namespace Vorel::Bench
