#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>

namespace Vorel::Test {

// An S3-compatible test server (a Python package, not a Debian one) on a free
// 127.0.0.1 port, stopped by its pid when the object goes. Started as its own command
// when that is on the PATH, else as a module of the first python3 on the PATH.
class MotoServer final
{
public:
    MotoServer() { m_log.open(); }
    ~MotoServer();
    MotoServer(const MotoServer &) = delete;
    MotoServer &operator=(const MotoServer &) = delete;

    // Empty when the server can run here; otherwise why not, for a skip message.
    static QString unavailableReason();
    // The python3 the server runs on (its fixture scripts use the same one).
    static QString python();

    // `environment` adds to the system's; `tls` serves https with a self-signed
    // certificate.
    bool start(QString *error, const QStringList &environment = {}, bool tls = false);
    // Starts an instance that checks every request's signature, with a user allowed
    // everything and an empty `bucket`; the user's key id and secret come back.
    bool startChecked(const QString &bucket, QString *keyId, QString *secret, QString *error);

    quint16 port() const { return m_port; }
    QString endpoint() const;
    // What it printed: one line per request it served.
    QString log() const;

    // Runs a Python snippet with the endpoint in the environment as VOREL_ENDPOINT;
    // false with its output in `error` when it fails.
    bool runScript(const QString &script, QString *error, QByteArray *output = nullptr) const;

private:
    QTemporaryFile m_log{QStringLiteral("/tmp/vorel-s3-server-XXXXXX.log")};
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace Vorel::Test
