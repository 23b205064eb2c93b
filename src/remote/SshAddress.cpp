/*
 * Checks the host, user and port meant for an ssh command line and builds the destination argument
 * from them. The checks return an empty result or a translated error that quotes the value. The
 * two builders check nothing themselves, so the values have to pass the checks first.
 */
#include "remote/SshAddress.h"

#include "platform/AsciiText.h"

#include <QCoreApplication>
#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

bool isIpv6Literal(const QString &host)
{
    if (!host.contains(u':') || host.contains(u'[') || host.contains(u']'))
        return false;
    // A zone ("fe80::1%eth0") is no option nor pattern, but keep it to name characters.
    const qsizetype percent = host.indexOf(u'%');
    // `inet_pton` takes no zone, so "fe80::1%eth0" is split into "fe80::1" for the parser and
    // "eth0" for the character check.
    const QString address = percent < 0 ? host : host.left(percent);
    if (percent >= 0) {
        const QString zone = host.mid(percent + 1);
        if (zone.isEmpty())
            return false;
        for (const QChar c : zone) {
            // The ASCII test is needed because `isLetterOrNumber` accepts letters of any script.
            if (c.unicode() > 0x7F
                || !(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
                return false;
        }
    }
    in6_addr parsed;
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.startsWith(u'-'))
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = isAsciiLetterOrDigit(u) || u == u'.' || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

RemoteResult<void> checkSshHost(const QString &host)
{
    if (isHostName(host) || isIpv6Literal(host))
        return {};
    return RemoteUnexpected(RemoteError::failed(
        QCoreApplication::translate("Vorel::SshAddress",
                                    "\u201C%1\u201D isn\u2019t a valid server name or address.")
            .arg(host)));
}

RemoteResult<void> checkSshUser(const QString &user)
{
    // The portable user-name characters alone: ssh hands the name to the configuration's
    // commands (%r in ProxyCommand, LocalCommand, Match exec) through a shell, where "$(…)",
    // backticks or ";" in a name would run.
    bool ok = !user.isEmpty() && !user.startsWith(u'-');
    for (const QChar c : user) {
        const char16_t u = c.unicode();
        if (!(isAsciiLetterOrDigit(u) || u == u'.' || u == u'_' || u == u'-')) {
            ok = false;
            break;
        }
    }
    if (ok)
        return {};
    return RemoteUnexpected(
        RemoteError::failed(QCoreApplication::translate(
                                "Vorel::SshAddress", "\u201C%1\u201D isn\u2019t a valid user name.")
                                .arg(user)));
}

// The wide type lets a value such as 65536 be refused as it is, before any narrowing could wrap it
// to 0.
RemoteResult<void> checkSshPort(qint64 port)
{
    if (port >= 1 && port <= 65535)
        return {};
    return RemoteUnexpected(RemoteError::failed(
        QCoreApplication::translate("Vorel::SshAddress", "%1 isn\u2019t a valid port number.")
            .arg(port)));
}

QString sshHostArgument(const QString &host)
{
    // In a checked host only an IPv6 address has a colon: "::1" becomes "[::1]", while
    // "example.org" stays as it is. Brackets must not be there already.
    return host.contains(u':') ? u'[' + host + u']' : host;
}

QString sshDestination(const QString &user, const QString &host)
{
    return user + u'@' + sshHostArgument(host);
}

} // namespace Vorel
