#pragma once

#include "platform/Error.h"
#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace Vorel {

class LottieAnimation;
class LottieStage;

// Plays a vector animation, a JSON file or a container (extension "lottie" in any
// case), on a light, dark or checkered stage above a bar with frame stepping, play and
// pause, a frame scrubber, the frame counter, the speed menu and the background
// switch. The file is read and each frame drawn off the main thread; our own clock
// runs from the in point to the out point at the frame rate times the speed, looping.
// Playing starts as soon as the animation has loaded, pauses while the application
// is inactive and resumes after. A file that cannot be read leaves the stage empty
// and the counter at "0 / 0".
class LottieViewerView final : public QWidget, public StoppableViewer
{
    Q_OBJECT
public:
    struct Speed
    {
        double rate;
        QString title;
    };
    // The speed menu's rows, in order; "1×" is chosen at first.
    static const QList<Speed> &speeds();

    enum class Background
    {
        light,
        dark,
        checks,
    };

    explicit LottieViewerView(const QUrl &url, QWidget *parent = nullptr);
    ~LottieViewerView() override;

    // Ends playback, the refresh, the loading and the drawing; nothing advances after.
    void stopViewer() override;

    // The controls' actions, also reached by the keys.
    void togglePlay();
    void stepBack();
    void stepForward();
    void setSpeedIndex(int index);
    void setBackground(Background background);

    // Loading has ended, with an animation or without one.
    bool isLoaded() const { return m_isLoaded; }
    bool hasAnimation() const { return m_animation != nullptr; }
    bool isPlaying() const { return m_isPlaying; }
    bool isStopped() const { return m_isStopped; }
    // The animation's frame now, between its in and out points; 0 without one.
    double currentFrame() const;
    double speed() const { return m_speed; }
    Background background() const;
    // The container's unpack folder while the view lives; empty for a JSON file.
    QString unpackFolder() const;

    // What the tests and the window read.
    QSlider *scrubber() const { return m_scrubber; }
    QLabel *counter() const { return m_counter; }
    QComboBox *speedMenu() const { return m_speedMenu; }
    QToolButton *playButton() const { return m_playButton; }
    QWidget *stage() const;
    // Why the file gives no animation, as the stage shows it; empty while loading and
    // once an animation is loaded.
    QString message() const;
    // The frame last drawn on the stage; null before the first.
    QImage shownImage() const;
    bool isRefreshing() const { return m_refresh.isActive(); }
    // Sets the scrubber, the counter and the play button from the clock, as the
    // 30 Hz refresh does.
    void refresh();

Q_SIGNALS:
    // Loading has ended; see hasAnimation.
    void loaded();
    // A frame has been drawn on the stage.
    void frameShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void animationLoaded(const Result<std::shared_ptr<LottieAnimation>> &read);
    void play();
    void pause();
    void goToFrame(double frame);
    void step(int by);
    void scrubbed(int value);
    void applicationStateChanged(Qt::ApplicationState state);
    void restartFrameTimer();
    void requestFrame();

    std::shared_ptr<LottieAnimation> m_animation;
    LottieStage *m_stage = nullptr;
    QToolButton *m_playButton = nullptr;
    QSlider *m_scrubber = nullptr;
    QLabel *m_counter = nullptr;
    QComboBox *m_speedMenu = nullptr;
    QButtonGroup *m_backgrounds = nullptr;
    QTimer m_refresh;    // the controls, 30 times a second while playing
    QTimer m_frameTimer; // new frames for the stage while playing
    // The clock: the frame at the last start, change of speed or jump, and the time
    // since; the frame now follows from the two while playing.
    double m_anchorFrame = 0;
    QElapsedTimer m_clock;
    double m_speed = 1.0;
    bool m_isPlaying = false;
    bool m_wantsToPlay = true; // until loaded: whether playing starts then
    bool m_pausedWhileInactive = false;
    bool m_isLoaded = false;
    bool m_isStopped = false;
    IoExecutor::Request m_load;
    IoExecutor::Request m_render;
    bool m_isRendering = false;
    bool m_wantsAnotherFrame = false;       // asked for while a frame was being drawn
    std::optional<bool> m_buttonShowsPause; // what the play button shows, once set
    qint64 m_shownFrame = -1;
    QSize m_shownPixels;
};

} // namespace Vorel
