#include "bench/Commands.h"
#include "operations/BatchRenamer.h"
#include "platform/DirectoryStream.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <dirent.h>

namespace Vorel::Bench {

namespace {

// The previews of every file of DIR under the rules one keystroke of the sheet
// recomputes: a regular-expression Replace of (\d+) by #$1, a Number rule and Change
// Case, with the "already exists" test of every changed name.
int renamePreview(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench rename-preview DIR\n");
        return 2;
    }
    const QByteArray folder = QFile::encodeName(QDir(args[0]).absolutePath());
    QElapsedTimer listTimer;
    listTimer.start();
    auto stream = DirectoryStream::open(folder);
    if (!stream) {
        std::fprintf(stderr, "%s\n", qPrintable(stream.error().message));
        return 1;
    }
    QList<QByteArray> names;
    (void)stream->forEach([&names](const DirectoryStream::Entry &entry) {
        if (entry.type != DT_DIR)
            names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
        return true;
    });
    // The pane hands the sheet its items sorted.
    std::sort(names.begin(), names.end());
    QList<QUrl> urls;
    urls.reserve(names.size());
    const QUrl folderUrl = urlFromLocalPath(folder);
    for (const QByteArray &name : std::as_const(names))
        urls.append(childUrl(folderUrl, name));
    const qint64 listed = listTimer.elapsed();

    BatchRenamer renamer;
    renamer.rules = {
        {RenameRule::Replace{QStringLiteral("(\\d+)"), QStringLiteral("#$1"), true, false}},
        {RenameRule::Number{}},
        {RenameRule::ChangeCase{RenameRule::LetterCase::Lower}},
    };
    QElapsedTimer timer;
    timer.start();
    const QList<BatchRenamer::Preview> previews = renamer.computeRenamePreviews(urls);
    const qint64 elapsed = timer.elapsed();
    const auto problems = std::count_if(previews.cbegin(), previews.cend(),
                                        [](const auto &preview) { return preview.problem; });
    printResult(QStringLiteral("rename-preview"),
                {QStringLiteral("%1 items").arg(previews.size()),
                 QStringLiteral("%1 problems").arg(problems), QStringLiteral("%1 ms").arg(elapsed),
                 QStringLiteral("list %1 ms").arg(listed)});
    return 0;
}

const CommandRegistrar renamePreviewCommand("rename-preview", "rename-preview DIR", renamePreview);

} // namespace

} // namespace Vorel::Bench
