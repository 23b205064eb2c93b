#include "app/SingleInstance.h"

#include "support/ScopedEnvironment.h"
#include "support/Waiting.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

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

void SingleInstanceTest::absolutePaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("relative path")
        << QStringList{u"docs/../notes.txt"_s} << QStringList{u"/work/here/notes.txt"_s};
    QTest::newRow("file URL") << QStringList{u"file:///tmp/a%20b"_s} << QStringList{u"/tmp/a b"_s};
    QTest::newRow("remote URL dropped") << QStringList{u"sftp://host/x"_s} << QStringList();
    QTest::newRow("absolute path with colon")
        << QStringList{u"/tmp/a:b"_s} << QStringList{u"/tmp/a:b"_s};
}

void SingleInstanceTest::absolutePaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, paths);
    QCOMPARE(absolutePathArguments(arguments, u"/work/here"_s), paths);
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
    const QStringList expected = path.isEmpty() ? QStringList() : QStringList{work.filePath(path)};
    QCOMPARE(absolutePathArguments({argument}, work.path()), expected);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
