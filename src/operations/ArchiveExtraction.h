#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Vorel {

// What to do with a member that would land outside the destination ("..", an absolute
// name, a hard link leading out) or whose path is longer than the system allows.
enum class UnsafeMembers
{
    failAll, // the whole extraction fails, naming the member and the reason
    skip,    // the member is left out and reported; the others are extracted
};

struct ArchiveExtractionReport
{
    // Set when the extraction failed: the member and reason ("x/../y: Path would leave
    // the destination"), or the archive library's own words (a bad or missing password
    // among them).
    std::optional<QString> failure;
    bool isUnsafeMember = false; // `failure` names a member refused for where it would land
    // Members left out, each "name: reason": devices, FIFOs and sockets always, unsafe
    // members under `UnsafeMembers::skip`.
    QStringList skipped;
};

// Extracts `members` (none: all) of the archive at `archivePath` into the existing
// folder `destination`, in process. What an archive asks for that a user extracting
// files never wants is not made: no device, FIFO or socket, no setuid, setgid or sticky
// bit, no owner, extended attribute (file capabilities), ACL or file flag, nothing
// outside the destination or through a link in it. A later member of the same name
// replaces an earlier one. Leaves whatever was extracted in place, also on failure.
// Blocking: never on the main thread.
ArchiveExtractionReport extractArchiveInProcess(const QByteArray &archivePath,
                                                const QByteArray &destination,
                                                const QStringList &members,
                                                const std::optional<QString> &password,
                                                UnsafeMembers unsafe,
                                                const std::function<bool()> &isCancelled = {});

} // namespace Vorel
