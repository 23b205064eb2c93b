#include "app/SingleInstance.h"

#include "platform/LocalPath.h"
#include "support/ScopedEnvironment.h"
#include "support/Waiting.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/securebits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

constexpr uid_t otherUser = 65534;
constexpr int cannotSwitchUser = 77;

// Runs `body` in a child process as another user that keeps root's capabilities, so it
// can still reach the sockets in root's private folders: what only the credentials the
// socket carries can tell apart. The child makes raw calls only. -1 when not root.
template <typename Body> pid_t runAsOtherUser(Body body)
{
    if (::geteuid() != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || ::setgroups(0, nullptr) != 0
        || ::setresgid(otherUser, otherUser, otherUser) != 0
        || ::setresuid(otherUser, otherUser, otherUser) != 0)
        ::_exit(cannotSwitchUser);
    ::_exit(body());
}

// The child's exit status once it has ended, letting events run meanwhile; -1 if it
// does not end.
int waitForChild(pid_t pid)
{
    int status = 0;
    const bool ended =
        QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<size_t>(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// Waits up to ten seconds for the other end to close `fd`; the bytes read until then, or
// -1 when it stayed open.
qint64 readUntilClosed(int fd)
{
    qint64 total = 0;
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 10000) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += n;
    }
}

} // namespace

class SingleInstanceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void argumentsReachTheRunningInstance_data();
    void argumentsReachTheRunningInstance();
    void nobodyListening();
    void staleSocketIsReplaced();
    void secondListenerLeavesTheLiveSocket();
    void launchDuringStartUpIsHandedOver();
    void socketOnlyInAPrivateFolder_data();
    void socketOnlyInAPrivateFolder();
    void launchOfAnotherUserIsRefused();
    void listenerOfAnotherUserGetsNothing();
    void messages_data();
    void messages();
    void absolutePaths_data();
    void absolutePaths();
    void existingItemsWinOverUrls_data();
    void existingItemsWinOverUrls();

private:
    QTemporaryDir m_runtime;
    Test::ScopedEnvironment m_environment;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_environment.set("XDG_RUNTIME_DIR", m_runtime.path());
}

void SingleInstanceTest::argumentsReachTheRunningInstance_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("paths") << QStringList{u"/tmp/a b"_s, u"/etc/hostname"_s};
    QTest::newRow("reopen") << QStringList();
}

void SingleInstanceTest::argumentsReachTheRunningInstance()
{
    QFETCH(QStringList, arguments);
    SingleInstance running(u"test-forward"_s);
    QVERIFY(running.listen());
    QVERIFY(running.socketPath().startsWith(m_runtime.path()));
    QSignalSpy spy(&running, &SingleInstance::argumentsReceived);

    // The second launch blocks while it hands over, as a separate process would.
    bool forwarded = false;
    std::thread launch([&] {
        SingleInstance second(u"test-forward"_s);
        forwarded = second.forwardToRunningInstance(arguments, 10000);
    });
    QVERIFY(spy.wait(10000));
    launch.join();
    QVERIFY(forwarded);
    QCOMPARE(spy.at(0).at(0).toStringList(), arguments);
}

void SingleInstanceTest::nobodyListening()
{
    SingleInstance lonely(u"test-nobody"_s);
    QVERIFY(!lonely.forwardToRunningInstance({u"/tmp"_s}, 500));
}

void SingleInstanceTest::staleSocketIsReplaced()
{
    // A crashed instance leaves its socket file behind.
    const QString path = m_runtime.filePath(u"test-stale"_s);
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(u"test-stale"_s);
    QVERIFY(!instance.forwardToRunningInstance({}, 500));
    QVERIFY(instance.listen());
}

void SingleInstanceTest::secondListenerLeavesTheLiveSocket()
{
    // Two launches at the same moment: both find nobody to hand over to, both listen.
    SingleInstance first(u"test-race"_s);
    SingleInstance second(u"test-race"_s);
    QVERIFY(!first.forwardToRunningInstance({}, 500));
    QVERIFY(!second.forwardToRunningInstance({}, 500));
    QVERIFY(first.listen());
    QVERIFY(!second.listen());
    QVERIFY(second.isLockedElsewhere());

    // The first one's socket is still the live one: a later launch reaches it.
    QSignalSpy spy(&first, &SingleInstance::argumentsReceived);
    bool forwarded = false;
    std::thread launch([&] {
        SingleInstance third(u"test-race"_s);
        forwarded = third.forwardOrListen({u"/tmp"_s}, 10000) == SingleInstance::Start::forwarded;
    });
    QVERIFY(spy.wait(10000));
    launch.join();
    QVERIFY(forwarded);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{u"/tmp"_s});
}

void SingleInstanceTest::launchDuringStartUpIsHandedOver()
{
    // An instance that holds the lock but is not listening yet: a launch now neither
    // takes the name nor gives up, it waits and hands over once the socket is there.
    const QString path = m_runtime.filePath(u"test-starting"_s);
    const int lock = ::open(QFile::encodeName(path + u".lock"_s).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QVERIFY(::flock(lock, LOCK_EX) == 0);
    SingleInstance::Start start = SingleInstance::Start::alone;
    std::thread launch([&] {
        SingleInstance late(u"test-starting"_s);
        start = late.forwardOrListen({u"/srv"_s}, 10000);
    });
    Test::letTimePass(300);
    QLocalServer server;
    QVERIFY(server.listen(path));
    QByteArray received;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        QLocalSocket *client = server.nextPendingConnection();
        connect(client, &QLocalSocket::readyRead, this, [&received, client] {
            received += client->readAll();
            client->disconnectFromServer();
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
    launch.join();
    ::close(lock);
    QCOMPARE(start, SingleInstance::Start::forwarded);
}

void SingleInstanceTest::socketOnlyInAPrivateFolder_data()
{
    QTest::addColumn<QString>("runtime");  // the runtime folder: none, private, open, foreign, link
    QTest::addColumn<QString>("cache");    // the cache's instance folder: none, open, link
    QTest::addColumn<QString>("expected"); // where the socket is: runtime, cache or alone
    QTest::newRow("private runtime folder") << u"private"_s << u"none"_s << u"runtime"_s;
    QTest::newRow("no runtime folder") << u"none"_s << u"none"_s << u"cache"_s;
    QTest::newRow("runtime folder open to others") << u"open"_s << u"none"_s << u"cache"_s;
    QTest::newRow("runtime folder of another user") << u"foreign"_s << u"none"_s << u"cache"_s;
    QTest::newRow("runtime folder is a link") << u"link"_s << u"none"_s << u"cache"_s;
    QTest::newRow("cache folder open to others") << u"none"_s << u"open"_s << u"alone"_s;
    QTest::newRow("cache folder is a link") << u"open"_s << u"link"_s << u"alone"_s;
}

// The shared temporary folder is never where the socket is: a name taken there by
// another user would receive the paths a launch opens.
void SingleInstanceTest::socketOnlyInAPrivateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, cache);
    QFETCH(QString, expected);
    if (runtime == u"foreign"_s && ::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    QTemporaryDir temp;
    QTemporaryDir home;
    QVERIFY(temp.isValid() && home.isValid());
    Test::ScopedEnvironment environment;
    environment.set("TMPDIR", temp.path());
    environment.set("XDG_CACHE_HOME", home.filePath(u"cache"_s));

    // Someone else's socket under the name a launch would once have used there.
    QLocalServer squatter;
    QVERIFY(squatter.listen(temp.filePath(u"app.vorel.Vorel-%1"_s.arg(::getuid()))));

    const QString runtimePath = home.filePath(u"runtime"_s);
    const QString privateFolder = home.filePath(u"private"_s);
    QVERIFY(QDir().mkpath(privateFolder));
    QVERIFY(::chmod(QFile::encodeName(privateFolder).constData(), 0700) == 0);
    if (runtime == u"none"_s) {
        environment.unset("XDG_RUNTIME_DIR");
    } else {
        if (runtime == u"link"_s) {
            QVERIFY(QFile::link(privateFolder, runtimePath));
        } else {
            QVERIFY(QDir().mkpath(runtimePath));
            QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(),
                            runtime == u"open"_s ? 0755 : 0700)
                    == 0);
            if (runtime == u"foreign"_s)
                QVERIFY(::chown(QFile::encodeName(runtimePath).constData(), otherUser, otherUser)
                        == 0);
        }
        environment.set("XDG_RUNTIME_DIR", runtimePath);
    }
    const QString cacheFolder = home.filePath(u"cache/app.vorel.Vorel-instance"_s);
    if (cache == u"open"_s) {
        QVERIFY(QDir().mkpath(cacheFolder));
        QVERIFY(::chmod(QFile::encodeName(cacheFolder).constData(), 0777) == 0);
    } else if (cache == u"link"_s) {
        QVERIFY(QDir().mkpath(home.filePath(u"cache"_s)));
        QVERIFY(QFile::link(privateFolder, cacheFolder));
    }

    SingleInstance instance;
    const SingleInstance::Start start = instance.forwardOrListen({u"/home/me/secret"_s}, 500);
    if (expected == u"alone"_s) {
        QCOMPARE(start, SingleInstance::Start::alone);
        QVERIFY(instance.socketPath().isEmpty());
    } else {
        QCOMPARE(start, SingleInstance::Start::listening);
        const QString folder = expected == u"runtime"_s ? runtimePath : cacheFolder;
        QCOMPARE(QFileInfo(instance.socketPath()).path(), folder);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 077, 0u);
    }
    QVERIFY(!squatter.hasPendingConnections());
    QVERIFY(!squatter.waitForNewConnection(0));
}

// A connection from another user's process is dropped before its message is read.
void SingleInstanceTest::launchOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("Running a process as another user needs root");
    SingleInstance running(u"test-other-user"_s);
    QVERIFY(running.listen());
    QSignalSpy spy(&running, &SingleInstance::argumentsReceived);

    QByteArray message;
    {
        QByteArray body;
        QDataStream bodyStream(&body, QIODevice::WriteOnly);
        bodyStream << QStringList{u"/home/victim/opened-by-someone-else"_s};
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << quint32(body.size());
        message += body;
    }
    const sockaddr_un address = socketAddress(QFile::encodeName(running.socketPath()));
    const pid_t child = runAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address))
            return 1;
        // The instance may close the connection before the message goes out: a write
        // then fails with EPIPE, which is being sent away too (and, as a signal, would
        // end this child through the test library's crash handler).
        const ssize_t written =
            ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        if (written < 0 && (errno == EPIPE || errno == ECONNRESET))
            return 0;
        if (written != message.size())
            return 2;
        return readUntilClosed(fd) >= 0 ? 0 : 3;
    });
    QVERIFY(child > 0);
    const int status = waitForChild(child);
    if (status == cannotSwitchUser)
        QSKIP("This root cannot keep its capabilities as another user");
    QCOMPARE(status, 0); // reached the instance, and was sent away
    Test::watchNothingHappens(100);
    QVERIFY(spy.isEmpty());
}

// A socket of another user's under the name: a launch hands it nothing, and takes the
// name itself.
void SingleInstanceTest::listenerOfAnotherUserGetsNothing()
{
    if (::geteuid() != 0)
        QSKIP("Running a process as another user needs root");
    const QString path = m_runtime.filePath(u"test-taken"_s);
    // The socket takes its name only once it listens: a launch that found it bound and
    // not yet listening would take it for one left behind, and never knock.
    const QByteArray pathBytes = QFile::encodeName(path);
    const QByteArray bindPath = pathBytes + ".binding";
    const sockaddr_un address = socketAddress(bindPath);
    int received[2];
    QVERIFY(::pipe2(received, O_CLOEXEC) == 0);
    const pid_t child = runAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address)
            || ::listen(fd, 1) || ::rename(bindPath.constData(), pathBytes.constData()))
            return 1;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0)
            return 2;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return 3;
        const qint64 bytes = readUntilClosed(client);
        return ::write(received[1], &bytes, sizeof bytes) == sizeof bytes ? 0 : 4;
    });
    QVERIFY(child > 0);
    ::close(received[1]);
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000)) {
        ::close(received[0]);
        const int status = waitForChild(child);
        if (status == cannotSwitchUser)
            QSKIP("This root cannot keep its capabilities as another user");
        QFAIL(qPrintable(u"The other user's listener ended with %1"_s.arg(status)));
    }

    SingleInstance launch(u"test-taken"_s);
    const SingleInstance::Start start = launch.forwardOrListen({u"/home/me/secret"_s}, 3000);
    const int status = waitForChild(child);
    qint64 bytes = -1;
    const bool told = ::read(received[0], &bytes, sizeof bytes) == sizeof bytes;
    ::close(received[0]);
    QCOMPARE(status, 0);
    QVERIFY(told);
    QCOMPARE(bytes, 0);
    QCOMPARE(start, SingleInstance::Start::listening);
}

void SingleInstanceTest::absolutePaths_data()
{
    using Bytes = QList<QByteArray>;
    QTest::addColumn<Bytes>("arguments");
    QTest::addColumn<Bytes>("paths");
    QTest::newRow("relative path") << Bytes{"docs/../notes.txt"} << Bytes{"/work/here/notes.txt"};
    QTest::newRow("file URL") << Bytes{"file:///tmp/a%20b"} << Bytes{"/tmp/a b"};
    QTest::newRow("file URL of localhost") << Bytes{"file://localhost/tmp/x"} << Bytes{"/tmp/x"};
    QTest::newRow("file URL of another host dropped") << Bytes{"file://nas/tmp/x"} << Bytes();
    QTest::newRow("remote URL dropped") << Bytes{"sftp://host/x"} << Bytes();
    QTest::newRow("scheme with a sign dropped") << Bytes{"svn+ssh://host/x"} << Bytes();
    QTest::newRow("scheme starting with a digit is a path")
        << Bytes{"1x://host"} << Bytes{"/work/here/1x:/host"};
    QTest::newRow("non-ASCII scheme is a path")
        << Bytes{"\xC3\xA9://host"} << Bytes{"/work/here/\xC3\xA9:/host"};
    QTest::newRow("absolute path with colon") << Bytes{"/tmp/a:b"} << Bytes{"/tmp/a:b"};
    // Bytes that are not UTF-8 stay those bytes, in a path and in a URL.
    QTest::newRow("path not UTF-8") << Bytes{"look\xFF.txt"} << Bytes{"/work/here/look\xFF.txt"};
    QTest::newRow("URL escape not UTF-8") << Bytes{"file:///tmp/dir%FF"} << Bytes{"/tmp/dir\xFF"};
    QTest::newRow("URL raw byte not UTF-8")
        << Bytes{"file:///tmp/caf\xE9"} << Bytes{"/tmp/caf\xE9"};
}

void SingleInstanceTest::absolutePaths()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QList<QByteArray>, paths);
    QList<QUrl> urls;
    for (const QByteArray &path : paths)
        urls.append(urlFromLocalPath(path));
    QCOMPARE(absolutePathArguments(arguments, "/work/here"), urls);
}

void SingleInstanceTest::existingItemsWinOverUrls_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path"); // relative to the working folder; empty: dropped
    QTest::newRow("existing name with a colon") << u"notes:todo.txt"_s << u"notes:todo.txt"_s;
    QTest::newRow("missing name with a colon is a path")
        << u"notes:missing.txt"_s << u"notes:missing.txt"_s;
    QTest::newRow("file URL stays a URL") << u"file:notes:todo.txt"_s << QString();
    QTest::newRow("a real scheme stays a URL") << u"https://example.org/x"_s << QString();
}

void SingleInstanceTest::existingItemsWinOverUrls()
{
    QFETCH(QString, argument);
    QFETCH(QString, path);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QFile file(work.filePath(u"notes:todo.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QList<QUrl> expected =
        path.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl::fromLocalFile(work.filePath(path))};
    QCOMPARE(absolutePathArguments({argument.toUtf8()}, QFile::encodeName(work.path())), expected);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
// What another launch sends is read as hostile: it may be any bytes of the user's own
// programs, and a count of strings larger than the message once asked for gigabytes.
void SingleInstanceTest::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("arguments");
    QByteArray valid;
    {
        QDataStream stream(&valid, QIODevice::WriteOnly);
        stream << QStringList{u"/home/a"_s, QString()};
    }
    QTest::newRow("two paths") << valid << true << QStringList{u"/home/a"_s, QString()};
    QTest::newRow("reopen") << QByteArray(4, 0) << true << QStringList();
    QTest::newRow("cut short") << valid.chopped(3) << false << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList();
    QTest::newRow("more strings than bytes") << QByteArray("\x7f\xff\xff\xff\0\0\0\0", 8)
                                             << false << QStringList();
    QTest::newRow("odd string length") << QByteArray("\0\0\0\x01\0\0\0\x03" "abc", 11) << false
                                       << QStringList();
}

void SingleInstanceTest::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, accepted);
    QFETCH(QStringList, arguments);
    const auto decoded = decodeInstanceMessage(message);
    QCOMPARE(decoded.has_value(), accepted);
    if (accepted)
        QCOMPARE(*decoded, arguments);
}

#include "SingleInstanceTest.moc"
