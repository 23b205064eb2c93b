#pragma once

#include "platform/Error.h"
#include "platform/SerialQueue.h"
#include "viewerui/ViewerProtocols.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <memory>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace Vorel {

class AnimatedImage;
class FrameDecoder;
class FrameStripView;

// Plays an animated image frame by frame, each frame for its own delay divided by the
// speed: the frame scaled to fit, a scrubber, the step and play buttons, the frame
// number and time, the speed menu and the save menu, then (when asked for) the strip
// of frame thumbnails. A one-frame image shows the picture only. Playback starts when
// the player is shown and stops when it is hidden; frames are decoded off the main
// thread, the next three ahead while playing, and kept in a cache bounded by bytes.
class AnimationPlayerView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    // The speeds offered, in menu order.
    static const QList<double> &animationSpeeds();
    // Decoded frames kept: about 300 MB, but never fewer than 8 frames of `pixelSize`
    // (4 bytes a pixel); an unstated size (0 × 0) gets the 300 MB.
    static qint64 frameCacheLimit(QSizeF pixelSize);

    AnimationPlayerView(std::shared_ptr<const AnimatedImage> animation,
                        bool showsFrameStrip,
                        QWidget *parent = nullptr);
    ~AnimationPlayerView() override;

    // Stops playback for good: showing the player again does not restart it.
    void stopViewer() override;

    void togglePlay();
    void stepBack();
    void stepForward();
    void saveFrame();
    void copyFrame();
    void exportAllFrames();
    // Writes every frame as "<base> <n>.png" into a new folder "<base> frames" (or a
    // free numbered variant) inside `destination`, off the main thread; failures and
    // skipped frames end in one alert. `exportFinished` follows either way.
    void exportFrames(const QUrl &destination);
    // Shows frame `index` (the picture follows once decoded) and pauses, as a choice
    // in the strip does.
    void selectFrame(qint64 index);
    void setSpeed(double speed);
    // Plays through `loops` times by itself and then rests on the last frame; 0 (the
    // default) plays on for ever. Playing again from the button or the keyboard lifts it.
    void setLoopLimit(int loops) { m_loopLimit = loops; }

    std::shared_ptr<const AnimatedImage> animation() const { return m_animation; }
    qint64 currentFrame() const { return m_currentFrame; }
    bool isPlaying() const { return m_isPlaying; }
    double speed() const { return m_speed; }
    // The pending step to the next frame, in milliseconds; -1 with none pending.
    int pendingInterval() const { return m_timer.isActive() ? m_timer.interval() : -1; }
    qint64 cacheLimit() const { return m_cache.maxCost(); }
    qint64 cachedBytes() const { return m_cache.totalCost(); }
    int cachedFrameCount() const { return int(m_cache.count()); }
    // The picture on screen and the frame it belongs to (-1 before the first).
    QImage shownImage() const { return m_shownImage; }
    qint64 shownFrame() const { return m_shownFrame; }
    // The text under the picture: "3/24  0.20s".
    QString frameLabelText() const;

    QWidget *pictureView() const { return m_picture; }
    QWidget *bottomArea() const { return m_bottom; }
    FrameStripView *frameStrip() const { return m_strip; }
    QSlider *scrubber() const { return m_scrubber; }
    QComboBox *speedMenu() const { return m_speedMenu; }
    QToolButton *playButton() const { return m_playButton; }
    QToolButton *saveMenuButton() const { return m_saveButton; }

Q_SIGNALS:
    // A frame's picture went on screen (for the benchmark and the tests).
    void frameShown(qint64 index);
    // The index moved on, whether or not its picture was ready.
    void frameChanged(qint64 index);
    void exportFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void buildLayout(bool showsFrameStrip);
    void showFrame(qint64 index);
    void play();
    void pause();
    void scheduleNextFrame();
    void advance();
    void prefetchFrames(qint64 index);
    qint64 prefetchDepth() const;
    void requestFrames(const QList<qint64> &indices);
    void takeFrame(qint64 index, const QImage &image);
    void takeSkipped(const QList<qint64> &indices);
    void updatePlayButton();
    void insertInCache(qint64 index, const QImage &image);
    QImage currentImage() const;
    void writeFrame(const QImage &image, const QUrl &target);

    std::shared_ptr<const AnimatedImage> m_animation;
    QWidget *m_picture = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_forwardButton = nullptr;
    QSlider *m_scrubber = nullptr;
    QLabel *m_frameLabel = nullptr;
    QComboBox *m_speedMenu = nullptr;
    QToolButton *m_saveButton = nullptr;
    QWidget *m_bottom = nullptr;
    FrameStripView *m_strip = nullptr;
    qint64 m_currentFrame = 0;
    bool m_isPlaying = false;
    bool m_isStopped = false;
    int m_loopLimit = 0;
    int m_loopsPlayed = 0;
    QTimer m_timer;
    double m_speed = 1.0;
    QCache<qint64, QImage> m_cache;
    QImage m_shownImage;
    qint64 m_shownFrame = -1;
    // The decode queue and its own cursor into the file, used only on that queue.
    SerialQueue m_decodeQueue{IoExecutor::Lane::Decoding};
    std::shared_ptr<FrameDecoder> m_decoder;
    // The frame shown, read by queued decodes so that they skip frames no longer near.
    std::shared_ptr<std::atomic<qint64>> m_wanted;
    QSet<qint64> m_pending; // queued for decoding and not yet back
};

} // namespace Vorel
