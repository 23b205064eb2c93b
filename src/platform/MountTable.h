#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Vorel {

// Which file system holds a path, read from /proc/self/mountinfo rather than
// statfs(), because statfs() on a hung network mount blocks the caller.
namespace MountTable {

struct Mount
{
    QByteArray mountPoint; // exact bytes
    QString type;          // "ext4", "nfs4", "fuse.sshfs"
};

// Every mount this process sees, in mount order.
QList<Mount> mounts();

// The file-system type of the mount holding `path` ("ext4", "nfs4", "fuse.sshfs"),
// matched on the path as given, without resolving links; none when unknown.
std::optional<QString> fileSystemType(const QString &path);

// Whether a read of `path` may wait on the network (or on a user-space file system,
// which can hang just as well): nfs, cifs/smb, sshfs and every other FUSE mount,
// 9p, ceph and the like. Unknown types count as local.
bool isNetworkPath(const QString &path);

bool isNetworkFileSystemType(const QString &type);

// A path field of mountinfo with its octal escapes (space, tab, newline, backslash)
// undone, as bytes.
QByteArray unescapeMountField(const QByteArray &field);

} // namespace MountTable

} // namespace Vorel
