/*
 * Parses /proc/self/mountinfo into mount points and types, finds the mount that holds a path by
 * the longest matching mount point, and tells from the type's name whether it counts as a network
 * one. Each query reads the table anew, so nothing is cached and a new mount shows up in the next
 * call.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace Vorel::MountTable {

// mountinfo escapes space, tab, newline and backslash as octal.
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a space, so four bytes become one. A backslash without three
        // octal digits after it is copied as it stands.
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

QList<Mount> mounts()
{
    QList<Mount> result;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The number of optional fields before the separator varies, so the line is cut there: the
        // mount point is counted from the left and the type is the first field after the dash.
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> fields = line.left(dash).split(' ');
        const QList<QByteArray> rest = line.mid(dash + 3).split(' ');
        if (fields.size() < 5 || rest.isEmpty())
            continue;
        result.append({unescapeMountField(fields[4]), QString::fromUtf8(rest[0])});
    }
    return result;
}

std::optional<QString> fileSystemType(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    qsizetype bestLength = -1;
    QString bestType;
    // Later lines are later mounts and win over earlier ones on the same point.
    for (const Mount &mount : mounts()) {
        const QString mountPoint = QFile::decodeName(mount.mountPoint);
        // The added slash keeps "/mnt/nas2" out of "/mnt/nas".
        const bool contains =
            mountPoint == u"/" || cleaned == mountPoint || cleaned.startsWith(mountPoint + u'/');
        // For "/mnt/nas/a" the root mount (length 1) gives way to "/mnt/nas" (length 8); on equal
        // length the later line replaces the earlier.
        if (contains && mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            bestType = mount.type;
        }
    }
    if (bestLength < 0)
        return std::nullopt;
    return bestType;
}

bool isNetworkFileSystemType(const QString &type)
{
    static const QStringList network{
        QStringLiteral("nfs"),    QStringLiteral("nfs4"),      QStringLiteral("cifs"),
        QStringLiteral("smb"),    QStringLiteral("smb3"),      QStringLiteral("smbfs"),
        QStringLiteral("9p"),     QStringLiteral("ceph"),      QStringLiteral("afs"),
        QStringLiteral("coda"),   QStringLiteral("glusterfs"), QStringLiteral("lustre"),
        QStringLiteral("ncpfs"),  QStringLiteral("davfs"),     QStringLiteral("fuse"),
        QStringLiteral("fuseblk")};
    return network.contains(type) || type.startsWith(u"fuse.");
}

bool isNetworkPath(const QString &path)
{
    const std::optional<QString> type = fileSystemType(path);
    return type && isNetworkFileSystemType(*type);
}

} // namespace Vorel::MountTable
