#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QTcpServer;
class QTcpSocket;

namespace Vorel {

// Serves one fully loaded page and the files it may have over http on the loopback
// interface, below a path no one else can guess. Why not our own scheme: the engine makes a
// file opaque to a page of another origin (a canvas it is drawn on stays unreadable, a
// script gets none of its bytes) only when its own network stack loaded it; whatever a
// scheme of ours answers reaches the page as if it were the page's own. Other programs and
// users of this computer can reach the port, never a file: only connections this user
// made are served, every path begins with a secret of 128 random bits, and the Host must
// be this server's. Connections are few and short: one that sends no whole request soon
// is closed. Files are read off the main
// thread, a chunk at a time; nothing is sent with a grant to read it across origins.
class LoopbackPageServer final : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 404; // 200, 403, 404 or 500
        QByteArray mimeType;
        std::shared_ptr<QIODevice> body; // open for reading; read off the main thread
    };
    using Reply = std::function<void(Answer)>;
    // Decides what a request for `relativePath` (decoded, below the root) gets, now or later,
    // by calling the reply on the main thread, once.
    using Answerer = std::function<void(const QByteArray &relativePath, Reply reply)>;

    explicit LoopbackPageServer(Answerer answerer, QObject *parent = nullptr);
    ~LoopbackPageServer() override;

    bool isListening() const;
    // The address of `relativePath` (decoded, below the root) on this server.
    QUrl url(const QByteArray &relativePath) const;
    // The decoded path below the root that `url` names, if it is an address of this server.
    std::optional<QByteArray> relativePath(const QUrl &url) const;

Q_SIGNALS:
    // A request reached the server with its secret, and was answered with `status`.
    void requestAnswered(const QByteArray &relativePath, int status);

private:
    void acceptConnections();
    void handleRequest(QTcpSocket *socket, const QByteArray &head);
    void respond(QTcpSocket *socket, const QByteArray &method, const Answer &answer);

    Answerer m_answerer;
    QTcpServer *m_server;
    QByteArray m_secret;
    int m_connections = 0;
};

} // namespace Vorel
