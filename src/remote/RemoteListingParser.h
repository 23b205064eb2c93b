#pragma once

#include "remote/RemoteEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace Vorel {

// The entries of an `ls -lan` style listing as sftp prints it, in line order. Lines
// that are no item (headers, command echoes, "total" lines, "." and "..") give nothing;
// nothing fails. `folder` is the path that was listed, `now` completes dates without a
// year. Safe on any thread.
QList<RemoteEntry>
parseRemoteListing(const QString &text, const QString &folder, const QDateTime &now);

// One line of such a listing. An entry's name never holds a "/": a name that would
// reach outside the listed folder gives nothing.
std::optional<RemoteEntry>
parseRemoteListingLine(const QString &line, const QString &folder, const QDateTime &now);

} // namespace Vorel
