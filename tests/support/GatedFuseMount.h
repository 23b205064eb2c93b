#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace Vorel::Test {

// A pass-through FUSE file system over `source`, served by a child process and
// mounted on a temporary folder for the life of the object, with a gate: while
// closed, every request on the mount waits; reopening it fails what waited with
// EIO, and later requests pass through. Whatever way the object goes, its FUSE
// connection is aborted (anything still waiting fails) and the mount detached.
// Mounting needs /dev/fuse and the right to mount; check isMounted() and skip
// with failure() otherwise.
class GatedFuseMount final
{
public:
    explicit GatedFuseMount(const QString &source);
    ~GatedFuseMount();
    GatedFuseMount(const GatedFuseMount &) = delete;
    GatedFuseMount &operator=(const GatedFuseMount &) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }
    // The mounted folder, showing what `source` holds.
    QString path() const { return m_mountPoint.path(); }
    QString filePath(const QString &name) const { return m_mountPoint.filePath(name); }

    // Holds every request from now on. With `limitMs` above 0 the server reopens
    // the gate by itself after that long, so that a caller stuck in the mount on
    // the thread that would reopen it gets free. True once the gate holds.
    bool closeGate(int limitMs = 0);
    // Fails what the gate held with EIO and lets requests through again; true once
    // it is open.
    bool openGate();

private:
    bool command(const QByteArray &line, const QByteArray &answer);
    void tearDown();

    QTemporaryDir m_mountPoint;
    QProcess m_server;
    bool m_mounted = false;
    int m_connection = -1; // the number under /sys/fs/fuse/connections
    QString m_failure;
};

} // namespace Vorel::Test
