#include "platform/TrashContents.h"

#include "platform/DirectoryStream.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"
#include "platform/Trash.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

#include <QSet>
#include <cerrno>
#include <fcntl.h>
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
        if (qstrcmp(part, "files") != 0)
            continue;
        listing.itemCount += names->size();
        // What each item holds is erased with it: the question says how much that is.
        const UniqueFd folderFd(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (const QByteArray &name : *names)
            listing.entryCount += folderFd ? countTreeAt(folderFd.get(), name) : 1;
    }
    const QByteArray sizes = joinLocalPath(trash, "directorysizes");
    struct stat st;
    if (::lstat(sizes.constData(), &st) == 0)
        listing.items.append(sizes);
}

} // namespace

QList<QByteArray> userTrashFolders()
{
    QList<QByteArray> trashes;
    QSet<QByteArray> seen;
    const auto add = [&](const QByteArray &trash) {
        // The same trash reached twice (a bind mount, the home trash on its volume's top)
        // must not be listed twice.
        const QByteArray key = canonicalLocalPath(trash);
        if (key.isEmpty() || seen.contains(key))
            return;
        seen.insert(key);
        trashes.append(trash);
    };
    add(Trash::homeTrashPath());
    for (const QByteArray &top : localMountPoints()) {
        for (const QByteArray &trash : Trash::volumeTrashes(top))
            add(trash);
    }
    return trashes;
}

TrashListing listTrashContentsOf(const QList<QByteArray> &trashes)
{
    TrashListing listing;
    for (const QByteArray &trash : trashes)
        listTrash(trash, listing);
    return listing;
}

TrashListing listTrashContents() { return listTrashContentsOf(userTrashFolders()); }

EmptyTrashOutcome removeTrashContents(const QList<QByteArray> &items,
                                      const std::function<void(qint64 removed)> &progress)
{
    EmptyTrashOutcome outcome;
    // Items come grouped by folder: each folder is opened once, and every item is removed
    // relative to it, never through a path looked up again per item.
    QByteArray openFolder;
    UniqueFd folderFd;
    int openError = 0;
    qint64 done = 0;
    const auto removedEntry = [&] {
        if (progress)
            progress(++done);
    };
    for (const QByteArray &item : items) {
        const QByteArray folder = parentLocalPath(item);
        if (folder != openFolder || !folderFd) {
            openFolder = folder;
            folderFd.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            openError = folderFd ? 0 : errno;
        }
        TreeRemovalOutcome removed;
        if (!folderFd) {
            if (openError != ENOENT) {
                removed.left = 1;
                removed.firstError = errorFromErrno(openError, item, QStringLiteral("delete"));
            }
        } else {
            removed = removeTreeAt(folderFd.get(), localFileName(item), item, removedEntry);
        }
        if (removed.isComplete()) {
            ++outcome.removed;
        } else {
            ++outcome.left;
            if (!outcome.firstError)
                outcome.firstError = removed.firstError;
        }
    }
    return outcome;
}

} // namespace Vorel
