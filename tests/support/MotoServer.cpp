/*
 * Runs a local S3 test server as a child process and prepares it for tests. Starting picks a free
 * loopback port, launches the server with its output going to a log file, and waits until the port
 * takes connections. Scripts then reach it through an endpoint built from the stored port and TLS
 * choice, so a start must have succeeded before they run. The checked start also creates a user, a
 * key and a bucket by such a script. The process lives until the object is destroyed.
 */
#include "MotoServer.h"

#include "SshServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace Vorel::Test {

namespace {

QString serverCommand() { return QStandardPaths::findExecutable(u"moto_server"_s); }

bool pythonHasServer()
{
    const QString python = MotoServer::python();
    if (python.isEmpty())
        return false;
    return runTool(python, {u"-c"_s, u"import moto.server"_s}).exitCode == 0;
}

} // namespace

// The process is null when no start was made or when all attempts of the last one failed.
MotoServer::~MotoServer()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
}

QString MotoServer::python() { return QStandardPaths::findExecutable(u"python3"_s); }

QString MotoServer::unavailableReason()
{
    // Worked out once per process, because the check may have to start Python. An empty text means
    // that the server can be run; Python is only tried when the command is not on the PATH.
    static const QString reason = [] {
        if (!serverCommand().isEmpty() || pythonHasServer())
            return QString();
        return u"no S3 test server here: neither moto_server nor a python3 with the moto "
               "package is on the PATH (it is no Debian package; install it with pip)"_s;
    }();
    return reason;
}

// Opens the file anew by name, so it can be read while the server is still writing to it.
QString MotoServer::log() const
{
    QFile file(m_log.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString MotoServer::endpoint() const
{
    return (m_tls ? u"https://127.0.0.1:"_s : u"http://127.0.0.1:"_s) + QString::number(m_port);
}

// Another process may take the chosen port before the server binds it, so up to three ports are
// tried. A program that cannot be launched at all fails at once, as a new port would not help.
// `error` must not be null.
bool MotoServer::start(QString *error, const QStringList &environment, bool tls)
{
    m_tls = tls;
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        QStringList arguments{u"-H"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port)};
        if (tls)
            arguments << u"-s"_s;
        QString program = serverCommand();
        // The module takes the same arguments as the command, so they are only put behind "-m
        // moto.server".
        if (program.isEmpty()) {
            program = python();
            arguments = QStringList{u"-m"_s, u"moto.server"_s} + arguments;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the first "=" separates: "A=b=c" sets A to "b=c". A pair replaces a system variable
        // of the same name.
        for (const QString &pair : environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setStandardInputFile(QProcess::nullDevice());
        // Into a file: it logs every request, and a pipe nobody reads would stall it.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_log.fileName());
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            *error = m_process->errorString();
            return false;
        }
        // Ready once the port takes connections (a bare connect: the checked instance
        // counts HTTP requests); gone when the port was taken meanwhile.
        QDeadlineTimer deadline(60000);
        // Ends early when the server exits, so a port already in use does not cost the full
        // minute.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(u"127.0.0.1"_s, m_port);
            if (probe.waitForConnected(500))
                return true;
            QThread::msleep(100);
        }
        *error = log();
        // The server may still be running here if only the time ran out, so it is stopped before
        // the next attempt.
        m_process->kill();
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    return false;
}

// On success the server is running, the bucket exists and the new key may do everything. `keyId`
// and `secret` are set only then. If the script fails, the server keeps running until the object
// is destroyed.
bool MotoServer::startChecked(const QString &bucket,
                              QString *keyId,
                              QString *secret,
                              QString *error)
{
    // The first three requests (the user, its policy, its key) go unchecked; every
    // request after them is checked, the bucket's creation included.
    if (!start(error, {u"INITIAL_NO_AUTH_ACTION_COUNT=3"_s}))
        return false;
    // The two printed lines are the result read below, so the script must print nothing else. The
    // bucket name is put between single quotes and must not contain one.
    const QString script = uR"(
import json, os, boto3
endpoint = os.environ['VOREL_ENDPOINT']
iam = boto3.client('iam', endpoint_url=endpoint, region_name='us-east-1',
                   aws_access_key_id='AKIDSETUP', aws_secret_access_key='setup')
iam.create_user(UserName='vorel')
iam.put_user_policy(UserName='vorel', PolicyName='all', PolicyDocument=json.dumps(
    {'Version': '2012-10-17', 'Statement': [{'Effect': 'Allow', 'Action': '*', 'Resource': '*'}]}))
key = iam.create_access_key(UserName='vorel')['AccessKey']
s3 = boto3.client('s3', endpoint_url=endpoint, region_name='us-east-1',
                  aws_access_key_id=key['AccessKeyId'], aws_secret_access_key=key['SecretAccessKey'])
s3.create_bucket(Bucket='BUCKET')
print(key['AccessKeyId'])
print(key['SecretAccessKey'])
)"_s.replace(u"BUCKET"_s, bucket);
    QByteArray output;
    if (!runScript(script, error, &output))
        return false;
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // Any extra line counts as failure, and the whole output becomes the error text.
    if (lines.size() != 2) {
        *error = QString::fromUtf8(output);
        return false;
    }
    *keyId = QString::fromUtf8(lines[0].trimmed());
    *secret = QString::fromUtf8(lines[1].trimmed());
    return true;
}

// Needs python3 on the PATH even when the server was started by its own command. The script finds
// the server through VOREL_ENDPOINT.
bool MotoServer::runScript(const QString &script, QString *error, QByteArray *output) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VOREL_ENDPOINT"_s, endpoint());
    const ToolRun run = runTool(python(), {u"-c"_s, script}, env, 120000);
    // Set before the exit code is looked at, so the caller also gets what a failing script
    // printed.
    if (output)
        *output = run.standardOutput;
    if (run.exitCode != 0) {
        *error = QString::fromUtf8(run.standardError + run.standardOutput);
        return false;
    }
    return true;
}

} // namespace Vorel::Test
