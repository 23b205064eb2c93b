#include "app/SingleInstance.h"

#include "support/ScopedEnvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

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
    void absolutePaths_data();
    void absolutePaths();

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

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
