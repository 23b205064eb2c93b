#include "bench/Commands.h"
#include "model/FolderScanner.h"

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

} // namespace

} // namespace Vorel::Bench
