#pragma once

#include "viewer/ArchiveListing.h"

#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace Vorel {

// Creates `destination` (which must not exist) and extracts the members into it, in
// process; on failure nothing is left of it. A member that would land outside it (a
// name with "..", an absolute name, a link leading out) fails the whole extraction,
// naming the member and the reason. Devices, FIFOs and sockets are left out (listed in
// `skipped` when given, each "name: reason"); no owner, set-id or sticky bit is made,
// and a later member of a name replaces an earlier one.
ArchiveResult<std::monostate> extractArchiveEntries(const QUrl &archive,
                                                    const QUrl &destination,
                                                    const QStringList &members,
                                                    const std::optional<QString> &password,
                                                    std::function<bool()> isCancelled = {},
                                                    QStringList *skipped = nullptr);

// The new folder beside the archive that extraction goes into: the archive's name
// without its extension (and without ".tar" before it), numbered when taken. Reads
// the parent folder: not on the main thread.
QUrl archiveExtractionDestination(const QUrl &archive);

} // namespace Vorel
