/*
 * Shows the desktop what is playing and passes its media keys and controls back as signals. One
 * object at a time owns the service: it claims it, hands in its state and receives the requests
 * through its own connections to the signals. The adaptors answer property reads from that state,
 * while changes are compared with the state before and announced by hand-built bus messages.
 * Releasing the service, or destroying the owner, empties the state, which the desktop sees as
 * stopped.
 */
#include "desktop/NowPlayingService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QString playerInterface = u"org.mpris.MediaPlayer2.Player"_s;
// The one track there is: no track list, so any stable path will do.
const QString trackPath = u"/app/vorel/track/current"_s;

// The bus-facing sides: names, signatures and properties are the interfaces' own.
class RootAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit RootAdaptor(NowPlayingService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return u"Vorel"_s; }
    QString desktopEntry() const { return u"app.vorel.Vorel"_s; }
    // Both lists are empty because nothing can be opened from outside; OpenUri() ignores its
    // argument accordingly.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() { Q_EMIT m_service->raiseRequested(); }
    void Quit() {}

private:
    NowPlayingService *m_service;
};

// Holds no state of its own: each read asks the service, so a property read after a change signal
// gives the new value.
class PlayerAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit PlayerAdaptor(NowPlayingService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }
    QString playbackStatus() const { return playbackStatusText(m_service->state()); }
    double rate() const { return m_service->state().rate; }
    QVariantMap metadata() const { return metadataOf(m_service->state()); }
    // Fixed, and the property has no WRITE, so the desktop cannot set it.
    double volume() const { return 1.0; }
    qlonglong position() const { return m_service->position(); }
    double minimumRate() const { return 0.5; }
    double maximumRate() const { return 2.0; }
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    // Needs an owner as well as a seekable state, since without an owner nobody would act on the
    // request.
    bool canSeek() const { return m_service->owner() && m_service->state().canSeek; }
    bool canControl() const { return m_service->owner() != nullptr; }

public Q_SLOTS:
    void Next() {}
    void Previous() {}
    void Pause() { Q_EMIT m_service->pauseRequested(); }
    void PlayPause() { Q_EMIT m_service->playPauseRequested(); }
    void Stop() { Q_EMIT m_service->stopRequested(); }
    void Play() { Q_EMIT m_service->playRequested(); }
    // The offset is relative to the current position and negative to go back, unlike
    // SetPosition(), which gives an absolute one.
    void Seek(qlonglong offset) { Q_EMIT m_service->seekRequested(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        // Meant for another track: ignored, as the interface asks.
        if (track.path() == trackPath)
            Q_EMIT m_service->positionRequested(position);
    }
    void OpenUri(const QString &) {}

Q_SIGNALS:
    // Declared as part of the interface; announceSeek() sends the message itself rather than
    // emitting this.
    void Seeked(qlonglong position);

private:
    NowPlayingService *m_service;
};

} // namespace

// Playing wins over paused when both flags are set; with neither, the player counts as stopped.
QString playbackStatusText(const NowPlaying &state)
{
    if (state.isPlaying)
        return u"Playing"_s;
    return state.isPaused ? u"Paused"_s : u"Stopped"_s;
}

QVariantMap metadataOf(const NowPlaying &state)
{
    // The URL decides whether there is a track at all: without one even a title or a length is
    // left out, and so is the track ID.
    if (state.url.isEmpty())
        return {};
    QVariantMap metadata;
    metadata.insert(u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(trackPath)));
    // A length of zero or less means it is not known, and the entry is omitted rather than sent as
    // 0. The cast gives the 64-bit signed type the interface expects.
    if (state.lengthUs > 0)
        metadata.insert(u"mpris:length"_s, qlonglong(state.lengthUs));
    metadata.insert(u"xesam:title"_s, state.title);
    // Encoded in full, so a space in a file name goes out as "%20".
    metadata.insert(u"xesam:url"_s, state.url.toString(QUrl::FullyEncoded));
    return metadata;
}

NowPlayingService &NowPlayingService::shared()
{
    // Never deleted, so the destructor, which uses the bus, does not run for this instance while
    // the process is shutting down.
    static NowPlayingService *service = new NowPlayingService(QDBusConnection::sessionBus());
    return *service;
}

NowPlayingService::NowPlayingService(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_connectionName(bus.name())
{
    new RootAdaptor(this); // owned by this object, as QtDBus requires
    new PlayerAdaptor(this);
    if (!bus.isConnected())
        return; // no session bus: the desktop simply sees no player
    // Exported before the name is requested, so whoever sees the name appear can read the
    // properties at once.
    bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    // Asked for without waiting: the bus daemon's answer never holds up the window.
    QDBusMessage request =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"RequestName"_s);
    request << QString(serviceName) << uint(0x4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
    bus.asyncCall(request);
}

// Gives the name back without waiting for the answer, then withdraws the object. With no
// connection there is nothing to undo.
NowPlayingService::~NowPlayingService()
{
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return;
    QDBusMessage release =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"ReleaseName"_s);
    release << QString(serviceName);
    bus.asyncCall(release);
    bus.unregisterObject(objectPath);
}

// Hands the service to a new owner, the last claim winning. The state is left as it is until the
// new owner sets its own; claiming again as the same owner changes nothing, so its connections
// stay.
void NowPlayingService::claim(QObject *owner)
{
    if (m_owner == owner)
        return;
    if (m_owner) {
        // Cuts each connection from the service's signals to the former owner, or a pause request
        // would reach both.
        disconnect(this, nullptr, m_owner, nullptr);
        // Without this, the former owner's later destruction would clear the new owner's state.
        disconnect(m_ownerGone);
    }
    m_owner = owner;
    // Covers an owner destroyed without calling release(). The service is the context object, so
    // the connection also ends with the service.
    m_ownerGone = connect(owner, &QObject::destroyed, this, [this] {
        m_owner = nullptr;
        setState({});
    });
}

// Ignored unless the caller is the current owner, so one that has already been replaced cannot
// silence its successor.
void NowPlayingService::release(QObject *owner)
{
    if (!m_owner || m_owner != owner)
        return;
    disconnect(this, nullptr, m_owner, nullptr);
    disconnect(m_ownerGone);
    m_owner = nullptr;
    // The default state differs from a playing one in its status and metadata, so the desktop is
    // told that playback has ended.
    setState({});
}

void NowPlayingService::setState(const NowPlaying &state)
{
    // Stored before anything is announced, so a program that reads a property back on the signal
    // gets the new value.
    const NowPlaying before = std::exchange(m_state, state);
    QVariantMap changed;
    // Compares the texts, not the flags: going from playing to playing with the paused flag set
    // gives "Playing" both times, and nothing is sent.
    if (playbackStatusText(before) != playbackStatusText(state))
        changed.insert(u"PlaybackStatus"_s, playbackStatusText(state));
    if (before.rate != state.rate)
        changed.insert(u"Rate"_s, state.rate);
    // The three fields that metadataOf() uses; a change in one of them sends the whole map, as it
    // is a single property.
    if (before.url != state.url || before.title != state.title || before.lengthUs != state.lengthUs)
        changed.insert(u"Metadata"_s, metadataOf(state));
    if (before.canSeek != state.canSeek)
        changed.insert(u"CanSeek"_s, state.canSeek);
    if (!changed.isEmpty())
        emitChanged(playerInterface, changed);
}

// Tells the desktop of a jump in the position, which setState() does not announce. The position is
// stored even without a bus.
void NowPlayingService::announceSeek(qint64 microseconds)
{
    m_positionUs = microseconds;
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return;
    QDBusMessage seeked = QDBusMessage::createSignal(objectPath, playerInterface, u"Seeked"_s);
    // The cast fixes the argument's bus type as a 64-bit signed integer.
    seeked << qlonglong(microseconds);
    bus.send(seeked);
}

void NowPlayingService::emitChanged(const QString &interface, const QVariantMap &changed)
{
    // QtDBus does not announce property changes itself; the desktop learns of them only
    // from this signal.
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    // The last argument lists properties that changed without their value being sent. It is empty
    // here, but has to be present for the signal's signature to match.
    signal << interface << changed << QStringList();
    bus.send(signal);
}

} // namespace Vorel

#include "NowPlayingService.moc"
