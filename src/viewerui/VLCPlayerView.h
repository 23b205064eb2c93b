#pragma once

#include "viewerui/ViewerProtocols.h"

#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QSlider;
class QToolButton;

namespace Vorel {

class VideoSurface;
class VlcPlayer;

// Plays the further container formats (Matroska, WebM, Ogg, Opus and the rest of
// `vlcExtensions`, and transport streams) through libVLC, under a floating bar: play
// and pause, 10-second skips, a position slider with times, volume, a subtitles menu,
// a speed-and-audio menu and full screen. The bar fades while a video plays and the
// mouse rests. Audio-only files show a music note on the window colour. Playback
// starts on construction. The window's keys (space, the arrows, j, k, l) reach the
// player through MediaPlayerControlling.
class VLCPlayerView final : public QWidget, public MediaPlayerControlling, public StoppableViewer
{
    Q_OBJECT
public:
    static constexpr int refreshInterval = 250;
    static constexpr int hideDelay = 2500;
    static constexpr int fadeDuration = 400;

    // The extensions of `vlcExtensions` that carry sound only ("ogg" is not one).
    static const QSet<QString> &vlcAudioOnlyExtensions();
    // Where a skip of `seconds` from `now` lands, in milliseconds: never before the
    // start, and with a known length never past its last half second.
    static qint64 skipTarget(qint64 now, qint64 length, double seconds);
    // The remaining-time label: "-" and the time left, empty while the length is unknown.
    static QString remainingText(double elapsed, double duration);

    explicit VLCPlayerView(const QUrl &url, QWidget *parent = nullptr);
    ~VLCPlayerView() override;

    void skipSeconds(double seconds) override;
    void togglePlayPause() override;
    // Ends the timers and playback; the view is discarded afterwards.
    void stopViewer() override;

    bool isAudioOnly() const { return m_isAudioOnly; }
    bool isScrubbing() const { return m_isScrubbing; }
    QUrl url() const { return m_url; }
    // What the tests and the benchmark read.
    VlcPlayer *player() const { return m_player.get(); }
    VideoSurface *surface() const { return m_surface; }
    QWidget *controlBar() const { return m_bar; }
    double controlBarOpacity() const;
    QToolButton *playButton() const { return m_playButton; }
    // The sentence shown over the view when the file can't be played at all; null until then.
    QLabel *unavailableLabel() const { return m_unavailable; }
    QSlider *scrubber() const { return m_scrubber; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    QLabel *elapsedLabel() const { return m_elapsedLabel; }
    QLabel *remainingLabel() const { return m_remainingLabel; }
    QToolButton *subtitlesButton() const { return m_subtitlesButton; }
    QToolButton *speedAndAudioButton() const { return m_speedButton; }
    QToolButton *fullScreenButton() const { return m_fullScreenButton; }
    QMenu *subtitlesMenu() const { return m_subtitlesMenu; }
    QMenu *speedAndAudioMenu() const { return m_speedMenu; }

    // The 0.25-second tick: slider, times, play button; the bar shows once playback
    // has stopped or ended.
    void refreshPlayback();
    // Polls the player again until its playback settles.
    void followPlayback();
    // Adds a subtitle file as a track and selects it.
    void addSubtitleFile(const QUrl &file);
    // Asks for a subtitle file in a window-modal dialog, then adds it.
    void loadSubtitleFile();
    void toggleFullScreen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    void buildControlBar();
    // Covers the view with `text`: libVLC is missing, or the file was refused.
    void showUnavailable(const QString &text);
    void placeControlBar();
    void buildSubtitlesMenu();
    void buildSpeedAndAudioMenu();
    void showFrame();
    void updatePlayButton();
    void showControls();
    void hideControlsIfIdle();
    void scrubbed();

    QUrl m_url;
    bool m_isAudioOnly = false;
    std::unique_ptr<VlcPlayer> m_player;
    VideoSurface *m_surface = nullptr;
    QLabel *m_unavailable = nullptr; // only when libVLC is missing or the file was refused
    QWidget *m_bar = nullptr;
    QGraphicsOpacityEffect *m_barOpacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    QToolButton *m_playButton = nullptr;
    QSlider *m_scrubber = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QLabel *m_remainingLabel = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QToolButton *m_subtitlesButton = nullptr;
    QToolButton *m_speedButton = nullptr;
    QToolButton *m_fullScreenButton = nullptr;
    QMenu *m_subtitlesMenu = nullptr;
    QMenu *m_speedMenu = nullptr;
    QString m_playSymbol;
    QTimer m_refreshTimer;
    QTimer m_hideTimer;
    bool m_isScrubbing = false;
    bool m_isStopped = false;
};

} // namespace Vorel
