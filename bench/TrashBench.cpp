#include "app/EmptyTrashCommand.h"
#include "bench/Commands.h"
#include "platform/LocalPath.h"
#include "platform/TrashContents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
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

// A trash at `trash` holding one trashed folder of `count` entries with its record: as
// many files as fit beside sub-folders of 500 files each (a tree of 25,052 entries is 50
// sub-folders and 25,002 files).
bool buildOneFolderTrash(const QByteArray &trash, int count)
{
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    const QByteArray folder = files + "/big folder";
    if (::mkdir(trash.constData(), 0700) != 0 || ::mkdir(files.constData(), 0700) != 0
        || ::mkdir(info.constData(), 0700) != 0 || ::mkdir(folder.constData(), 0755) != 0)
        return false;
    int made = 0;
    for (int sub = 0; made < count; ++sub) {
        const QByteArray inside = folder + "/part " + QByteArray::number(sub);
        if (::mkdir(inside.constData(), 0755) != 0)
            return false;
        ++made;
        for (int f = 0; f < 500 && made < count; ++f, ++made) {
            if (!writeSmallFile(inside + "/file " + QByteArray::number(f), "x\n"))
                return false;
        }
    }
    return writeSmallFile(info + "/big folder.trashinfo",
                          "[Trash Info]\nPath=/home/user/big%20folder\n"
                          "DeletionDate=2026-01-02T03:04:05\n");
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

// What Empty Trash took, run as the menu runs it: the command lists and counts off the
// main thread, asks, and removes while its progress samples the count.
struct CommandRun
{
    double askedMs = 0; // until the question showed
    double totalMs = 0; // until the command finished, the answer given at once
    QString question;   // the question's count sentence
    int progressMax = 0; // the bar's range and the values it showed, when it showed
    QList<int> progressValues;
    int removed = 0;
    int left = 0;
};

std::optional<CommandRun> emptyThroughCommand(const QByteArray &trash)
{
    EmptyTrashCommand command([trash] { return listTrashContentsOf({trash}); });
    CommandRun run;
    bool finished = false;
    QObject::connect(&command, &EmptyTrashCommand::finished, [&](int removed, int left) {
        run.removed = removed;
        run.left = left;
        finished = true;
    });
    QElapsedTimer timer;
    timer.start();
    command.run();
    QMessageBox *box = nullptr;
    if (!runUntil(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == u"emptyTrashConfirmation" && widget->isVisible())
                        box = qobject_cast<QMessageBox *>(widget);
                }
                return box != nullptr || finished;
            },
            600000)
        || box == nullptr)
        return std::nullopt;
    run.askedMs = double(timer.nsecsElapsed()) / 1e6;
    run.question = box->informativeText();
    box->defaultButton()->click();
    if (!runUntil(
            [&] {
                if (QProgressDialog *bar = command.progress()) {
                    run.progressMax = bar->maximum();
                    if (run.progressValues.isEmpty() || run.progressValues.last() != bar->value())
                        run.progressValues.append(bar->value());
                }
                return finished;
            },
            600000))
        return std::nullopt;
    run.totalMs = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

// One shape: the trash built by `build` emptied through the command, a twin of it by
// rm -rf; both times and their ratio.
int emptyShape(const QString &label, bool (*build)(const QByteArray &, int), int count)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QByteArray trash = QFile::encodeName(root.filePath(QStringLiteral("Trash")));
    const QByteArray twin = QFile::encodeName(root.filePath(QStringLiteral("twin")));
    if (!build(trash, count) || !build(twin, count)) {
        std::fprintf(stderr, "empty-trash: could not build the trees in %s\n",
                     qPrintable(root.path()));
        return 1;
    }
    const qint64 entries = entriesBelow(trash);
    // Neither removal pays for the other's writes. The twin goes first: the first removal
    // after the trees are made meets the file system still settling their writes.
    ::sync();
    const double rmMs = bestToolRunMs(1, QStringLiteral("/bin/rm"),
                                      {QStringLiteral("-rf"), QFile::decodeName(twin)});
    ::sync();
    const std::optional<CommandRun> run = emptyThroughCommand(trash);
    if (!run) {
        std::fprintf(stderr, "empty-trash: the command never asked or never finished\n");
        return 1;
    }
    const qint64 left = entriesBelow(trash + "/files") + entriesBelow(trash + "/info");
    // How the bar moved: how many values it showed, and the last as a share of its range.
    const QString moves =
        run->progressValues.isEmpty()
            ? QStringLiteral("not shown")
            : QStringLiteral("%1 values up to %2%")
                  .arg(run->progressValues.size())
                  .arg(run->progressMax > 0
                           ? 100 * qint64(*std::max_element(run->progressValues.cbegin(),
                                                            run->progressValues.cend()))
                                 / run->progressMax
                           : 0);
    printResult(label, {QStringLiteral("%1 entries").arg(entries),
                        QStringLiteral("asked \"%1\"").arg(run->question.section(u'.', 0, 0)),
                        QStringLiteral("%1 gone").arg(run->removed),
                        QStringLiteral("%1 left").arg(left + run->left),
                        QStringLiteral("asked after %1 ms").arg(run->askedMs, 0, 'f', 1),
                        QStringLiteral("%1 ms").arg(run->totalMs, 0, 'f', 1),
                        QStringLiteral("rm -rf %1 ms").arg(rmMs, 0, 'f', 1),
                        QStringLiteral("ratio %1").arg(run->totalMs / rmMs, 0, 'f', 2),
                        QStringLiteral("progress %1").arg(moves)});
    return left == 0 && run->left == 0 ? 0 : 1;
}

// empty-trash [COUNT] [--one-folder | --many-items]: builds a trash and an identical tree
// beside it, empties the trash through the Empty Trash command as the menu runs it
// (listing and counting every item, asking, removing each with its record while the
// progress samples the count, the answer given at once) and the twin with rm -rf, and
// prints both times and their ratio. Two shapes: COUNT items (default 25,000), every
// tenth a folder holding three nested levels; and one folder of COUNT entries (default
// 25,052). Both unless one is named.
int emptyTrash(const QStringList &args)
{
    if (args.size() >= 2 && args[0] == u"--trash")
        return emptyGivenTrash(QFile::encodeName(QDir(args[1]).absolutePath()),
                               args.size() == 4 && args[2] == u"--names" ? args[3] : QString());
    bool ok = true;
    std::optional<int> count;
    bool many = true;
    bool one = true;
    for (const QString &arg : args) {
        if (arg == u"--one-folder") {
            many = false;
        } else if (arg == u"--many-items") {
            one = false;
        } else if (!count) {
            count = arg.toInt(&ok);
            ok = ok && *count >= 1;
        } else {
            ok = false;
        }
    }
    if (!ok || (!many && !one)) {
        std::fprintf(stderr, "usage: vorel-bench empty-trash [COUNT] [--one-folder | --many-items]"
                             " | --trash DIR [--names FILE]\n");
        return 2;
    }
    int status = 0;
    if (many)
        status |= emptyShape(QStringLiteral("empty-trash"), buildTrash, count.value_or(25000));
    if (one)
        status |= emptyShape(QStringLiteral("empty-trash one folder"), buildOneFolderTrash,
                             count.value_or(25052));
    return status;
}

const CommandRegistrar emptyTrashCommand(
    "empty-trash",
    "empty-trash [COUNT] [--one-folder | --many-items] | --trash DIR [--names FILE]",
    emptyTrash,
    NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
