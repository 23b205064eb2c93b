#include "web/LoopbackPageServer.h"

#include "platform/IoExecutor.h"
#include "platform/SocketOwner.h"
#include "web/NamedResources.h"

#include <QHostAddress>
#include <QIODevice>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <unistd.h>

namespace Vorel {

namespace {

// A request's head larger than this is no page's: the connection is closed.
constexpr qsizetype maxHeadBytes = 16 * 1024;
constexpr qint64 chunkBytes = 256 * 1024;
// A page's engine opens a handful of connections to one host at a time; past this many
// open at once the newcomers are closed, so that idle connections cannot pile up.
constexpr int maxConnections = 32;
// A connection that has not sent its whole request by then is closed.
constexpr int requestTimeoutMs = 2000;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Internal Server Error";
    }
}

// One file on its way out, a chunk read off the main thread at a time, the next asked for
// once the socket has sent most of the last.
struct Stream
{
    std::shared_ptr<QIODevice> body;
    bool isReading = false;
    bool isDone = false;
};

void sendNextChunk(QTcpSocket *socket, const std::shared_ptr<Stream> &stream)
{
    if (stream->isReading || stream->isDone || socket->bytesToWrite() > chunkBytes)
        return;
    stream->isReading = true;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, socket,
        [body = stream->body](const IoExecutor::Token &) { return body->read(chunkBytes); },
        [socket, stream](QByteArray chunk) {
            stream->isReading = false;
            if (chunk.isEmpty()) {
                stream->isDone = true;
                socket->disconnectFromHost();
                return;
            }
            socket->write(chunk);
            sendNextChunk(socket, stream);
        });
}

} // namespace

LoopbackPageServer::LoopbackPageServer(Answerer answerer, QObject *parent)
    : QObject(parent)
    , m_answerer(std::move(answerer))
    , m_server(new QTcpServer(this))
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    m_secret = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackPageServer::acceptConnections);
    m_server->listen(QHostAddress::LocalHost, 0);
}

LoopbackPageServer::~LoopbackPageServer() = default;

bool LoopbackPageServer::isListening() const { return m_server->isListening(); }

QUrl LoopbackPageServer::url(const QByteArray &relativePath) const
{
    return QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_server->serverPort()) + '/'
                             + m_secret + '/' + relativePath.toPercentEncoding("/"));
}

std::optional<QByteArray> LoopbackPageServer::relativePath(const QUrl &url) const
{
    if (url.scheme() != u"http" || url.host() != u"127.0.0.1"
        || url.port() != m_server->serverPort())
        return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QByteArray prefix = '/' + m_secret + '/';
    if (!path.startsWith(prefix))
        return std::nullopt;
    return rootRelativePath(path.mid(prefix.size()));
}

void LoopbackPageServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        // The request is handled once it is whole and its sender is known to be ours.
        struct State
        {
            bool isRead = false;
            bool isOurs = false;
            bool isHandled = false;
        };
        auto state = std::make_shared<State>();
        const auto handleWhenReady = [this, socket, head, state] {
            if (state->isRead && state->isOurs && !state->isHandled) {
                state->isHandled = true;
                handleRequest(socket, *head);
            }
        };
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket, state] {
            if (!state->isRead || !state->isOurs)
                socket->abort();
        });
        deadline->start(requestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [socket, head, state, handleWhenReady] {
            if (state->isRead) {
                socket->readAll(); // one request per connection; the rest is ignored
                return;
            }
            *head += socket->read(maxHeadBytes + 4 - head->size());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                if (head->size() > maxHeadBytes)
                    socket->abort();
                return;
            }
            head->truncate(end);
            state->isRead = true;
            handleWhenReady();
        });
        // Every account of this computer can reach a loopback port, and a page may send
        // its own address, secret and all, anywhere: only a connection made by this
        // user (the engine runs as us) is served. The engine connects from 127.0.0.1;
        // a peer on any other address of the loopback net is no page's. The kernel is
        // asked, off this thread, of this very connection: both addresses and both
        // ports, since another account may bind another address with the port of one
        // of the engine's connections.
        bool isPeerIpv4 = false;
        bool isLocalIpv4 = false;
        Ipv4Connection connection;
        connection.peerAddress = socket->peerAddress().toIPv4Address(&isPeerIpv4);
        connection.peerPort = socket->peerPort();
        connection.localAddress = socket->localAddress().toIPv4Address(&isLocalIpv4);
        connection.localPort = socket->localPort();
        constexpr quint32 loopback = 0x7f000001;
        if (!isPeerIpv4 || !isLocalIpv4 || connection.peerAddress != loopback
            || connection.localAddress != loopback
            || connection.localPort != m_server->serverPort()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        IoExecutor::shared().run(
            IoExecutor::Lane::Metadata, socket,
            [connection](const IoExecutor::Token &) { return tcpPeerOwner(connection); },
            [socket, state, handleWhenReady](std::optional<uid_t> owner) {
                if (owner != ::geteuid()) {
                    socket->abort();
                    return;
                }
                state->isOurs = true;
                handleWhenReady();
            });
    }
}

void LoopbackPageServer::handleRequest(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QByteArray method = request.value(0);
    QByteArray host;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.toLower().startsWith("host:"))
            host = line.mid(5).trimmed();
    }
    // Only this server's own name: a page elsewhere that a name of its resolves here
    // reaches nothing.
    const QByteArray ownHost = "127.0.0.1:" + QByteArray::number(m_server->serverPort());
    const std::optional<QByteArray> path =
        request.size() == 3 && host == ownHost
            ? relativePath(QUrl::fromEncoded("http://" + ownHost + request.value(1)))
            : std::nullopt;
    if (!path) {
        respond(socket, method, Answer{400, {}, {}});
        return;
    }
    if (method != "GET" && method != "HEAD") {
        respond(socket, method, Answer{405, {}, {}});
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    m_answerer(*path, [this, guarded, method, path = *path](Answer answer) {
        if (!guarded)
            return;
        Q_EMIT requestAnswered(path, answer.status);
        respond(guarded, method, answer);
    });
}

void LoopbackPageServer::respond(QTcpSocket *socket, const QByteArray &method, const Answer &answer)
{
    const bool hasBody = answer.status == 200 && answer.body;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
                      + "\r\n";
    if (hasBody) {
        head += "Content-Type: " + answer.mimeType + "\r\n";
        head += "Content-Length: " + QByteArray::number(answer.body->size()) + "\r\n";
    } else {
        head += "Content-Length: 0\r\n";
    }
    // The type is ours, never guessed from the bytes; nothing is kept or sent on.
    head += "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (!hasBody || method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    auto stream = std::make_shared<Stream>(Stream{answer.body});
    connect(socket, &QTcpSocket::bytesWritten, socket,
            [socket, stream] { sendNextChunk(socket, stream); });
    sendNextChunk(socket, stream);
}

} // namespace Vorel
