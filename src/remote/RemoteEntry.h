#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace Vorel {

// One item of a remote folder, as a session lists it. Lists and selections key on
// `id()`, the full path; equality also looks at everything the listing said.
struct RemoteEntry
{
    QString name; // the item's own name, no folder part
    QString path; // its folder's path, "/" and `name`
    bool isFolder = false;
    bool isLink = false;
    qint64 size = 0; // 0 where the server gives none
    std::optional<QDateTime> modified;

    QString id() const { return path; }

    friend bool operator==(const RemoteEntry &, const RemoteEntry &) = default;
};

size_t qHash(const RemoteEntry &entry, size_t seed = 0) noexcept;

} // namespace Vorel
