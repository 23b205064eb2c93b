#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace Vorel::Test {

// A desktop keyring of the test's own on the session bus it runs in (CTest starts
// such tests under dbus-run-session): the keyring daemon's secrets component with its
// files in a temporary home, unlocked with a password fed on standard input. An empty
// password would leave it without a default collection, and a daemon that D-Bus
// activation starts would stay locked, so the test starts it itself. Stopped by its
// pid when the object goes.
class KeyringDaemon final
{
public:
    KeyringDaemon() = default;
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    // Empty when it can run: a session bus and the daemon installed.
    static QString unavailableReason();
    enum class Collection
    {
        Default, // a login collection, unlocked, that new items go to
        None,    // no collection at all, as when a keyring was never set up
    };

    // Starts the daemon with `home` as its HOME and waits until it answers on the bus.
    bool start(const QString &home, QString *error, Collection collection = Collection::Default);
    // Ends the daemon and waits until its name has left the bus, so that another may start.
    bool stop(QString *error);

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<QProcess> m_daemon;
};

} // namespace Vorel::Test
