/*
 * Runs a dbus-daemon as a child process and takes the bus address from the first line it prints.
 * The constructor blocks until then, or leaves a failure text when a step fails; the destructor
 * stops the daemon.
 */
#include "support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace Vorel::Test {

namespace {

constexpr int busTimeout = 20'000;
const QString daemonPath = QStringLiteral("/usr/bin/dbus-daemon");

} // namespace

PrivateBus::PrivateBus()
{
    if (!QFileInfo(daemonPath).isExecutable()) {
        m_failure = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        return;
    }
    // Without forking, the daemon stays the very process m_daemon holds, so terminate() reaches
    // it.
    m_daemon.start(daemonPath, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(busTimeout)) {
        m_failure = m_daemon.errorString();
        return;
    }
    // One deadline covers all the reads, so output arriving in pieces does not restart the 20
    // seconds.
    const QDeadlineTimer deadline(busTimeout);
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_failure = QStringLiteral("dbus-daemon printed no address");
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(busTimeout))
        m_daemon.kill();
}

} // namespace Vorel::Test
