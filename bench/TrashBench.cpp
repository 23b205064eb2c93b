#include "bench/Commands.h"
#include "platform/LocalPath.h"
#include "platform/TrashContents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::Bench {

namespace {

bool writeSmallFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written;
}

// A trash at `trash` holding `count` items with their records: most are files, every
// tenth a folder holding three nested levels of folders with a few files in each.
bool buildTrash(const QByteArray &trash, int count)
{
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (::mkdir(trash.constData(), 0700) != 0 || ::mkdir(files.constData(), 0700) != 0
        || ::mkdir(info.constData(), 0700) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "item " + QByteArray::number(i) + (i % 10 == 0 ? "" : ".txt");
        const QByteArray item = files + '/' + name;
        if (i % 10 == 0) {
            QByteArray folder = item;
            for (int level = 0; level < 4; ++level) {
                if (level > 0)
                    folder += "/level " + QByteArray::number(level);
                if (::mkdir(folder.constData(), 0755) != 0)
                    return false;
                for (int f = 0; f < 3; ++f) {
                    if (!writeSmallFile(folder + "/file " + QByteArray::number(f), "x\n"))
                        return false;
                }
            }
        } else if (!writeSmallFile(item, "trashed\n")) {
            return false;
        }
        const QByteArray record = "[Trash Info]\nPath=/home/user/" + name.toPercentEncoding("/")
                                  + "\nDeletionDate=2026-01-02T03:04:05\n";
        if (!writeSmallFile(info + '/' + name + ".trashinfo", record))
            return false;
    }
    return true;
}

// The entries below `folder` (not counting itself), by find.
qint64 entriesBelow(const QByteArray &folder)
{
    qint64 n = 0;
    QDir dir(QFile::decodeName(folder));
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        ++n;
        if (entry.isDir() && !entry.isSymLink())
            n += entriesBelow(QFile::encodeName(entry.filePath()));
    }
    return n;
}

// empty-trash --trash DIR [--names FILE]: empties the trash folder DIR as Empty Trash
// does and says what it listed (one "files/NAME" or "info/NAME" a line in FILE).
int emptyGivenTrash(const QByteArray &trash, const QString &namesFile)
{
    QElapsedTimer timer;
    timer.start();
    const TrashListing listing = listTrashContentsOf({trash});
    const EmptyTrashOutcome outcome = removeTrashContents(listing.items);
    const qint64 ms = timer.elapsed();
    if (!namesFile.isEmpty()) {
        QFile out(namesFile);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray &item : listing.items)
            out.write(item.mid(trash.size() + 1) + '\n');
    }
    printResult(QStringLiteral("empty-trash"),
                {QStringLiteral("%1 items").arg(listing.itemCount),
                 QStringLiteral("%1 listed").arg(listing.items.size()),
                 QStringLiteral("%1 gone").arg(outcome.removed),
                 QStringLiteral("%1 left").arg(outcome.left + entriesBelow(trash + "/files")
                                               + entriesBelow(trash + "/info")),
                 QStringLiteral("%1 ms").arg(ms)});
    return outcome.left == 0 ? 0 : 1;
}

// empty-trash [COUNT]: builds a trash of COUNT items (default 25,000) and an identical
// tree beside it, empties the trash as Empty Trash does (listing every item, then removing
// each with its record) and the twin with rm -rf, and prints both times and their ratio.
int emptyTrash(const QStringList &args)
{
    if (args.size() >= 2 && args[0] == u"--trash")
        return emptyGivenTrash(QFile::encodeName(QDir(args[1]).absolutePath()),
                               args.size() == 4 && args[2] == u"--names" ? args[3] : QString());
    bool ok = true;
    const int count = args.isEmpty() ? 25000 : args[0].toInt(&ok);
    if (!ok || count < 1 || args.size() > 1) {
        std::fprintf(stderr, "usage: vorel-bench empty-trash [COUNT | --trash DIR [--names FILE]]\n");
        return 2;
    }
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QByteArray trash = QFile::encodeName(root.filePath(QStringLiteral("Trash")));
    const QByteArray twin = QFile::encodeName(root.filePath(QStringLiteral("twin")));
    if (!buildTrash(trash, count) || !buildTrash(twin, count)) {
        std::fprintf(stderr, "empty-trash: could not build the trees in %s\n",
                     qPrintable(root.path()));
        return 1;
    }
    const qint64 entries = entriesBelow(trash);
    ::sync(); // neither removal pays for the other's writes
    QElapsedTimer timer;
    timer.start();
    const TrashListing listing = listTrashContentsOf({trash});
    const EmptyTrashOutcome outcome = removeTrashContents(listing.items);
    const double vorelMs = double(timer.nsecsElapsed()) / 1e6;
    const qint64 left = entriesBelow(trash + "/files") + entriesBelow(trash + "/info");
    const double rmMs = bestToolRunMs(1, QStringLiteral("/bin/rm"),
                                      {QStringLiteral("-rf"), QFile::decodeName(twin)});
    printResult(QStringLiteral("empty-trash"),
                {QStringLiteral("%1 items").arg(listing.itemCount),
                 QStringLiteral("%1 entries").arg(entries),
                 QStringLiteral("%1 gone").arg(outcome.removed),
                 QStringLiteral("%1 left").arg(left + outcome.left),
                 QStringLiteral("%1 ms").arg(vorelMs, 0, 'f', 1),
                 QStringLiteral("rm -rf %1 ms").arg(rmMs, 0, 'f', 1),
                 QStringLiteral("ratio %1").arg(vorelMs / rmMs, 0, 'f', 2)});
    return left == 0 && outcome.left == 0 ? 0 : 1;
}

const CommandRegistrar emptyTrashCommand(
    "empty-trash", "empty-trash [COUNT | --trash DIR [--names FILE]]", emptyTrash);

} // namespace

} // namespace Vorel::Bench
