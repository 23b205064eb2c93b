/*
 * Translates between an item's mode bits and the three rows of the permissions grid. Reading takes
 * the mode with lstat(), cuts out three bits for each row and looks up the owner and group names;
 * writing finds the same three bits from the row id and changes them alone. canEditPermissions()
 * answers the view and also guards writePermission(), so both follow one rule. Nothing is cached:
 * each call examines the item again.
 */
#include "infomodel/Permissions.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Permissions", text); }

std::optional<QString> userName(uid_t uid)
{
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown ID is reported as success with a null `found`, so both are tested. The entry's
    // strings lie in `buffer`, so the name is converted before the function returns.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<QString> groupName(gid_t gid)
{
    struct group entry
    {
    };
    struct group *found = nullptr;
    // Larger than for a user because a group entry also carries its member list; an entry that
    // does not fit counts as no name.
    std::vector<char> buffer(65536);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return QString::fromLocal8Bit(found->gr_name);
}

// `shift` is 6 for the owner, 3 for the group and 0 for everyone. Mode 0640 gives readWrite,
// readOnly and none in turn. Execute is not looked at, so 0711 gives everyone none.
PermissionRow::Access accessOf(mode_t mode, int shift)
{
    const bool read = mode & (4u << shift);
    const bool write = mode & (2u << shift);
    if (read && write)
        return PermissionRow::Access::readWrite;
    if (read)
        return PermissionRow::Access::readOnly;
    if (write)
        return PermissionRow::Access::writeOnly;
    return PermissionRow::Access::none;
}

} // namespace

QString accessText(PermissionRow::Access access)
{
    switch (access) {
    case PermissionRow::Access::readWrite:
        return tr("Read & Write");
    case PermissionRow::Access::readOnly:
        return tr("Read only");
    case PermissionRow::Access::writeOnly:
        return tr("Write only");
    case PermissionRow::Access::none:
        break;
    }
    return tr("No Access");
}

std::optional<PermissionRow::Access> accessFromText(const QString &text)
{
    // Compares translated texts, so `text` must be in the language now in use.
    for (PermissionRow::Access access : PermissionRow::allAccesses) {
        if (accessText(access) == text)
            return access;
    }
    return std::nullopt;
}

QString currentUserName() { return userName(::getuid()).value_or(QString()); }

QList<PermissionRow> readPermissions(const QByteArray &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return {};
    const QString owner = userName(st.st_uid).value_or(QStringLiteral("owner"));
    const QString group = groupName(st.st_gid).value_or(QStringLiteral("group"));
    const QString me = currentUserName();
    const QString ownerWho = !me.isEmpty() && owner == me ? owner + QStringLiteral(" (Me)") : owner;
    // The ids are what writePermission() turns back into shifts, so the two must stay in step.
    return {
        {0, ownerWho, accessOf(st.st_mode, 6)},
        {1, group, accessOf(st.st_mode, 3)},
        {2, QStringLiteral("everyone"), accessOf(st.st_mode, 0)},
    };
}

bool canEditPermissions(const QByteArray &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    const std::optional<QString> owner = userName(st.st_uid);
    // Compares names, not numbers: an owner without a user entry gives false, and so does root
    // looking at another user's item.
    return owner && *owner == currentUserName();
}

Result<void> writePermission(PermissionRow::Access access, int rowId, const QByteArray &path)
{
    const QString name = displayName(localFileName(path));
    // Asked again at the time of the write, since the item may have changed after the view last
    // read the answer.
    if (!canEditPermissions(path)) {
        return Unexpected(
            makeError(Error::Code::PermissionDenied,
                      tr("You don’t have permission to change the permissions of “%1”.").arg(name),
                      QString(), displayName(path)));
    }
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, path, tr("read")));
    // Must come before the shift is worked out: row 3 would give -3, and shifting by a negative
    // count is undefined.
    if (rowId < 0 || rowId > 2)
        return Unexpected(makeError(Error::Code::InvalidArgument, tr("No such permission row.")));
    // Row 0 gives 6, row 1 gives 3 and row 2 gives 0.
    const int shift = (2 - rowId) * 3;
    // Drops the file type and keeps the setuid, setgid and sticky bits along with the nine
    // permission bits.
    mode_t mode = st.st_mode & 07777;
    // "No Access" takes execute away too: others who may not read a program could still
    // run it, or enter a folder, and that is access. The other choices keep execute.
    mode &= access == PermissionRow::Access::none ? ~mode_t(7u << shift) : ~mode_t(6u << shift);
    // For the group row of mode 0754, the step above leaves 0714, and readWrite then makes it
    // 0774. With none it leaves 0704 and nothing is added.
    if (access == PermissionRow::Access::readWrite || access == PermissionRow::Access::readOnly)
        mode |= 4u << shift;
    if (access == PermissionRow::Access::readWrite || access == PermissionRow::Access::writeOnly)
        mode |= 2u << shift;
    if (::fchmodat(AT_FDCWD, path.constData(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected(errorFromErrno(errno, path, tr("change")));
    return {};
}

} // namespace Vorel
