#pragma once

#include "media/MediaSourceLink.h"
#include "media/SubtitleCue.h"
#include "platform/IoExecutor.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/ViewerProtocols.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QMenu;
class QSlider;
class QToolButton;

namespace Vorel {

class FrameTextLayer;

class VideoSurface;

// Saves [start, end) seconds of `source` as a trimmed copy beside it, on a worker. On
// success `reveal` shows the copy in a browser window; on failure an alert names the
// tool's last error line, as a sheet on `window`, or application-modal when there is
// none. Runs on even when the view that started it is gone; `finished` (main thread)
// gets the copy, or an empty URL after a failure.
void saveTrimmedCopy(const QUrl &source,
                     double start,
                     double end,
                     QWidget *window,
                     RevealItems reveal,
                     std::function<void(const QUrl &copy)> finished = {});

// The viewer of a video, or audio the audio player does not take, through the
// platform's media stack: frames drawn on a surface with the subtitle label and our
// control bar on top (play or pause, position with times, volume, speed, full
// screen). Subtitles come from SRT and WebVTT files beside the file, the first one
// loaded at start; the context menu chooses them, the speed, and a trimmed copy.
// Playback starts on construction.
class VideoPlayerView final : public QWidget, public MediaPlayerControlling, public StoppableViewer
{
    Q_OBJECT
public:
    explicit VideoPlayerView(const QUrl &url, RevealItems reveal = {}, QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    QUrl url() const { return m_url; }

    void skipSeconds(double seconds) override;
    void togglePlayPause() override;
    void stopViewer() override;
    // Moves the video into a small window of its own on top of the others, or back.
    void togglePictureInPicture();
    bool isInPictureInPicture() const;
    FrameTextLayer *frameText() const { return m_frameText; }
    bool isStopped() const { return m_isStopped; }
    // The player could not open or decode the file: a notice says so where the
    // picture would be, and the controls are gone.
    bool isUnplayable() const { return m_unplayableNotice != nullptr; }
    QLabel *unplayableNotice() const { return m_unplayableNotice; }

    // The context menu's commands.
    void chooseSubtitles(const std::optional<QUrl> &file);
    void loadSubtitleFile();
    void chooseSpeed(float rate);
    void trim();

    // The rate the next play uses; a rate chosen while paused waits for it.
    float defaultRate() const { return m_defaultRate; }
    std::optional<QUrl> subtitleFile() const { return m_subtitleFile; }
    const QList<SubtitleCue> &cues() const { return m_cues; }
    // The sidecar files found at the last listing.
    const QList<QUrl> &sidecarFiles() const { return m_sidecars; }

    QMediaPlayer *player() const { return m_player; }
    QAudioOutput *audioOutput() const { return m_audio; }
    VideoSurface *surface() const { return m_surface; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QMenu *contextMenu() const { return m_menu; }
    QWidget *controlBar() const { return m_bar; }
    QToolButton *playButton() const { return m_playButton; }
    QSlider *positionSlider() const { return m_positionSlider; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    QToolButton *speedButton() const { return m_speedButton; }
    QToolButton *fullScreenButton() const { return m_fullScreenButton; }

    // Shows the cue for `seconds`, as the 100 ms timer does with the position.
    void showSubtitle(double seconds);

Q_SIGNALS:
    // The cues of the subtitle file in use are in place (none after "Off").
    void subtitlesLoaded();
    // A listing of the sidecar files has arrived.
    void sidecarsListed();
    // A trimmed copy was written (its URL) or failed (an empty URL).
    void trimFinished(const QUrl &copy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildBar();
    void play();
    void loadSubtitles(const std::optional<QUrl> &file);
    void listSidecars(bool loadFirst);
    void rebuildMenu();
    void fillSubtitlesMenu();
    void fillSpeedMenu(QMenu *menu);
    void placeOverlays();
    void showFrameTextNotice(const QString &text);
    void placeSubtitle();
    void updateBar();
    // Tells the desktop's media controls what plays, and takes their requests while
    // this player is the one playing.
    void updateNowPlaying();
    // Reads the words of the paused frame into the text layer; clears it otherwise.
    void readFrameText();
    void returnFromPictureInPicture();
    void showUnplayable();
    void updateSubtitleTimer();
    void toggleFullScreen();
    double currentSeconds() const;

    QUrl m_url;
    MediaSourceLink m_source; // what the player opens for m_url
    RevealItems m_reveal;
    VideoSurface *m_surface = nullptr;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *m_playButton = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QSlider *m_positionSlider = nullptr;
    QLabel *m_remainingLabel = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QToolButton *m_speedButton = nullptr;
    QMenu *m_barSpeedMenu = nullptr;
    QToolButton *m_fullScreenButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    QToolButton *m_pictureInPictureButton = nullptr;
    QPointer<QWidget> m_pictureInPicture;
    QLabel *m_pictureInPictureNotice = nullptr;
    QLabel *m_unplayableNotice = nullptr; // made when the player fails
    FrameTextLayer *m_frameText = nullptr;
    // Says why no text of a paused picture can be selected, when a package is missing.
    QLabel *m_frameTextNotice = nullptr;
    IoExecutor::Request m_readingText;
    QImage m_readFrame; // the paused picture whose words were read last
    QMenu *m_menu = nullptr;
    QMenu *m_subtitlesMenu = nullptr;
    QMenu *m_speedMenu = nullptr;
    QList<SubtitleCue> m_cues;
    std::optional<QUrl> m_subtitleFile;
    QList<QUrl> m_sidecars;
    QTimer m_subtitleTimer;
    IoExecutor::Request m_listing;
    IoExecutor::Request m_reading;
    float m_defaultRate = 1.0f;
    bool m_subtitleChosen = false; // the user chose: the first listing loads nothing
    bool m_isStopped = false;
};

} // namespace Vorel
