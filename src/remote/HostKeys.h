#pragma once

#include "remote/RemoteError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

namespace Vorel {
struct SshNames;
}

namespace Vorel::HostKeys {

// A server's public keys as a scan found them, and the one shown to the user.
struct Scan
{
    QStringList lines;   // known-hosts lines as ssh-keyscan printed them, no comments
    QString fingerprint; // SHA-256 of the shown key; "unknown" when unreadable
    QString keyType;     // "ED25519" and the like; empty when unreadable
    // The lines of the shown key only: ssh-keyscan fetches each key type over its own
    // connection, so a key the user never saw must not become trusted with it.
    QStringList shownLines;
};

// The user's own known-hosts file, $HOME/.ssh/known_hosts, so ssh in a terminal
// agrees with Vorel.
QByteArray knownHostsPath();

// The name a known-hosts file holds the host under: the host itself on port 22,
// "[host]:port" otherwise.
QString lookupName(const QString &host, qint64 port);

// The key lines of ssh-keyscan's output: "name type base64", the type of letters,
// digits, "@", "." and "-", the key of base64 characters only. Comments, markers and
// anything else are left out, so that nothing but a key ever reaches a known-hosts file.
QStringList parseScannedKeys(const QString &output);

// These block while their tools run: never on the main thread. Each checks the host
// and port first and starts no tool for a value that fails the check.

// Whether the known-hosts file holds a key for the host and port, hashed names
// included. A missing file, tool or entry is `false`.
RemoteResult<bool> isKnownHost(const QString &host, qint64 port);
// The same for the names ssh gives a server (`readSshNames`), in the user's file and
// then in each of `names.globalKnownHostsFiles` (an administrator's pinned keys, which
// ssh consults as well). A server pinned there is known only while it still offers a
// pinned key: offering none of them is `hostKeyChanged`, so that it is never offered
// for trust, which would add a key beside the pinned one.
RemoteResult<bool> isKnownHost(const SshNames &names);
// The server's keys; `unreachable` when the scan gives no key line.
RemoteResult<Scan> scanHostKeys(const QString &host, qint64 port);
// Appends those of `lines` whose host field is exactly the lookup name of host and
// port, each on a line of its own; `failed` when none is. With `knownName` (a host key
// alias) the lines are written under that name instead, as ssh looks them up.
RemoteResult<void> trustHostKeys(const QString &host,
                                 qint64 port,
                                 const QStringList &lines,
                                 const QString &knownName = QString());

// Removes the item at a file URL with everything inside, ignoring any failure.
void removeTemporaryItem(const QUrl &url);

} // namespace Vorel::HostKeys
