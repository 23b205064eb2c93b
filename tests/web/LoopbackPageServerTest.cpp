/*
 * Runs a LoopbackPageServer inside the test and talks to it over real sockets, checking which
 * requests it answers, with what, and for whom. The server hands the path of an accepted request
 * to an Answerer, which gives status, type and body through a Reply. Server and sockets share one
 * thread, so waiting has to keep the event loop running or the server could not answer. Addresses
 * made by url() hold a secret first segment, which the tests take from there.
 */
#include "web/LoopbackPageServer.h"

#include <QBuffer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

using namespace Vorel;
using namespace Qt::StringLiterals;

class LoopbackPageServerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void addressesRoundTrip();
    void onlyThisUsersConnections_data();
    void onlyThisUsersConnections();
    void idleConnectionsAreClosed();
};

namespace {

// Sends `head` (SECRET and HOST replaced by the server's own) and returns all it answers.
QByteArray exchange(const LoopbackPageServer &server, QByteArray head)
{
    // The path has the form /secret/x. Splitting at the slashes gives an empty part, the secret
    // and "x", hence value(1).
    const QUrl own = server.url("x");
    const QByteArray secret = own.path().toLatin1().split('/').value(1);
    // The replacement is case sensitive, so the header name "Host:" stays and just the placeholder
    // HOST is filled in.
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
        // Collects until the server closes the connection. The result of the wait is ignored: if
        // it times out, what has arrived so far is returned.
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    answer += socket.readAll();
    return answer;
}

LoopbackPageServer::Answerer servingContents()
{
    return [](const QByteArray &path, LoopbackPageServer::Reply reply) {
        // The path arrives without the secret and already decoded, so a%20b.txt in the request is
        // "a b.txt" here.
        if (path != "sub/a b.txt") {
            reply({404, {}, {}});
            return;
        }
        // Shared ownership lets the body live on after this function returns, for as long as the
        // reply is still being sent.
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData("contents");
        buffer->open(QIODevice::ReadOnly);
        reply({200, "text/plain", buffer});
    };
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
    // HEAD gets the same status as GET, but nothing after the headers.
    QTest::newRow("head only") << QByteArray("HEAD /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
                               << QByteArray("HTTP/1.1 200 OK") << QByteArray();
    // The secret is right, so this 404 is the one servingContents() gives for an unknown name.
    QTest::newRow("not named") << QByteArray("GET /SECRET/other.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
                               << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    // The file exists and the secret has a plausible form, yet the answer is 400: a wrong secret
    // is turned away before the name matters.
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
    // The first segment is the right secret, so the result is 404. If the dots were resolved
    // first, the path would have no secret left and give 400 like the row without one.
    QTest::newRow("climbing out of the secret")
        << QByteArray("GET /SECRET/../sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n")
        << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    // Over 20,000 bytes of header: the connection is closed with no answer, which the empty status
    // line stands for.
    QTest::newRow("head too large") << QByteArray("GET /SECRET/x HTTP/1.1\r\nX: ")
                                           + QByteArray(20'000, 'a') + "\r\n\r\n"
                                    << QByteArray() << QByteArray();
}

void LoopbackPageServerTest::requests()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    LoopbackPageServer server(servingContents());
    QVERIFY(server.isListening());
    const QByteArray answer = exchange(server, head);
    // Without a line break indexOf() is -1 and left() returns nothing, so a connection closed in
    // silence gives an empty status line.
    QCOMPARE(answer.left(answer.indexOf("\r\n")), statusLine);
    if (statusLine.isEmpty())
        return;
    const QByteArray headers = answer.left(answer.indexOf("\r\n\r\n"));
    // Nothing the server sends grants a page of another origin the right to read it.
    QVERIFY(!headers.toLower().contains("access-control"));
    QVERIFY(headers.contains("X-Content-Type-Options: nosniff"));
    // The 4 skips the blank line between headers and body.
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), body);
}

void LoopbackPageServerTest::addressesRoundTrip()
{
    LoopbackPageServer server([](const QByteArray &, LoopbackPageServer::Reply reply) {
        reply({404, {}, {}});
    });
    // The name has bytes outside ASCII, a space and a #, which must be escaped in the address and
    // come back from relativePath() byte for byte.
    const QUrl url = server.url("dir/caf\xc3\xa9 #1.png");
    QCOMPARE(url.host(), u"127.0.0.1"_s);
    QCOMPARE(server.relativePath(url), std::optional<QByteArray>("dir/caf\xc3\xa9 #1.png"));
    QUrl otherPort = url;
    // The same address on another port belongs to another server, so it must not be turned into a
    // path of this one.
    otherPort.setPort(url.port() + 1);
    QCOMPARE(server.relativePath(otherPort), std::nullopt);
    QCOMPARE(server.relativePath(QUrl(u"https://127.0.0.1/x"_s)), std::nullopt);
}

void LoopbackPageServerTest::onlyThisUsersConnections_data()
{
    QTest::addColumn<bool>("asOtherUser");
    // The other user binds 127.0.0.2 with the source port of a connection of ours that
    // is open at that moment, as the engine's are.
    QTest::addColumn<bool>("borrowsPort");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("this user") << false << false << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("another user") << true << false << QByteArray();
    QTest::newRow("another user with our port on 127.0.0.2") << true << true << QByteArray();
}

// Any account of the computer reaches the port, and a page may send its own address out:
// another user's request, secret, Host and all, gets nothing.
void LoopbackPageServerTest::onlyThisUsersConnections()
{
    QFETCH(bool, asOtherUser);
    QFETCH(bool, borrowsPort);
    QFETCH(QByteArray, statusLine);
    // Changing the user id takes root, so these rows are skipped otherwise; the row for this user
    // always runs.
    if (asOtherUser && ::geteuid() != 0)
        QSKIP("Running a client as another user needs root");
    // "held" is never answered: its connection stays open as long as the client keeps it.
    const LoopbackPageServer::Answerer contents = servingContents();
    LoopbackPageServer server([contents](const QByteArray &path, LoopbackPageServer::Reply reply) {
        // Returning without calling reply leaves the request open.
        if (path != "held")
            contents(path, std::move(reply));
    });
    QSignalSpy answered(&server, &LoopbackPageServer::requestAnswered);
    const QUrl url = server.url("sub/a b.txt");

    QTcpSocket ours;
    // Stays 0 unless a port is borrowed. In the client script "if 0:" then skips the bind, and the
    // system picks the source port.
    quint16 bound = 0;
    if (borrowsPort) {
        ours.connectToHost(u"127.0.0.1"_s, quint16(url.port()));
        // This blocks the server's thread, but the system completes the connection for a listening
        // socket without the server's help.
        QVERIFY(ours.waitForConnected(30000));
        ours.write("GET " + server.url("held").path(QUrl::FullyEncoded).toLatin1()
                   + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) + "\r\n\r\n");
        QVERIFY(ours.waitForBytesWritten(30000));
        bound = ours.localPort();
    }
    // The client is another program, as it would be; exit status 3 when it could not
    // bind or connect.
    const QString client = u"import socket, sys\n"
                           "s = socket.socket()\n"
                           "try:\n"
                           "    if %3:\n"
                           "        s.bind(('127.0.0.2', %3))\n"
                           "    s.connect(('127.0.0.1', %1))\n"
                           "except OSError:\n"
                           "    sys.exit(3)\n"
                           "s.sendall(b'GET %2 HTTP/1.1\\r\\nHost: 127.0.0.1:%1\\r\\n\\r\\n')\n"
                           "answer = b''\n"
                           "try:\n"
                           "    while chunk := s.recv(65536):\n"
                           "        answer += chunk\n"
                           "except OSError:\n"
                           "    pass\n"
                           "sys.stdout.buffer.write(answer)\n"_s.arg(url.port())
                               .arg(url.path(QUrl::FullyEncoded))
                               .arg(bound);
    // In the arg() chain the path goes in before the last value and contains %20, which arg()
    // could take for a marker. It fills the lowest number first, so %3 is replaced and %20 stays.
    QStringList command{u"/usr/bin/python3"_s, u"-c"_s, client};
    // setpriv changes the user and group and then runs the same client. The "--" ends its own
    // options, so that -c reaches Python.
    if (asOtherUser)
        command = QStringList{u"/usr/bin/setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s,
                              u"--clear-groups"_s, u"--"_s}
                  + command;
    QProcess process;
    process.start(command.first(), command.mid(1));
    QVERIFY(process.waitForStarted());
    // Keeps the event loop running while the client works. Blocking in waitForFinished() would
    // stop the server, and the client would wait for it in vain.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    const QByteArray answer = process.readAllStandardOutput();
    // Exit status 0 shows that the client did connect and send, so an empty answer comes from the
    // server and not from a failed connection.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(answer.left(answer.indexOf("\r\n")), statusLine);
    // The held request is not counted, as it is never answered: with a borrowed port the expected
    // number is still 0.
    QCOMPARE(answered.size(), asOtherUser ? 0 : 1);
    if (borrowsPort)
        QCOMPARE(ours.state(), QAbstractSocket::ConnectedState); // still ours, still open
}

// Connections that send no whole request are closed, however many: they cannot keep the
// server busy, or away from the page's own requests.
void LoopbackPageServerTest::idleConnectionsAreClosed()
{
    LoopbackPageServer server(servingContents());
    const QUrl url = server.url("x");
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Odd sockets send nothing at all, even ones an unfinished request line, so both kinds of
    // idling are covered.
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(u"127.0.0.1"_s, quint16(url.port()));
        if (i % 2 == 0)
            idle.back()->write("GET /"); // begun, never ended
    }
    // A client socket becomes unconnected here because the server closes it; the test itself
    // closes none.
    const auto allClosed = [&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // Polls with the event loop running, since both the server's closing and the sockets' change
    // of state depend on it.
    QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 30000);
    // After a hundred idle connections a whole request still has to be served as usual.
    const QByteArray answer =
        exchange(server, "GET /SECRET/sub/a%20b.txt HTTP/1.1\r\nHost: HOST\r\n\r\n");
    QCOMPARE(answer.left(answer.indexOf("\r\n")), QByteArray("HTTP/1.1 200 OK"));
}

QTEST_GUILESS_MAIN(LoopbackPageServerTest)

#include "LoopbackPageServerTest.moc"
