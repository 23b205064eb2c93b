/*
 * Times how the file tree model takes a changed listing of an open folder. One folder is filled
 * with numbered files, then given half of them, then all of them again; the last two steps are
 * clocked apart while the model's row signals are counted. Both listings are built before the
 * clock starts, so making them is not part of the times.
 */
#include "bench/Commands.h"
#include "views/FileTreeModel.h"

#include <QElapsedTimer>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// Numbers are padded to six digits, so text order matches number order up to 999999. A step of 2
// yields a subset of the step 1 list with equal names, URLs and sizes: a count of 5 gives 0, 2 and
// 4, which fills the 5 / 2 + 1 = 3 places reserved.
QList<FileItem> childrenOf(const QUrl &folder, int count, int step)
{
    QList<FileItem> items;
    items.reserve(count / step + 1);
    for (int n = 0; n < count; n += step) {
        FileItem item;
        item.name = QStringLiteral("file-%1").arg(n, 6, 10, QChar(u'0'));
        item.setUrl(QUrl(folder.toString() + u'/' + item.name));
        item.size = n;
        items.append(item);
    }
    return items;
}

// A folder open in the list view, read again after every other file of it went, and
// again after they came back: the rows are taken one run at a time, each run a
// removal or insertion the views are told of.
int openFolderRows(const QStringList &args)
{
    const int count = args.isEmpty() ? 100'000 : args[0].toInt();
    if (count <= 0) {
        std::fprintf(stderr, "usage: vorel-bench open-folder-rows [COUNT]\n");
        return 2;
    }
    FileTreeModel model;
    FileItem top;
    top.name = QStringLiteral("top");
    top.setUrl(QUrl::fromLocalFile(QStringLiteral("/bench/top")));
    top.isFolder = true;
    model.setRoots({top});
    FileNode *node = model.nodeAt(model.index(0, 0));
    model.loadChildren(node);
    const QList<FileItem> all = childrenOf(top.url(), count, 1);
    const QList<FileItem> half = childrenOf(top.url(), count, 2);
    model.setFolderChildren(top.url(), all);

    int removals = 0;
    int insertions = 0;
    // Connected after the first fill, so its insertions stay out of the counts.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&removals] { ++removals; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&insertions] { ++insertions; });

    QElapsedTimer timer;
    timer.start();
    model.setFolderChildren(top.url(), half);
    const qint64 removed = timer.restart();
    model.setFolderChildren(top.url(), all);
    const qint64 inserted = timer.elapsed();
    // A wrong row count makes the timings meaningless, so the run ends with 1 and prints no
    // result.
    if (model.rowCount(model.index(0, 0)) != count) {
        std::fprintf(stderr, "the folder shows %d rows, not %d\n",
                     model.rowCount(model.index(0, 0)), count);
        return 1;
    }
    printResult(QStringLiteral("open-folder-rows"),
                {QStringLiteral("%1 items").arg(count),
                 QStringLiteral("every other gone %1 ms (%2 removals)").arg(removed).arg(removals),
                 QStringLiteral("back again %1 ms (%2 insertions)").arg(inserted).arg(insertions)});
    return 0;
}

const CommandRegistrar
    openFolderRowsCommand("open-folder-rows", "open-folder-rows [COUNT]", openFolderRows);

} // namespace

} // namespace Vorel::Bench
