#pragma once

#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

struct libvlc_media_player_t;

namespace Vorel {

class UniqueFd;

// One entry of libVLC's audio or subtitle track list; the entry for no track at all
// has a negative id.
struct VlcTrack
{
    int id = -1;
    QString name;
};

// Counts kept by the frame hand-over, for the benchmark.
struct VlcFrameStats
{
    qint64 decoded = 0;     // frames libVLC finished and handed over
    qint64 taken = 0;       // frames the main thread picked up
    qint64 repeated = 0;    // pictures drawn again unchanged, not handed over
    qint64 rests = 0;       // times libVLC's video thread was held while paused
    bool isResting = false; // it is held now
};

// One libVLC media player on the process-wide library, playing one file. Video frames
// are converted by libVLC to 32-bit RGB at the source's size into two buffers: libVLC's
// video thread fills one while the main thread copies the other, the two swapped under
// a mutex when a frame is complete; `frameReady` then arrives queued on the main
// thread. While paused with a still picture, libVLC's video thread is held until a
// command may change the picture; libVLC's state events tell when the pause is done.
// State, time, length and tracks are read by polling; nothing else crosses from
// libVLC's threads. Main thread only.
class VlcPlayer final : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        idle,
        opening,
        buffering,
        playing,
        paused,
        stopped,
        ended,
        error
    };

    // `withVideo` false: the file's pictures (a cover) are not decoded at all. The file is
    // opened on a worker, and handed to libVLC once it is known to be a regular file;
    // play() asked for before then plays it then.
    VlcPlayer(const QByteArray &pathBytes, bool withVideo, QObject *parent = nullptr);
    // Stops playback and detaches the video callbacks before the buffers are freed.
    ~VlcPlayer() override;

    // False when libVLC could not be set up; every call then does nothing.
    bool isValid() const { return m_player != nullptr; }
    // The user's sentence saying why the file was refused before libVLC saw it (it could
    // not be opened, or is no regular file); empty otherwise. The state is an error then.
    QString refusal() const { return m_refusal; }

    void play();
    void pause();
    // Waits for libVLC's threads to end; used to restart a file that has ended.
    void stop();
    // Ends playback for good: the player is stopped and released on a worker, since
    // stopping waits for a read that a stalled mount may hold up. Afterwards every
    // call does nothing and no frame arrives any more.
    void shutDown();

    bool isPlaying() const;
    State state() const;
    qint64 time() const; // milliseconds
    void setTime(qint64 milliseconds);
    qint64 length() const; // milliseconds; 0 or less when unknown
    bool isSeekable() const;
    void setPosition(double fraction);
    // 0 to 125; false when the player has no audio output yet.
    bool setVolume(int volume);
    int volume() const;
    float rate() const;
    void setRate(float rate);

    QList<VlcTrack> subtitleTracks() const;
    int currentSubtitle() const;
    void setSubtitle(int id);
    QList<VlcTrack> audioTracks() const;
    int currentAudioTrack() const;
    void setAudioTrack(int id);
    // Adds a subtitle file by its path bytes and selects it once libVLC has read it.
    bool addSubtitleFile(const QByteArray &pathBytes);
    // The addresses the subtitle files found beside the file were handed to libVLC by:
    // each that of the descriptor opened when the file was checked.
    QList<QByteArray> subtitleSources() const { return m_subtitleSources; }

    // The newest complete frame, copied; null when none arrived since the last call.
    QImage takeFrame();
    VlcFrameStats frameStats() const;

    // The libVLC options the process-wide library is made with.
    static QList<QByteArray> libraryOptions();

Q_SIGNALS:
    // A new frame can be taken; at most one is queued at a time.
    void frameReady();
    // The file was refused: refusal() says why.
    void refused();
    // The file and its subtitles were handed to libVLC: play() plays them now.
    void mediaSet();

private:
    struct Frames;
    struct Opened;
    void mediaOpened(const Opened &opened);
    // Lets libVLC's video thread draw again, for a command that may change the picture;
    // `endsPause`: the command plays or stops, so the player is paused no more.
    void rouseVideo(bool endsPause = false);
    struct PlayerRelease
    {
        void operator()(libvlc_media_player_t *player) const;
    };
    using PlayerHandle = std::unique_ptr<libvlc_media_player_t, PlayerRelease>;

    PlayerHandle m_player;
    std::shared_ptr<Frames> m_frames;
    QByteArray m_pathBytes;
    bool m_withVideo = true;
    bool m_isPlayWanted = false;
    QString m_refusal;
    IoExecutor::Request m_open;
    std::shared_ptr<UniqueFd> m_file; // the file libVLC reads, by its descriptor's name
    QList<std::shared_ptr<UniqueFd>> m_subtitleFiles; // and the subtitles beside it
    QList<QByteArray> m_subtitleSources;
    QSize m_visible;       // the picture's size as libVLC's video output reports it
    int m_visibleFor = -1; // the format it was asked for
};

} // namespace Vorel
