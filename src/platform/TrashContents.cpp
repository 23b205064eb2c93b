#include "platform/TrashContents.h"

#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"
#include "platform/Trash.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// mountinfo escapes space, tab, newline and backslash as octal.
QByteArray unescapeMountPath(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

// The mount points of local, real file systems, as the kernel names them.
QList<QByteArray> localMountPoints()
{
    static const QSet<QByteArray> pseudo = {
        "proc",        "sysfs",   "devpts",   "cgroup", "cgroup2",   "securityfs", "pstore",
        "debugfs",     "tracefs", "configfs", "mqueue", "hugetlbfs", "bpf",        "autofs",
        "binfmt_misc", "fusectl", "efivarfs", "nsfs",   "devtmpfs",  "rpc_pipefs", "overlay"};
    QList<QByteArray> points;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArrayLiteral("-"));
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QByteArray type = fields[dash + 1];
        if (pseudo.contains(type) || MountTable::isNetworkFileSystemType(QString::fromUtf8(type)))
            continue;
        points.append(unescapeMountPath(fields[4]));
    }
    return points;
}

bool isRealFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds what one trash folder holds; a trash that is not there is empty.
void listTrash(const QByteArray &trash, TrashListing &listing)
{
    if (!isRealFolder(trash))
        return;
    for (const char *part : {"files", "info"}) {
        const QByteArray folder = joinLocalPath(trash, part);
        const Result<QList<QByteArray>> names = readEntryNames(folder, false);
        if (!names) {
            if (names.error().code != Error::Code::NoSuchFile && !listing.error)
                listing.error = names.error();
            continue;
        }
        for (const QByteArray &name : *names)
            listing.items.append(joinLocalPath(folder, name));
    }
    const QByteArray sizes = joinLocalPath(trash, "directorysizes");
    struct stat st;
    if (::lstat(sizes.constData(), &st) == 0)
        listing.items.append(sizes);
}

} // namespace

TrashListing listTrashContents()
{
    TrashListing listing;
    QSet<QByteArray> seen;
    const auto add = [&](const QByteArray &trash) {
        // The same trash reached twice (a bind mount, the home trash on its volume's top)
        // must not list its items twice.
        const QByteArray key = canonicalLocalPath(trash);
        if (key.isEmpty() || seen.contains(key))
            return;
        seen.insert(key);
        listTrash(trash, listing);
    };
    add(Trash::homeTrashPath());
    const QByteArray uid = QByteArray::number(::getuid());
    for (const QByteArray &top : localMountPoints()) {
        // The shared .Trash counts only as a real folder, never through a link someone
        // put there.
        const QByteArray shared = joinLocalPath(top, ".Trash");
        if (isRealFolder(shared))
            add(joinLocalPath(shared, uid));
        add(joinLocalPath(top, ".Trash-" + uid));
    }
    return listing;
}

EmptyTrashOutcome removeTrashContents(const QList<QByteArray> &items)
{
    EmptyTrashOutcome outcome;
    for (const QByteArray &item : items) {
        const Result<void> removed = removeTree(item);
        if (removed || removed.error().code == Error::Code::NoSuchFile) {
            ++outcome.removed;
            continue;
        }
        ++outcome.left;
        if (!outcome.firstError)
            outcome.firstError = removed.error();
    }
    return outcome;
}

} // namespace Vorel
