#include "platform/TrashContents.h"

#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"
#include "platform/Trash.h"

#include <QSet>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// The mount points of local, real file systems, as the kernel names them.
QList<QByteArray> localMountPoints()
{
    static const QSet<QByteArray> pseudo = {
        "proc",        "sysfs",   "devpts",   "cgroup", "cgroup2",   "securityfs", "pstore",
        "debugfs",     "tracefs", "configfs", "mqueue", "hugetlbfs", "bpf",        "autofs",
        "binfmt_misc", "fusectl", "efivarfs", "nsfs",   "devtmpfs",  "rpc_pipefs"};
    QList<QByteArray> points;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        const QByteArray type = mount.type.toUtf8();
        if (pseudo.contains(type) || MountTable::isNetworkFileSystemType(mount.type))
            continue;
        points.append(mount.mountPoint);
    }
    return points;
}

// Adds what one trash folder holds; a trash that is not there is empty.
void listTrash(const QByteArray &trash, TrashListing &listing)
{
    if (!isFolder(trash).value_or(false))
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
    for (const QByteArray &top : localMountPoints()) {
        for (const QByteArray &trash : Trash::volumeTrashes(top))
            add(trash);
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
