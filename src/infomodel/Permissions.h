#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Vorel {

// One row of the Sharing & Permissions grid: the owner (0), the group (1) or
// everyone (2), with the read and write access that row has to the item.
struct PermissionRow
{
    enum class Access
    {
        readWrite,
        readOnly,
        writeOnly,
        none,
    };
    static constexpr Access allAccesses[] = {Access::readWrite, Access::readOnly, Access::writeOnly,
                                             Access::none};

    int id = 0;
    QString who;
    Access access = Access::none;

    friend bool operator==(const PermissionRow &, const PermissionRow &) = default;
};

// "Read & Write", "Read only", "Write only", "No Access".
QString accessText(PermissionRow::Access access);
// The access whose text is exactly `text`.
std::optional<PermissionRow::Access> accessFromText(const QString &text);

// The login name of the user running the program ("" when it has none). Asks the
// user database, which may be remote: not for the main thread.
QString currentUserName();

// The three rows for the item itself (a final link is not followed); empty when
// the item cannot be examined. Blocking: asks the user and group databases.
QList<PermissionRow> readPermissions(const QByteArray &path);

// Only the item's owner may change its permissions here, and never on a link.
bool canEditPermissions(const QByteArray &path);

// Sets the row's read and write bits to `access`, keeping every other mode bit; for
// "No Access" the row's execute bit goes as well.
// Refused (permission denied) unless canEditPermissions holds. The item itself is
// changed: a link put in its place meanwhile is never followed.
Result<void> writePermission(PermissionRow::Access access, int rowId, const QByteArray &path);

} // namespace Vorel
