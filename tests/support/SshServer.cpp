/*
 * Runs real OpenSSH programs as child processes, so that tests talk to an sshd and an ssh-agent of
 * their own. For the server, the settings made before `start` are held in fields; `start` makes
 * the host keys once and then tries ports through `startOn`, which writes the configuration,
 * launches sshd and waits until its log says it listens. `stop` ends the process but keeps the
 * folder, the keys and the last port, and `restart` builds on these. Failures come back as false
 * with a text in `error`, which must not be null.
 */
#include "support/SshServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel::Test {

namespace {

// Absolute, because sshd runs itself again for connections and refuses to start from a relative
// path.
const QString sshd = u"/usr/sbin/sshd"_s;
const QString sshKeygen = u"/usr/bin/ssh-keygen"_s;

// The word serves both as the `-t` argument of ssh-keygen and as part of the key's file name, so
// `makeHostKeys` and `writeConfig` must both take it from here.
QString typeName(HostKeyType type)
{
    switch (type) {
    case HostKeyType::Ed25519:
        return u"ed25519"_s;
    case HostKeyType::Ecdsa:
        return u"ecdsa"_s;
    case HostKeyType::Rsa:
        return u"rsa"_s;
    }
    return QString();
}

// An unreadable file and an empty one give the same result; callers treat both as missing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Another process may take the port before sshd binds it; `start` then tries another.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the kernel choose. The probe closes when it goes out of scope, which leaves the
    // port free for sshd to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Start and finish are each given `timeoutMs`, so a call may take about twice that. An exit code
// of -1 stands for a tool that did not start, timed out or crashed; after a timeout the output
// gathered so far is dropped.
ToolRun runTool(const QString &program,
                const QStringList &arguments,
                const QProcessEnvironment &environment,
                int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // A tool that asks for input meets the end of the file at once instead of waiting for the
    // timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs)) {
        run.standardError = process.errorString().toUtf8();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Collects the killed child, so that `process` is not destroyed while it still runs.
        process.waitForFinished();
        run.standardError = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

std::optional<SshTestUser> SshTestUser::load(QString *whyNot)
{
    const QString dir = QStringLiteral(VOREL_SSH_USER_DIR);
    SshTestUser user;
    user.name = QString::fromUtf8(readAll(dir + u"/user"_s)).trimmed();
    user.privateKeyPath = dir + u"/id_ed25519"_s;
    user.publicKeyPath = dir + u"/id_ed25519.pub"_s;
    // Unlike the name, the password is not trimmed: a line break in its file would count as part
    // of it.
    user.password = QString::fromUtf8(readAll(dir + u"/password"_s));
    if (user.name.isEmpty() || user.password.isEmpty() || !QFileInfo::exists(user.privateKeyPath)) {
        if (whyNot) {
            *whyNot =
                ::geteuid() != 0
                    ? u"the SSH test account needs root"_s
                    : u"the SSH test account is missing: run the tests through ctest, whose setup "
                      u"fixture \"ssh_user\" makes it"_s;
        }
        return std::nullopt;
    }
    return user;
}

SshServer::SshServer(QList<HostKeyType> hostKeyTypes)
    : m_types(std::move(hostKeyTypes))
{
}

// The body runs before the members go, so sshd has ended by the time its temporary folder is
// removed.
SshServer::~SshServer() { stop(); }

QString SshServer::unavailableReason()
{
    if (::geteuid() != 0)
        return u"sshd needs root here (privilege separation and other users' logins)"_s;
    if (!QFileInfo(sshd).isExecutable())
        return u"/usr/sbin/sshd is not installed"_s;
    return QString();
}

// Appends, so several keys can be authorized by repeated calls. The path is remembered because
// `writeConfig` names the file in AuthorizedKeysFile, and writes "none" there as long as no key
// was added.
void SshServer::authorize(const QString &publicKeyPath)
{
    if (!m_dir.isValid())
        return;
    m_authorizedKeys = m_dir.filePath(u"authorized_keys"_s);
    QFile file(m_authorizedKeys);
    if (file.open(QIODevice::Append))
        file.write(readAll(publicKeyPath));
    // sshd reads it as the user signing in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
}

bool SshServer::makeHostKeys(QString *error)
{
    for (const HostKeyType type : std::as_const(m_types)) {
        const QString key = m_dir.filePath(u"ssh_host_"_s + typeName(type) + u"_key"_s);
        QStringList arguments{u"-q"_s, u"-N"_s, QString(), u"-t"_s, typeName(type), u"-f"_s, key};
        // RSA is given its size here; the other types keep the default of ssh-keygen.
        if (type == HostKeyType::Rsa)
            arguments << u"-b"_s << u"2048"_s;
        const ToolRun made = runTool(sshKeygen, arguments);
        if (made.exitCode != 0) {
            *error = u"ssh-keygen: "_s + QString::fromUtf8(made.standardError);
            return false;
        }
        // A public key file reads "type base64 comment". The comment is dropped, as it has no part
        // in comparing keys with a known-hosts line.
        const QStringList fields =
            QString::fromUtf8(readAll(key + u".pub"_s)).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2) {
            *error = u"no public host key"_s;
            return false;
        }
        m_publicKeys.insert(type, fields.at(0) + u' ' + fields.at(1));
        const ToolRun listed =
            runTool(sshKeygen, {u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s, key + u".pub"_s});
        // The listing reads like "256 SHA256:abc comment (ED25519)", so the piece at index 1 is
        // the fingerprint with its prefix.
        const QStringList pieces =
            QString::fromUtf8(listed.standardOutput).split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() < 2) {
            *error = u"no host key fingerprint"_s;
            return false;
        }
        m_fingerprints.insert(type, pieces.at(1));
    }
    return true;
}

// Rewrites the whole file for each attempt, since the port may differ. Settings changed between
// `stop` and `restart` therefore take effect as well.
bool SshServer::writeConfig(quint16 port, QString *error)
{
    QStringList lines{
        u"Port "_s + QString::number(port),
        u"ListenAddress 127.0.0.1"_s,
        u"PidFile "_s + m_dir.filePath(u"sshd.pid"_s),
        u"UsePAM no"_s,
        u"StrictModes no"_s,
        u"UseDNS no"_s,
        u"PrintMotd no"_s,
        u"PermitRootLogin no"_s,
        u"PubkeyAuthentication yes"_s,
        u"PasswordAuthentication yes"_s,
        u"KbdInteractiveAuthentication no"_s,
        u"AuthorizedKeysFile "_s + (m_authorizedKeys.isEmpty() ? u"none"_s : m_authorizedKeys),
        u"Subsystem sftp internal-sftp"_s,
        u"LogLevel VERBOSE"_s,
    };
    if (!m_allowedUser.isEmpty())
        lines << u"AllowUsers "_s + m_allowedUser;
    // For most keywords sshd keeps the first value it reads, so a line added by a test can bring a
    // new setting but seldom replaces one from the list above.
    lines += m_extraConfig;
    for (const HostKeyType type : std::as_const(m_types))
        lines << u"HostKey "_s + m_dir.filePath(u"ssh_host_"_s + typeName(type) + u"_key"_s);
    QFile config(m_dir.filePath(u"sshd_config"_s));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write((lines.join(u'\n') + u'\n').toUtf8()) < 0) {
        *error = config.errorString();
        return false;
    }
    return true;
}

// Makes the folder and keys ready, then gives up after ten ports. `error` is overwritten by each
// failed attempt, so it tells of the latest one.
bool SshServer::start(QString *error)
{
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        *error = why;
        return false;
    }
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    // The user signing in reads the authorized keys; the host keys stay 0600.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther);
    // sshd's privilege-separation folder; several instances share it.
    QDir().mkpath(u"/run/sshd"_s);
    // A second `start` keeps the keys of the first, so clients that remember this server still
    // recognize it.
    if (m_publicKeys.isEmpty() && !makeHostKeys(error))
        return false;

    for (int attempt = 0; attempt < 10; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && startOn(port, error))
            return true;
    }
    return false;
}

// One attempt on one port. `m_port` and `m_lastPort` are set once sshd is known to listen, so a
// failed attempt leaves `m_lastPort` as it was for `restart`.
bool SshServer::startOn(quint16 port, QString *error)
{
    if (!writeConfig(port, error))
        return false;
    const QString logPath = m_dir.filePath(u"sshd.log"_s);
    // sshd appends to the file named by `-E`. An old "Server listening on" line would make the
    // loop below take the new process for ready too early.
    QFile::remove(logPath);
    m_sshd = std::make_unique<QProcess>();
    m_sshd->setProcessChannelMode(QProcess::ForwardedChannels);
    // `-D` keeps sshd in the foreground. Without it sshd would fork and its parent exit, and
    // QProcess would lose the pid that `stop` and `killSessions` rely on.
    m_sshd->start(sshd, {u"-D"_s, u"-f"_s, m_dir.filePath(u"sshd_config"_s), u"-E"_s, logPath});
    if (!m_sshd->waitForStarted(10000)) {
        *error = m_sshd->errorString();
        return false;
    }
    // Ready once it says it listens; gone when the port was taken meanwhile.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_sshd->state() == QProcess::Running
           && !readAll(logPath).contains("Server listening on")) {
        // Serves as a pause of up to 50 ms that ends early when sshd exits, and it lets QProcess
        // notice the exit without an event loop.
        m_sshd->waitForFinished(50);
    }
    // The loop also ends on the deadline or on an exit, so both conditions are tested again.
    if (m_sshd->state() == QProcess::Running && readAll(logPath).contains("Server listening on")) {
        m_port = port;
        m_lastPort = port;
        return true;
    }
    *error = QString::fromUtf8(readAll(logPath));
    // Ends an sshd that runs but never reported listening, so that the next attempt starts from
    // nothing.
    stop();
    return false;
}

bool SshServer::restart(QString *error)
{
    stop();
    // `stop` clears `m_port` but not `m_lastPort`, so 0 here means that no start has ever
    // succeeded.
    if (m_lastPort == 0) {
        *error = u"never started"_s;
        return false;
    }
    // The port was ours a moment ago; a socket in TIME_WAIT does not stop a listener.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (startOn(m_lastPort, error))
            return true;
        // Gives the port time to become free: 50 attempts with 100 ms between them add about five
        // seconds to the time the launches take.
        QThread::msleep(100);
    }
    return false;
}

// Gathers the listener's descendants by following parent pids through /proc, then kills them all
// with SIGKILL, so no session can say goodbye to its client.
void SshServer::killSessions()
{
    if (!m_sshd || m_sshd->state() == QProcess::NotRunning)
        return;
    // Every process below the listener: each connection's monitor and its session.
    QSet<qint64> family{m_sshd->processId()};
    bool grew = true;
    // A child may be listed before its parent, so passes repeat until one adds nothing. Names sort
    // as text: with listener 998, child 999 and grandchild 1000, "1000" comes first. Pass one adds
    // 999, pass two adds 1000 and pass three ends the loop.
    while (grew) {
        grew = false;
        const QStringList processes = QDir(u"/proc"_s).entryList(QDir::Dirs);
        for (const QString &name : processes) {
            bool isNumber = false;
            const qint64 pid = name.toLongLong(&isNumber);
            if (!isNumber || family.contains(pid))
                continue;
            const QByteArray stat = readAll(u"/proc/"_s + name + u"/stat"_s);
            // The line reads like "1000 (sshd) S 999 ...". The name in brackets may itself hold
            // spaces or brackets, so the search is for the last one. Two characters further on,
            // field 0 is the state "S" and field 1 the parent pid 999. A process that has ended
            // meanwhile gives no text and is passed over.
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0)
                continue;
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && family.contains(fields.at(1).toLongLong())) {
                family.insert(pid);
                grew = true;
            }
        }
    }
    // The listener was the seed of the search and must survive, so that new connections still
    // succeed.
    family.remove(m_sshd->processId());
    for (const qint64 pid : std::as_const(family))
        ::kill(pid_t(pid), SIGKILL);
}

// May be called repeatedly or before any start. sshd gets ten seconds to end after SIGTERM before
// it is killed.
void SshServer::stop()
{
    if (!m_sshd)
        return;
    if (m_sshd->state() != QProcess::NotRunning) {
        m_sshd->terminate();
        if (!m_sshd->waitForFinished(10000)) {
            m_sshd->kill();
            m_sshd->waitForFinished();
        }
    }
    m_sshd.reset();
    m_port = 0;
}

// Holds the text since the latest launch, because `startOn` removes the older log. It can still be
// read after `stop`.
QString SshServer::log() const
{
    return QString::fromUtf8(readAll(const_cast<QTemporaryDir &>(m_dir).filePath(u"sshd.log"_s)));
}

// SIGTERM comes first so that ssh-agent can tidy up its socket; the folder around it goes
// afterwards with the members.
SshAgent::~SshAgent()
{
    if (m_agent && m_agent->state() != QProcess::NotRunning) {
        m_agent->terminate();
        if (!m_agent->waitForFinished(10000)) {
            m_agent->kill();
            m_agent->waitForFinished();
        }
    }
}

// Launches the agent, waits for its socket and loads the key with ssh-add. On failure the agent
// may still be running; the destructor ends it.
bool SshAgent::start(const QString &privateKeyPath, QString *error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    m_socket = m_dir.filePath(u"agent"_s);
    m_agent = std::make_unique<QProcess>();
    m_agent->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // `-D` keeps the agent in the foreground as our own child, and `-a` fixes the socket's path,
    // so nothing has to be parsed from its output.
    m_agent->start(u"/usr/bin/ssh-agent"_s, {u"-D"_s, u"-a"_s, m_socket});
    if (!m_agent->waitForStarted(10000)) {
        *error = m_agent->errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    // ssh-add needs the socket, which appears some time after the process has started. If it never
    // appears, ssh-add fails below and its message becomes the error.
    while (!QFileInfo::exists(m_socket) && !deadline.hasExpired()
           && m_agent->state() == QProcess::Running)
        m_agent->waitForFinished(20);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSH_AUTH_SOCK"_s, m_socket);
    const ToolRun added = runTool(u"/usr/bin/ssh-add"_s, {u"-q"_s, privateKeyPath}, environment);
    if (added.exitCode != 0) {
        *error = u"ssh-add: "_s + QString::fromUtf8(added.standardError);
        return false;
    }
    return true;
}

} // namespace Vorel::Test
