#pragma once

#include "remote/RemoteError.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Vorel {

// What ssh itself makes of a destination once the user's and the system's configuration
// are applied, as `ssh -G` prints it: the names its prompts show and its known-hosts
// files hold, which a configuration may change (HostName, HostKeyAlias, User).
struct SshNames
{
    QString user;
    QString hostname;     // lower-cased by ssh
    QString hostKeyAlias; // empty when none is set
    qint64 port = 22;
    QStringList globalKnownHostsFiles;

    // The host name in ssh's prompts: the alias when one is set.
    QString promptHost() const { return hostKeyAlias.isEmpty() ? hostname : hostKeyAlias; }
    // The name known-hosts files hold the server's keys under: the alias as it is (ssh
    // adds no port to it), else the host name with its port as ssh writes it.
    QString knownHostsName() const;
    // The two prompts askpass may answer: the password prompt, and the start of a
    // prompt the server itself sends ("(user@host) Password:").
    QString passwordPrompt() const;
    QString serverPromptPrefix() const;
};

// Reads `ssh -G` output ("keyword value" lines); the values ssh leaves unset stay empty.
SshNames parseSshNames(const QString &output);

// Runs `ssh -G` with the session's options for `user` at `host`:`port`. Every name it
// gives is checked as a host or user name would be; `failed` when ssh cannot read its
// configuration or gives a name that fails. Blocks while ssh runs: never on the main
// thread.
RemoteResult<SshNames> readSshNames(const QString &host, qint64 port, const QString &user);

} // namespace Vorel
