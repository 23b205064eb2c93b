#pragma once

#include "remote/RemoteError.h"

#include <QString>
#include <QtGlobal>

namespace Vorel {

// The checks every SFTP road makes before a value reaches an OpenSSH tool's command
// line. A value the tools would read as an option, a pattern or a host list (a
// leading "-", "host,*") must never get that far: ssh-keyscan copies a comma-separated
// host list into its output, so one scan could make a key trusted for every host.

// A host name (ASCII letters, digits, ".", "-", "_", not starting with "-") or an IPv4
// or IPv6 address; otherwise `failed` naming the value.
RemoteResult<void> checkSshHost(const QString &host);
// Not empty, not starting with "-", only ASCII letters, digits, ".", "_" and "-".
RemoteResult<void> checkSshUser(const QString &user);
// 1 to 65535.
RemoteResult<void> checkSshPort(qint64 port);

// The host as ssh and sftp take it inside a destination: an IPv6 literal in brackets,
// since sftp reads a bare "user@::1" as host and path.
QString sshHostArgument(const QString &host);
// "user@host", with the host as above.
QString sshDestination(const QString &user, const QString &host);

} // namespace Vorel
