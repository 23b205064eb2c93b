/*
 * Checks both directions of the file manager D-Bus interface: calls from a client must come out of
 * the service as Qt signals, and a reveal request made through Applications must arrive at whoever
 * owns the name. It also checks that a name already taken is refused to a second service. The
 * tests share one private bus through m_address, and open their own named connections to it. Those
 * names are process-wide, so a test drops its connections when it ends. The bus address must be in
 * the environment before the session bus is first used, which is why initTestCase does it.
 */
#include "desktop/FileManagerService.h"

#include "desktop/Applications.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Milliseconds. The waits return as soon as the signal or state arrives, so a generous limit costs
// time only when a test fails.
constexpr int busTimeout = 20'000;

} // namespace

// Runs against a private session bus of its own, so the desktop's file manager (if
// any) is never called and never in the way.
class FileManagerServiceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answersCallsWithSignals_data();
    void answersCallsWithSignals();
    void secondOwnerIsRefused();
    void revealCallsTheOwner();

private:
    std::unique_ptr<Test::PrivateBus> m_bus;
    QString m_address;
};

void FileManagerServiceTest::initTestCase()
{
    m_bus = std::make_unique<Test::PrivateBus>();
    m_address = m_bus->address();
    // An empty address means the bus did not start; a skip in initTestCase skips the whole test
    // case, so the tests below can rely on m_address.
    if (m_address.isEmpty())
        QSKIP(qPrintable(m_bus->failure()));
    // Before anything asks for the session bus: Qt connects to it once per process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

void FileManagerServiceTest::cleanupTestCase() { m_bus.reset(); }

void FileManagerServiceTest::answersCallsWithSignals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QList<QUrl>>("urls");
    const QList<QUrl> files{QUrl::fromLocalFile(u"/tmp/a b.txt"_s),
                            QUrl::fromLocalFile(u"/tmp/c"_s)};
    QTest::newRow("ShowItems") << u"ShowItems"_s
                               << QStringList{u"file:///tmp/a%20b.txt"_s, u"file:///tmp/c"_s}
                               << files;
    // The first entry has neither a scheme nor percent encoding, yet must give the same URL as the
    // encoded form in the row above.
    QTest::newRow("ShowFolders, a bare path too")
        << u"ShowFolders"_s << QStringList{u"/tmp/a b.txt"_s, u"file:///tmp/c"_s} << files;
    // Four entries go in and two come out in their original order: an unusable entry is dropped
    // without failing the call.
    QTest::newRow("ShowItemProperties drops what is no URI")
        << u"ShowItemProperties"_s
        << QStringList{u"relative/x"_s, u"file:///tmp/a%20b.txt"_s, QString(), u"/tmp/c"_s}
        << files;
    // Another scheme's URL has no local path: it once stood for Vorel's own working folder.
    QTest::newRow("ShowItemProperties keeps only this computer's files")
        << u"ShowItemProperties"_s
        << QStringList{u"sftp://host/home/x"_s,     u"file:///tmp/a%20b.txt"_s,
                       u"smb://nas/share"_s,        u"https://example.org/x"_s,
                       u"file://elsewhere/tmp/c"_s, u"file:"_s,
                       u"file://localhost/tmp/c"_s}
        << QList<QUrl>{files.first(), QUrl(u"file://localhost/tmp/c"_s)};
    // All URIs are dropped here, but the test still waits for foldersRequested, so the signal must
    // be emitted with an empty list.
    QTest::newRow("ShowFolders with only remote URIs")
        << u"ShowFolders"_s << QStringList{u"sftp://host/"_s, u"trash:/"_s} << QList<QUrl>();
}

void FileManagerServiceTest::answersCallsWithSignals()
{
    QFETCH(QString, method);
    QFETCH(QStringList, uris);
    QFETCH(QList<QUrl>, urls);

    QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, u"service"_s);
    FileManagerService service;
    // The result converts to false on failure. Its error is read only in that case; otherwise the
    // message is an empty text.
    const auto registered = service.registerOn(serviceBus);
    QVERIFY2(registered, qPrintable(registered ? QString() : registered.error().detail));

    // All three signals are watched, and before the call is sent, so that a wrong or additional
    // signal is counted too.
    QSignalSpy folders(&service, &FileManagerService::foldersRequested);
    QSignalSpy items(&service, &FileManagerService::itemsRequested);
    QSignalSpy properties(&service, &FileManagerService::itemPropertiesRequested);
    // A method name other than the first two falls through to properties, so a row for a new
    // method needs its own branch here.
    QSignalSpy &expected = method == u"ShowItems"_s     ? items
                           : method == u"ShowFolders"_s ? folders
                                                        : properties;

    QDBusConnection client = QDBusConnection::connectToBus(m_address, u"client"_s);
    QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService::serviceName,
                                                       FileManagerService::objectPath,
                                                       u"org.freedesktop.FileManager1"_s, method);
    // The startup ID is the second argument of the call and must come back unchanged as the second
    // argument of the signal.
    call << uris << u"startup-42"_s;
    // Service and client share this thread. A blocking call would stop the event loop that has to
    // serve it, so the wait below does the delivering.
    client.asyncCall(call);

    QVERIFY(expected.wait(busTimeout));
    // The sum over all spies shows that one call gave exactly one signal, and that neither of the
    // other two fired.
    QCOMPARE(folders.size() + items.size() + properties.size(), 1);
    QCOMPARE(expected.first().at(0).value<QList<QUrl>>(), urls);
    QCOMPARE(expected.first().at(1).toString(), u"startup-42"_s);

    // The name is given up while its connection is still open. Dropping the connection names then
    // lets the next data row open fresh ones under the same names.
    service.unregister();
    QDBusConnection::disconnectFromBus(u"client"_s);
    QDBusConnection::disconnectFromBus(u"service"_s);
}

void FileManagerServiceTest::secondOwnerIsRefused()
{
    // D-Bus grants a name to a connection, not to an object, so two rivals in one process need two
    // connections.
    QDBusConnection first = QDBusConnection::connectToBus(m_address, u"first"_s);
    QDBusConnection second = QDBusConnection::connectToBus(m_address, u"second"_s);
    FileManagerService owner;
    QVERIFY(owner.registerOn(first));
    {
        // The inner scope destroys the refused service before the probe looks, so its destructor
        // is part of what is tested.
        FileManagerService other;
        const auto refused = other.registerOn(second);
        QVERIFY(!refused);
        QVERIFY(!refused.error().message.isEmpty());
    }
    // The refused one's cleanup must not take the name from the owner.
    QDBusConnection probe = QDBusConnection::connectToBus(m_address, u"probe"_s);
    QVERIFY(probe.interface()->isServiceRegistered(FileManagerService::serviceName).value());

    owner.unregister();
    // The probe asks over a different connection from the one giving up the name, so the change is
    // polled for rather than expected at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        !probe.interface()->isServiceRegistered(FileManagerService::serviceName).value(),
        busTimeout);
    QDBusConnection::disconnectFromBus(u"probe"_s);
    QDBusConnection::disconnectFromBus(u"first"_s);
    QDBusConnection::disconnectFromBus(u"second"_s);
}

// revealItems is given no bus address: it finds this service through the session bus address that
// initTestCase put in the environment.
void FileManagerServiceTest::revealCallsTheOwner()
{
    QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, u"owner"_s);
    FileManagerService service;
    QVERIFY(service.registerOn(serviceBus));
    QSignalSpy items(&service, &FileManagerService::itemsRequested);

    // A space, an apostrophe and double quotes would each show a quoting or encoding mistake on
    // the way, as the URL must arrive equal to the one sent.
    const QList<QUrl> urls{QUrl::fromLocalFile(u"/tmp/it's \"here\".txt"_s)};
    Applications::create()->revealItems(urls);
    QVERIFY(items.wait(busTimeout));
    QCOMPARE(items.first().at(0).value<QList<QUrl>>(), urls);

    service.unregister();
    QDBusConnection::disconnectFromBus(u"owner"_s);
}

QTEST_GUILESS_MAIN(FileManagerServiceTest)
#include "FileManagerServiceTest.moc"
