#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace Vorel::Test {

// The account the SSH tests sign in as. The CTest setup fixture "ssh_user" makes it
// once per run (tests run in parallel and share it): a fresh ED25519 client key and a
// fresh random password, locked again when the run ends. ssh takes "~" from the
// password database, not $HOME, so tests pass the key, known-hosts file and
// configuration to ssh explicitly, or hold the key in an SshAgent.
struct SshTestUser
{
    QString name;
    QString privateKeyPath;
    QString publicKeyPath;
    QString password;

    // None, with the reason, when the fixture did not make the account (not root).
    static std::optional<SshTestUser> load(QString *whyNot);
};

enum class HostKeyType
{
    Ed25519,
    Ecdsa,
    Rsa,
};

// A real sshd on a free 127.0.0.1 port of its own, with its own host keys, its own
// authorized keys and SFTP served in-process. Needs root (privilege separation, other
// users' logins); `unavailableReason` says when it cannot run. Stopped by its pid when
// the object goes.
class SshServer final
{
public:
    explicit SshServer(QList<HostKeyType> hostKeyTypes = {HostKeyType::Ed25519, HostKeyType::Ecdsa,
                                                          HostKeyType::Rsa});
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Empty when an sshd can run here.
    static QString unavailableReason();

    // Lets the public key in this file sign in as the test user (before `start`).
    void authorize(const QString &publicKeyPath);
    // Only this user may sign in (before `start`); anyone by default.
    void allowOnlyUser(const QString &user) { m_allowedUser = user; }
    // One more sshd_config line, such as "Banner /path" (before `start`).
    void addConfigLine(const QString &line) { m_extraConfig.append(line); }

    bool start(QString *error);
    void stop();
    // Starts again on the port and with the host keys it had (after `stop`).
    bool restart(QString *error);
    // Kills the processes serving the connections signed in so far, as a server that
    // goes away would; the listener stays.
    void killSessions();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // "type base64" of the host key, as a known-hosts line has it after the name.
    QString publicKey(HostKeyType type) const { return m_publicKeys.value(type); }
    // "SHA256:…" as ssh-keygen -l prints it.
    QString fingerprint(HostKeyType type) const { return m_fingerprints.value(type); }
    QList<HostKeyType> hostKeyTypes() const { return m_types; }
    QString log() const;

private:
    bool makeHostKeys(QString *error);
    bool writeConfig(quint16 port, QString *error);
    bool startOn(quint16 port, QString *error);

    QList<HostKeyType> m_types;
    // Under /tmp whatever TMPDIR says: a test may point TMPDIR at a folder it empties.
    QTemporaryDir m_dir{QStringLiteral("/tmp/vorel-sshd-XXXXXX")};
    QString m_allowedUser;
    QStringList m_extraConfig;
    QString m_authorizedKeys;
    QMap<HostKeyType, QString> m_publicKeys;
    QMap<HostKeyType, QString> m_fingerprints;
    std::unique_ptr<QProcess> m_sshd;
    quint16 m_port = 0;
    quint16 m_lastPort = 0;
};

// An ssh-agent of the test's own holding one key; its socket goes into SSH_AUTH_SOCK
// of the ssh it runs. Stopped by its pid when the object goes.
class SshAgent final
{
public:
    SshAgent() = default;
    ~SshAgent();
    SshAgent(const SshAgent &) = delete;
    SshAgent &operator=(const SshAgent &) = delete;

    bool start(const QString &privateKeyPath, QString *error);
    QString socketPath() const { return m_socket; }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/vorel-agent-XXXXXX")};
    std::unique_ptr<QProcess> m_agent;
    QString m_socket;
};

// A 127.0.0.1 port nobody listens on at this moment (0 when none could be found).
quint16 freeLoopbackPort();

// Runs a tool and waits; for fixtures and checks inside tests only.
struct ToolRun
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};
ToolRun runTool(const QString &program,
                const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 60000);

} // namespace Vorel::Test
