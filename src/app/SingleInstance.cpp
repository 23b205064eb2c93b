#include "app/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>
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
    QStringList paths;
    const QDir base(workingFolder);
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        if (url.isValid() && url.scheme().size() > 1) { // "C:" style drives do not exist here
            if (url.isLocalFile())
                paths.append(QDir::cleanPath(url.toLocalFile()));
            continue;
        }
        paths.append(QDir::cleanPath(base.absoluteFilePath(argument)));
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

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        // The name is taken. A live instance would have taken our arguments already, so
        // this is the socket of a crashed one.
        QLocalServer::removeServer(m_path);
        if (!server->listen(m_path)) {
            delete server;
            return false;
        }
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
