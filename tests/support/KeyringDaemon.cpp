/*
 * Runs a keyring daemon as a child process and uses its well-known name on the session bus as the
 * sign of life: start waits for the name to appear, stop for it to vanish. Only one owner can hold
 * the name, so start refuses a bus where it is taken. A start that fails after launching keeps the
 * process, which stop or the destructor then ends.
 */
#include "support/KeyringDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace Vorel::Test {

namespace {

const QString daemonPath = u"/usr/bin/gnome-keyring-daemon"_s;
const QString serviceName = u"org.freedesktop.secrets"_s;

} // namespace

KeyringDaemon::~KeyringDaemon()
{
    QString ignored;
    stop(&ignored);
}

bool KeyringDaemon::stop(QString *error)
{
    // A daemon that was never started or has already ended counts as stopped, and error is left
    // untouched.
    if (!m_daemon || m_daemon->state() == QProcess::NotRunning)
        return true;
    m_daemon->terminate();
    if (!m_daemon->waitForFinished(10000)) {
        m_daemon->kill();
        m_daemon->waitForFinished();
    }
    m_daemon.reset();
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDeadlineTimer deadline(30000);
    // The process ending and the bus dropping its name are separate events, and a start in between
    // would find the name still taken.
    while (bus->isServiceRegistered(serviceName)) {
        if (deadline.hasExpired()) {
            *error = u"the keyring daemon's name stayed on the bus"_s;
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString KeyringDaemon::unavailableReason()
{
    if (!QFileInfo(daemonPath).isExecutable())
        return u"the keyring daemon is not installed (Debian package gnome-keyring)"_s;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !QDBusConnection::sessionBus().isConnected())
        return u"no session bus: run this test through ctest (dbus-run-session)"_s;
    return QString();
}

bool KeyringDaemon::start(const QString &home, QString *error, Collection collection)
{
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        *error = why;
        return false;
    }
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // This also turns down a second start while this object's own daemon still answers.
    if (bus->isServiceRegistered(serviceName)) {
        *error = u"a keyring already answers on this bus; the test needs a bus of its own"_s;
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    environment.remove(u"DISPLAY"_s); // never a prompt window
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    // The daemon's errors go straight to the test's own error stream, while its standard output is
    // kept for the failure message below.
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(daemonPath, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    if (!m_daemon->waitForStarted(10000)) {
        *error = m_daemon->errorString();
        return false;
    }
    // Unlocking with an empty password makes no collection at all.
    if (collection == Collection::Default)
        m_daemon->write("vorel-test-keyring");
    // The password has no newline, so the end of input is what completes it. With Collection::None
    // nothing was written, and the daemon reads an empty password.
    m_daemon->closeWriteChannel();

    const QDeadlineTimer deadline(30000);
    while (!bus->isServiceRegistered(serviceName)) {
        if (deadline.hasExpired() || m_daemon->state() != QProcess::Running) {
            *error = u"the keyring daemon did not come up: "_s
                     + QString::fromUtf8(m_daemon->readAllStandardOutput());
            return false;
        }
        // Serves as the pause between two looks at the bus, and lets QProcess notice an exit, so
        // that a daemon that dies early ends the loop at once instead of after 30 s.
        m_daemon->waitForFinished(50);
    }
    return true;
}

} // namespace Vorel::Test
