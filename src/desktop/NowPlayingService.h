#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace Vorel {

// What the desktop's media controls show of the file playing now.
struct NowPlaying
{
    QString title;
    QUrl url;
    qint64 lengthUs = 0; // 0 while unknown
    bool isPlaying = false;
    bool isPaused = false; // neither: stopped
    bool canSeek = false;
    double rate = 1.0;

    friend bool operator==(const NowPlaying &, const NowPlaying &) = default;
};

// The org.mpris.MediaPlayer2 object through which the desktop (its media keys, its
// now-playing panel) sees and steers the player in front. One per process; the player
// that starts playing claims it, and its requests go to that player alone. Lives on the
// main thread; the bus name is asked for without waiting for the answer.
class NowPlayingService final : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView serviceName{"org.mpris.MediaPlayer2.vorel"};
    static constexpr QLatin1StringView objectPath{"/org/mpris/MediaPlayer2"};

    // The process's service, on the session bus, made on first use.
    static NowPlayingService &shared();

    explicit NowPlayingService(QDBusConnection bus, QObject *parent = nullptr);
    ~NowPlayingService() override;

    // Makes `owner` the player the requests are meant for; the one before hears no more.
    // When the owner goes, the service says nothing plays.
    void claim(QObject *owner);
    QObject *owner() const { return m_owner; }
    // Gives the service up if `owner` holds it.
    void release(QObject *owner);

    NowPlaying state() const { return m_state; }
    void setState(const NowPlaying &state);
    // Asked for by the desktop when it wants it; not announced as it moves.
    void setPosition(qint64 microseconds) { m_positionUs = microseconds; }
    qint64 position() const { return m_positionUs; }
    // Tells the desktop the position jumped (a seek), so its clock follows.
    void announceSeek(qint64 microseconds);

Q_SIGNALS:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void seekRequested(qint64 offsetUs);
    void positionRequested(qint64 positionUs);
    void raiseRequested();

private:
    void emitChanged(const QString &interface, const QVariantMap &changed);

    QString m_connectionName;
    QPointer<QObject> m_owner;
    QMetaObject::Connection m_ownerGone;
    NowPlaying m_state;
    qint64 m_positionUs = 0;
};

// The D-Bus forms of the state, as the adaptors give them.
QString playbackStatusText(const NowPlaying &state);
QVariantMap metadataOf(const NowPlaying &state);

} // namespace Vorel
