/*
 * Asks ssh how it resolves a destination and turns the answer into the names used for prompts and
 * known-hosts lookups. readSshNames checks its input, runs ssh with -G, which prints the
 * configuration and exits without connecting, and checks what parseSshNames makes of the output. A
 * sign-in with a password hands the two prompt strings to the askpass script, which compares ssh's
 * question with them.
 */
#include "remote/SshNames.h"

#include "model/ProcessRunner.h"
#include "remote/HostKeys.h"
#include "remote/SshAddress.h"
#include "remote/SshSession.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace Vorel {

QString SshNames::knownHostsName() const
{
    return hostKeyAlias.isEmpty() ? HostKeys::lookupName(hostname, port) : hostKeyAlias;
}

// The askpass script compares this as a whole, so the trailing space counts: user "ann" on "web"
// gives "ann@web's password: ".
QString SshNames::passwordPrompt() const { return user + u'@' + promptHost() + u"'s password: "_s; }

// Only a beginning: the script accepts it when the rest of the prompt ends in "assword:", with or
// without one space after it.
QString SshNames::serverPromptPrefix() const { return u'(' + user + u'@' + promptHost() + u") "_s; }

SshNames parseSshNames(const QString &output)
{
    SshNames names;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        // "port 2222" splits at 4 into "port" and "2222"; a line with no space, or starting with
        // one, is skipped.
        const qsizetype space = line.indexOf(u' ');
        if (space <= 0)
            continue;
        const QString keyword = line.left(space).toLower();
        const QString value = line.mid(space + 1).trimmed();
        // A repeated keyword overwrites the earlier value, and a port that is no number becomes 0,
        // which readSshNames then refuses.
        if (keyword == u"user")
            names.user = value;
        else if (keyword == u"hostname")
            names.hostname = value;
        else if (keyword == u"hostkeyalias")
            names.hostKeyAlias = value;
        else if (keyword == u"port")
            names.port = value.toLongLong();
        else if (keyword == u"globalknownhostsfile")
            names.globalKnownHostsFiles = value.split(u' ', Qt::SkipEmptyParts);
    }
    return names;
}

RemoteResult<SshNames> readSshNames(const QString &host, qint64 port, const QString &user)
{
    for (const auto &check : {checkSshHost(host), checkSshUser(user), checkSshPort(port)}) {
        if (!check)
            return RemoteUnexpected(check.error());
    }
    QList<QByteArray> arguments{"-G"};
    arguments += SshSession::sshBaseOptions();
    // The host as the master gets it: ssh reads a bare IPv6 address as the host.
    arguments << "-p" << QByteArray::number(port) << "-l" << user.toUtf8() << "--" << host.toUtf8();
    ProcessOptions options;
    options.input = QString();
    const ProcessResult result = runProcessBytes(u"/usr/bin/ssh"_s, arguments, options);
    if (result.status != 0) {
        const QStringList lines = result.standardError.split(u'\n', Qt::SkipEmptyParts);
        return RemoteUnexpected(
            RemoteError::failed(lines.isEmpty() ? QCoreApplication::translate(
                                    "Vorel::SshNames", "ssh couldn\u2019t read its configuration.")
                                                : lines.first()));
    }
    SshNames names = parseSshNames(result.standardOutput);
    // The configuration may name anything: what reaches a known-hosts lookup or a prompt
    // comparison must pass the same checks as the user's own entries.
    for (const auto &check :
         {checkSshHost(names.hostname), checkSshUser(names.user), checkSshPort(names.port),
          names.hostKeyAlias.isEmpty() ? RemoteResult<void>() : checkSshHost(names.hostKeyAlias)}) {
        if (!check)
            return RemoteUnexpected(check.error());
    }
    return names;
}

} // namespace Vorel
