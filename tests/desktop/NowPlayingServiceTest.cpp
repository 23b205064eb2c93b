/*
 * Plays the desktop's part towards NowPlayingService: it calls the media player methods and
 * expects signals, then sets a state and expects to read it back and to hear it announced. One
 * service and one client connection, made in initTestCase, serve all tests, and a test claims the
 * service for a local owner and releases it at its end. Both sides live in the same thread, so
 * calls to the service are asynchronous and the waits run the event loop that answers them.
 */
#include "desktop/NowPlayingService.h"

#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Milliseconds, an upper limit only: a wait ends as soon as its condition holds.
constexpr int busTimeout = 20'000;

} // namespace

// The desktop's side of the media controls, over a bus of the test's own.
class NowPlayingServiceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<Test::PrivateBus>();
        if (m_bus->address().isEmpty())
            QSKIP(qPrintable(m_bus->failure()));
        m_service = std::make_unique<NowPlayingService>(
            QDBusConnection::connectToBus(m_bus->address(), u"player"_s));
        // QDBusConnection has no default constructor, so it is held by pointer until the bus
        // address is known.
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus->address(), u"desktop"_s));
        // The tests address the service by its well-known name, so none may start before the bus
        // lists that name.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_client->interface()->isServiceRegistered(QString(NowPlayingService::serviceName)),
            busTimeout);
    }

    // Tears down from the users to the bus: first the service and client objects, then their named
    // connections, and last the bus they talk over.
    void cleanupTestCase()
    {
        m_service.reset();
        m_client.reset();
        QDBusConnection::disconnectFromBus(u"player"_s);
        QDBusConnection::disconnectFromBus(u"desktop"_s);
        m_bus.reset();
    }

    // The request column is a key into the signatures table in callsReachTheOwner. A row with a
    // new signal needs an entry there, or the spy gets an empty signature and cannot connect.
    void callsReachTheOwner_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("request");
        QTest::newRow("Play") << u"Play"_s << QVariantList() << u"playRequested"_s;
        QTest::newRow("Pause") << u"Pause"_s << QVariantList() << u"pauseRequested"_s;
        QTest::newRow("PlayPause") << u"PlayPause"_s << QVariantList() << u"playPauseRequested"_s;
        // The value must be a qlonglong to travel as a 64-bit D-Bus integer, the type the
        // interface declares; a plain int would go out as 32 bits. Times are in microseconds, so
        // this is five seconds.
        QTest::newRow("Seek") << u"Seek"_s << QVariantList{qlonglong(5'000'000)}
                              << u"seekRequested"_s;
        // SetPosition takes a track path before the position, but the signal carries only the
        // position.
        QTest::newRow("SetPosition")
            << u"SetPosition"_s
            << QVariantList{QVariant::fromValue(QDBusObjectPath(u"/app/vorel/track/current"_s)),
                            qlonglong(2'000'000)}
            << u"positionRequested"_s;
    }

    void callsReachTheOwner()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, request);
        QObject owner;
        m_service->claim(&owner);
        // The signal is chosen by name at run time, so the spy is made from signature strings
        // instead of member pointers.
        const QHash<QString, QByteArray> signatures{
            {u"playRequested"_s, SIGNAL(playRequested())},
            {u"pauseRequested"_s, SIGNAL(pauseRequested())},
            {u"playPauseRequested"_s, SIGNAL(playPauseRequested())},
            {u"seekRequested"_s, SIGNAL(seekRequested(qint64))},
            {u"positionRequested"_s, SIGNAL(positionRequested(qint64))}};
        QSignalSpy spy(m_service.get(), signatures.value(request).constData());
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString(NowPlayingService::serviceName), QString(NowPlayingService::objectPath),
            u"org.mpris.MediaPlayer2.Player"_s, method);
        call.setArguments(arguments);
        m_client->asyncCall(call);
        QVERIFY(spy.wait(busTimeout));
        // The last argument is the time in both rows that have arguments: 5'000'000 for Seek, and
        // 2'000'000 for SetPosition, where the track path comes first. The other signals carry
        // nothing to compare.
        if (!arguments.isEmpty())
            QCOMPARE(spy.first().first().toLongLong(), arguments.last().toLongLong());
        m_service->release(&owner);
    }

    // The desktop reads what plays and hears of every change without asking.
    void stateIsReadAndAnnounced()
    {
        QObject owner;
        m_service->claim(&owner);
        // The empty sender matches any service; the object path and interface narrow the rule. The
        // slot is looked up by its signature at run time, so the string must match
        // propertiesChanged.
        QVERIFY(m_client->connect(QString(), QString(NowPlayingService::objectPath),
                                  u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                                  this,
                                  SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        // The connect sends its match rule to the bus without waiting for it, and the
        // service's first announcement goes out on another connection: on a busy
        // machine it could reach the bus first and go to nobody. A call the bus answers
        // after the rule, on the same connection, shows the rule is in place.
        QDBusPendingCall ruleInPlace = m_client->asyncCall(
            QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                           u"org.freedesktop.DBus"_s, u"GetId"_s));
        QVERIFY(QTest::qWaitFor([&] { return ruleInPlace.isFinished(); }, busTimeout));
        QVERIFY(!ruleInPlace.isError());
        NowPlaying state;
        // The markup in the title must come back as plain characters, neither stripped nor
        // escaped, as the metadata comparison below shows.
        state.title = u"Holiday <b>clip</b>.mp4"_s;
        state.url = QUrl::fromLocalFile(u"/tmp/Holiday <b>clip</b>.mp4"_s);
        state.lengthUs = 5'000'000;
        state.isPlaying = true;
        state.canSeek = true;
        m_service->setState(state);
        // propertiesChanged fills m_changed while this wait runs the event loop. The next line
        // then asks for the same property, so announcement and reading must agree.
        QTRY_VERIFY_WITH_TIMEOUT(m_changed.value(u"PlaybackStatus"_s) == u"Playing"_s, busTimeout);
        QCOMPARE(property(u"PlaybackStatus"_s).toString(), u"Playing"_s);
        QVERIFY(property(u"CanControl"_s).toBool());
        // A map nested in a D-Bus variant arrives still marshalled as a QDBusArgument, and
        // qdbus_cast unpacks it.
        const QVariantMap metadata = qdbus_cast<QVariantMap>(property(u"Metadata"_s));
        QCOMPARE(metadata.value(u"xesam:title"_s).toString(), state.title);
        QCOMPARE(metadata.value(u"mpris:length"_s).toLongLong(), 5'000'000);
        // Emptied so that the status has to be announced anew; a missing key gives an invalid
        // value, which matches no status.
        m_changed.clear();
        state.isPlaying = false;
        state.isPaused = true;
        m_service->setState(state);
        QTRY_VERIFY_WITH_TIMEOUT(m_changed.value(u"PlaybackStatus"_s) == u"Paused"_s, busTimeout);
        // No further state is set here: releasing the owner must by itself announce that playback
        // stopped.
        m_service->release(&owner);
        QTRY_VERIFY_WITH_TIMEOUT(m_changed.value(u"PlaybackStatus"_s) == u"Stopped"_s, busTimeout);
    }

private:
    // Read as the desktop reads it; asked without blocking, since the service answers
    // from this same thread.
    QVariant property(const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString(NowPlayingService::serviceName), QString(NowPlayingService::objectPath),
            u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        // Get takes the interface first and then the property name.
        get << u"org.mpris.MediaPlayer2.Player"_s << name;
        QDBusPendingCall pending = m_client->asyncCall(get);
        // A timeout or an error reply gives an invalid QVariant, which reads as an empty text or
        // false and so fails the caller's check.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, busTimeout) || pending.isError())
            return {};
        // The reply's single argument is a D-Bus variant wrapped around the real value. value(0)
        // also copes with a reply without arguments, where at(0) would be out of range.
        return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    }

public Q_SLOTS:
    // Has to be a slot for the D-Bus connect, but a public one, since Qt Test runs private slots
    // as tests. Announcements are merged, so m_changed holds the latest value for a name; names
    // announced without a value are ignored.
    void propertiesChanged(const QString &, const QVariantMap &changed, const QStringList &)
    {
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            m_changed.insert(it.key(), it.value());
    }

private:
    // Declared first and so destroyed last, which keeps the bus alive for the service and client
    // below.
    std::unique_ptr<Test::PrivateBus> m_bus;
    std::unique_ptr<NowPlayingService> m_service;
    std::unique_ptr<QDBusConnection> m_client;
    QVariantMap m_changed;
};

QTEST_MAIN(NowPlayingServiceTest)
#include "NowPlayingServiceTest.moc"
