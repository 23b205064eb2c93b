#include "app/SingleInstance.h"

#include "platform/LocalPath.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A launch sends one message; a larger one is not a launch of ours.
constexpr qint64 maxMessageSize = 1024 * 1024;

QString defaultSocketPath(const QString &name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString file = name.isEmpty() ? u"app.vorel.Vorel-%1"_s.arg(getuid()) : name;
    return QDir(folder).filePath(file);
}

} // namespace

QStringList absolutePathArguments(const QStringList &arguments, const QString &workingFolder)
{
    // "scheme://…": a URL whatever the folder holds. A bare "name:rest" is a file name
    // more often than a URL on Linux, where a colon is an ordinary character.
    static const QRegularExpression realUrl(u"^[A-Za-z][A-Za-z0-9+.-]*://"_s);
    QStringList paths;
    const QDir base(workingFolder);
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        const bool isFileUrl = argument.startsWith(u"file:"_s, Qt::CaseInsensitive);
        struct stat st;
        if (!isFileUrl
            && ::lstat(localPathBytes(QUrl::fromLocalFile(path)).constData(), &st) == 0) {
            paths.append(path);
            continue;
        }
        if (isFileUrl || realUrl.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (url.isValid() && url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile()))
                paths.append(QDir::cleanPath(url.toLocalFile()));
            continue;
        }
        paths.append(path);
    }
    return paths;
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_path(defaultSocketPath(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool SingleInstance::forwardToRunningInstance(const QStringList &arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << arguments;
    QDataStream framing(&socket);
    framing << quint32(message.size());
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes the connection once it has the message; waiting for
    // that keeps this process alive until the hand-over is complete.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

SingleInstance::Start SingleInstance::forwardOrListen(const QStringList &arguments, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (forwardToRunningInstance(arguments, int(std::max<qint64>(deadline.remainingTime(), 1))))
            return Start::forwarded;
        if (listen())
            return Start::listening;
        // Another launch holds the lock and is about to listen: hand over to it then.
        if (!m_lockedElsewhere || deadline.hasExpired())
            return Start::alone;
        QThread::msleep(20);
    }
}

bool SingleInstance::takeLock()
{
    m_lockedElsewhere = false;
    m_lock.reset(::open(localPathBytes(QUrl::fromLocalFile(m_path + u".lock"_s)).constData(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_lock)
        return false;
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        m_lockedElsewhere = errno == EWOULDBLOCK;
        m_lock.reset();
        return false;
    }
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    if (!takeLock())
        return false;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // With the lock held no other instance can be using the name: a socket file there
    // was left by one that ended without removing it.
    QLocalServer::removeServer(m_path);
    if (!server->listen(m_path)) {
        delete server;
        m_lock.reset();
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, &SingleInstance::readClient);
        }
    });
    m_server = server;
    return true;
}

void SingleInstance::readClient()
{
    auto *client = qobject_cast<QLocalSocket *>(sender());
    if (!client)
        return;
    if (client->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    // The header stays in the socket until the whole message is there.
    quint32 size = 0;
    const QByteArray header = client->peek(sizeof(quint32));
    QDataStream headerStream(header);
    headerStream >> size;
    if (size > maxMessageSize) {
        client->abort();
        return;
    }
    if (client->bytesAvailable() < qint64(sizeof(quint32)) + size)
        return;
    client->read(sizeof(quint32));
    const QByteArray message = client->read(size);
    QDataStream stream(message);
    QStringList arguments;
    stream >> arguments;
    client->disconnectFromServer();
    if (stream.status() != QDataStream::Ok)
        return;
    Q_EMIT argumentsReceived(arguments);
}

} // namespace Vorel
