#pragma once

#include "media/AudioPlayback.h"
#include "media/TrackTexts.h"
#include "model/FileItem.h"
#include "platform/IoExecutor.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/ViewerProtocols.h"

#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace Vorel {

class AudioDecoder;
class ProgressLine;
class RingView;
class ThumbnailCache;

// The viewer of an audio file: the cover in a disc ringed by the live spectrum, title,
// artist and album, the format line, a progress line to click or drag with the elapsed
// and remaining times, and the speed menu, 15-second skips, play and pause, loop and
// volume. The file is opened on a worker; when it has no audio that plays, or there is
// no sound output, the view shows the generic preview in its place. Playback starts
// the first time the view is shown.
class AudioPlayerView final : public QWidget, public MediaPlayerControlling, public StoppableViewer
{
    Q_OBJECT
public:
    struct SpeedRate
    {
        double rate;
        QString title;
    };
    // The speed menu's rows, in order.
    static const QList<SpeedRate> &speedRates();
    // "1×" for 1, the integer for other whole rates, "%g" otherwise; U+00D7 follows.
    static QString speedTitle(double rate);
    static constexpr int maxColumnWidth = 640;

    // `reveal` goes to the video player shown in its place, for its trimmed copies.
    AudioPlayerView(const FileItem &item,
                    ThumbnailCache *thumbnails,
                    RevealItems reveal = {},
                    QWidget *parent = nullptr);
    ~AudioPlayerView() override;

    // Whether the player is shown rather than the generic preview (decided once the
    // file has been opened).
    bool hasPlayer() const { return m_playback != nullptr; }
    // The platform's player shown instead, when the audio engine refused the file: the
    // media players' own view.
    QWidget *videoFallback() const { return m_video; }
    bool isOpening() const { return m_open.isActive() || (!m_playback && !m_fallback); }
    AudioPlayback *playback() const { return m_playback.get(); }

    void skipSeconds(double seconds) override;
    void togglePlayPause() override;
    void stopViewer() override;

    void back15();
    void forward15();

    // What the tests and the window read.
    QComboBox *speedMenu() const { return m_speedMenu; }
    QToolButton *playButton() const { return m_playButton; }
    QToolButton *loopButton() const { return m_loopButton; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    ProgressLine *progressLine() const { return m_progressLine; }
    RingView *ring() const { return m_ring; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *detailLabel() const { return m_detailLabel; }
    QLabel *formatLabel() const { return m_formatLabel; }
    // Says why the ring shows no spectrum, when a package is missing; hidden otherwise.
    QLabel *spectrumNotice() const { return m_spectrumNotice; }
    QLabel *elapsedLabel() const { return m_elapsedLabel; }
    QLabel *remainingLabel() const { return m_remainingLabel; }
    QWidget *mainColumn() const { return m_column; }
    bool isRefreshing() const { return m_refresh.isActive(); }
    // Refreshes the times, the progress line, the ring and the play button, as the
    // 16 ms timer does while the view is shown.
    // Refreshes while the sound plays, else draws the player once and stops.
    void followPlayback();
    void tick();

Q_SIGNALS:
    // The file has been opened: the player or the generic preview is in place.
    void opened();
    // The track's tags have been read and shown.
    void tagsShown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Opened
    {
        std::shared_ptr<AudioDecoder> decoder;
        std::optional<AudioFileFormat> format;
        qint64 size = 0;
    };

    void buildLayout();
    QWidget *makeControls();
    void startPlayer(Opened file);
    void showFallback();
    void showTags(const TrackTags &tags);
    void updatePlayButton();
    void placeColumn();
    void playPause();
    void speedChanged();
    void loopChanged();
    void volumeChanged();

    FileItem m_item;
    ThumbnailCache *m_thumbnails;
    RevealItems m_reveal;
    std::optional<AudioPlayback::Output> m_output;
    std::unique_ptr<AudioPlayback> m_playback;
    QWidget *m_column = nullptr;
    QWidget *m_fallback = nullptr;
    // The platform's player, in the audio player's place when the audio engine refuses
    // the file; the keys and the window's stop reach it through this view.
    QWidget *m_video = nullptr;
    RingView *m_ring = nullptr;
    ProgressLine *m_progressLine = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_detailLabel = nullptr;
    QLabel *m_formatLabel = nullptr;
    QLabel *m_spectrumNotice = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QLabel *m_remainingLabel = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_loopButton = nullptr;
    QComboBox *m_speedMenu = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QImage m_artwork;
    QString m_playSymbol;
    QTimer m_refresh;
    IoExecutor::Request m_open;
    IoExecutor::Request m_tags;
    bool m_startedOnce = false;
    bool m_wantsToPlay = false; // shown before the file was open: play once it is
    bool m_isStopped = false;
};

} // namespace Vorel
