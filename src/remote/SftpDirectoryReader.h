#pragma once

#include "remote/RemoteEntry.h"
#include "remote/SftpPacketReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace Vorel {

// Reads one folder by speaking SFTP to the server's "sftp" subsystem itself, over an
// `ssh -s` run through the session's control master: the folder's items and their
// attributes arrive as the server sent them, with several read requests in flight, and
// no text is printed or parsed on the way.
class SftpDirectoryReader final
{
public:
    enum class Outcome
    {
        Listed,
        // The subsystem could not be used, or it refused or garbled this folder: the
        // caller lists the folder the older way, which also words any error as before.
        Unavailable,
        // The connection ended under the listing (the master is gone).
        ConnectionLost,
        // More items or name bytes than a listing keeps.
        TooLarge,
    };

    struct Listing
    {
        Outcome outcome = Outcome::Unavailable;
        QList<SftpNameItem> items; // in the order the server sent them
    };

    // The most items, and name bytes in all, one folder may have.
    static constexpr qsizetype maxItems = 1'000'000;
    static constexpr qsizetype maxNameBytes = 64 * 1024 * 1024;
    // Read requests kept in flight at once.
    static constexpr int readsInFlight = 8;

    // Runs `program` (ssh, by absolute path) with `arguments` (the options, "-s", the
    // destination and "sftp") and lists `path`, given as bytes. `isMasterLost` is asked
    // now and then while the server is silent, and once more when the subsystem ends
    // early, with `mayBeEnding` true. Blocks until the listing is read: never on the
    // main thread.
    static Listing read(const QByteArray &program,
                        const QList<QByteArray> &arguments,
                        const QByteArray &path,
                        const std::function<bool(bool mayBeEnding)> &isMasterLost);
};

// The name as sftp's own listing shows it in the environment's locale: characters the
// locale cannot print, and bytes that are no character in it, as a backslash and three
// octal digits; tabs, carriage returns and line feeds as they are.
QByteArray sftpShownName(QByteArrayView name);

// The entries of a listing of `folder`, as the sftp tool's "ls -lan" output read by
// parseRemoteListing gives them: sorted by the names' bytes, "." and "..", names
// holding a "/" or a line break left out, the names as sftpShownName shows them and
// the dates at the precision such a listing shows (to the minute in the last half
// year, to the day otherwise), completed against `now`. Items without a type count as
// files, items without a date get none.
QList<RemoteEntry>
remoteEntriesFromSftpNames(QList<SftpNameItem> items, const QString &folder, const QDateTime &now);

} // namespace Vorel
