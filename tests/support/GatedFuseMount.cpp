/*
 * Runs a gated file system in a child process and talks to it in lines: the child prints "ready"
 * once it serves, then each gate command written to its input is answered by one line on its
 * output. Until "ready" arrives the object counts as unmounted, and gate commands return false
 * without writing. A failed wait for "ready" and the destructor share one teardown.
 */
#include "support/GatedFuseMount.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Vorel::Test {

namespace {

constexpr int serverTimeoutMs = 10000;
const char *const connectionsFolder = "/sys/fs/fuse/connections";

// The control file system lists each FUSE connection with its abort switch;
// mounted here when the system has not.
bool haveConnections()
{
    struct stat folder
    {
    };
    struct stat parent
    {
    };
    if (::stat(connectionsFolder, &folder) != 0 || ::stat("/sys/fs/fuse", &parent) != 0)
        return false;
    // A folder on another device than its parent is a mount point, so the control file system is
    // already there and must not be mounted twice.
    if (folder.st_dev != parent.st_dev)
        return true;
    return ::mount("fusectl", connectionsFolder, "fusectl", 0, nullptr) == 0;
}

} // namespace

GatedFuseMount::GatedFuseMount(const QString &source)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_failure = QStringLiteral("/dev/fuse cannot be used: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (!m_mountPoint.isValid()) {
        m_failure = QStringLiteral("no folder to mount on");
        return;
    }
    m_server.setProgram(QStringLiteral(VOREL_GATED_FS));
    m_server.setArguments({source, m_mountPoint.path()});
    m_server.start();
    if (!m_server.waitForStarted(serverTimeoutMs)) {
        m_failure = m_server.errorString();
        return;
    }
    const QDeadlineTimer deadline(serverTimeoutMs);
    // A read can bring part of a line, so this waits until a whole one is there. The rounds share
    // one deadline: after 3 s spent, the next waits at most 7 s. A child that exits ends the loop
    // early.
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running
           && m_server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    if (!m_server.canReadLine() || m_server.readLine().trimmed() != "ready") {
        m_failure = QStringLiteral("the file system did not mount: %1")
                        .arg(QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed());
        tearDown();
        return;
    }
    m_mounted = true;
    struct stat mounted
    {
    };
    // The minor number of a FUSE mount's device is its connection number: device 0:52 gives 52,
    // aborted through connections/52/abort. If either check fails the number stays -1, and
    // teardown goes without the abort though the mount still counts.
    if (::stat(QFile::encodeName(m_mountPoint.path()).constData(), &mounted) == 0
        && haveConnections())
        m_connection = int(minor(mounted.st_dev));
}

GatedFuseMount::~GatedFuseMount() { tearDown(); }

bool GatedFuseMount::closeGate(int limitMs)
{
    // A limit of 500 sends "close 500"; zero or less sends a bare "close".
    return command(limitMs > 0 ? "close " + QByteArray::number(limitMs) : QByteArray("close"),
                   "closed");
}

bool GatedFuseMount::openGate() { return command("open", "open"); }

bool GatedFuseMount::command(const QByteArray &line, const QByteArray &answer)
{
    if (!m_mounted)
        return false;
    m_server.write(line + '\n');
    const QDeadlineTimer deadline(serverTimeoutMs);
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return m_server.readLine().trimmed() == answer;
}

void GatedFuseMount::tearDown()
{
    // Aborting first fails whatever waits on the mount, so nothing stays stuck in
    // it; then the mount goes, lazily, whoever still holds it open.
    if (m_connection >= 0) {
        QFile abort(
            QStringLiteral("%1/%2/abort").arg(QLatin1String(connectionsFolder)).arg(m_connection));
        if (abort.open(QIODevice::WriteOnly))
            abort.write("1");
    }
    // A running server is enough reason to detach, as it may have mounted without its "ready"
    // having been read.
    if (m_mounted || m_server.state() != QProcess::NotRunning)
        ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
    m_mounted = false;
    if (m_server.state() != QProcess::NotRunning) {
        m_server.closeWriteChannel(); // the server ends when its input does
        if (!m_server.waitForFinished(serverTimeoutMs)) {
            m_server.kill();
            m_server.waitForFinished(serverTimeoutMs);
        }
    }
}

} // namespace Vorel::Test
