#include "web/LoopbackPageServer.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class LoopbackPageServerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void addressesRoundTrip();
};

namespace {

// Sends `head` (SECRET and HOST replaced by the server's own) and returns all it answers.
QByteArray exchange(const LoopbackPageServer &server, QByteArray head)
{
    const QUrl own = server.url("x");
    const QByteArray secret = own.path().toLatin1().split('/').value(1);
    head.replace("SECRET", secret);
    head.replace("HOST", "127.0.0.1:" + QByteArray::number(own.port()));
    // The server answers on this thread: the waits below let its events run.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(own.port()));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return "(no connection)";
    socket.write(head);
    QByteArray answer;
    (void)QTest::qWaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    answer += socket.readAll();
    return answer;
}

} // namespace

void LoopbackPageServerTest::requests_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("named file")
        << QByteArray("GET /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("contents");
    QTest::newRow("head only") << QByteArray("HEAD /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
                               << QByteArray("HTTP/1.1 200 OK") << QByteArray();
    QTest::newRow("not named") << QByteArray("GET /SECRET/other.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
                               << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("wrong secret")
        << QByteArray("GET /0123456789abcdef0123456789abcdef/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    QTest::newRow("no secret") << QByteArray("GET /sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
                               << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    // A page of another site whose name resolves to this computer.
    QTest::newRow("another host")
        << QByteArray("GET /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: evil.example:80\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    QTest::newRow("other method")
        << QByteArray("POST /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
        << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray();
    QTest::newRow("climbing out of the secret")
        << QByteArray("GET /SECRET/../sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
        << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("head too large") << QByteArray("GET /SECRET/x HTTP/1.1\r\nX: ")
                                           + QByteArray(20'000, 'a') + "\r\n\r\n"
                                    << QByteArray() << QByteArray();
}

void LoopbackPageServerTest::requests()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    LoopbackPageServer server([](const QByteArray &path, LoopbackPageServer::Reply reply) {
        if (path != "sub/a b.txt") {
            reply({404, {}, {}});
            return;
        }
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData("contents");
        buffer->open(QIODevice::ReadOnly);
        reply({200, "text/plain", buffer});
    });
    QVERIFY(server.isListening());
    const QByteArray answer = exchange(server, head);
    QCOMPARE(answer.left(answer.indexOf("\r\n")), statusLine);
    if (statusLine.isEmpty())
        return;
    const QByteArray headers = answer.left(answer.indexOf("\r\n\r\n"));
    // Nothing the server sends grants a page of another origin the right to read it.
    QVERIFY(!headers.toLower().contains("access-control"));
    QVERIFY(headers.contains("X-Content-Type-Options: nosniff"));
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), body);
}

void LoopbackPageServerTest::addressesRoundTrip()
{
    LoopbackPageServer server([](const QByteArray &, LoopbackPageServer::Reply reply) {
        reply({404, {}, {}});
    });
    const QUrl url = server.url("dir/caf\xc3\xa9 #1.png");
    QCOMPARE(url.host(), u"127.0.0.1"_s);
    QCOMPARE(server.relativePath(url), std::optional<QByteArray>("dir/caf\xc3\xa9 #1.png"));
    QUrl otherPort = url;
    otherPort.setPort(url.port() + 1);
    QCOMPARE(server.relativePath(otherPort), std::nullopt);
    QCOMPARE(server.relativePath(QUrl(u"https://127.0.0.1/x"_s)), std::nullopt);
}

QTEST_GUILESS_MAIN(LoopbackPageServerTest)

#include "LoopbackPageServerTest.moc"
