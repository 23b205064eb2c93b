/*
 * Plays a video under a control bar, with subtitles, selectable words on a paused frame, a
 * picture-in-picture window and trimming. The QMediaPlayer holds position, duration and state:
 * controls send it requests, and its signals drive the bar, the desktop's now-playing entry, the
 * subtitle timer and the reading of text. Slow work (listing, reading cues, recognition, export)
 * goes through IoExecutor and comes back in callbacks. Bar, cue and words are children of the
 * surface and so travel with it into the small window; m_pictureInPicture tells the layout who
 * holds the surface. Once stopViewer has set m_isStopped, play does nothing.
 */
#include "mediaplayers/VideoPlayerView.h"

#include "desktop/NowPlayingService.h"
#include "media/PlaybackRates.h"
#include "media/TrackTexts.h"
#include "mediaplayers/PlayerPlugins.h"
#include "mediaplayers/VideoFrameFeed.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "viewer/TextFile.h"
#include "viewer/TrimmedCopy.h"
#include "viewerui/FrameTextLayer.h"
#include "viewerui/PlayerGlyphs.h"
#include "viewerui/TimelineSlider.h"
#include "viewerui/TrimDialog.h"
#include "viewerui/VideoSurface.h"
#include "viewerui/ViewerErrors.h"
#include "viewerui/ViewerWindowController.h"

#include <QApplication>
#include <QAudioOutput>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QWindow>
#include <cmath>

namespace Vorel {

namespace {

// Measured from the bottom of the surface. The bar's top lies 40 + 12 = 52 pixels up, so 64 leaves
// 12 pixels between the cue and the bar; a change of the bar's height or margin needs a change
// here.
constexpr int subtitleBottomMargin = 64;
constexpr double subtitleWidthFraction = 0.86;
constexpr int barHeight = 40;
constexpr int barMaxWidth = 680;
constexpr int barBottomMargin = 12;

QString rateTitle(float rate)
{
    // A rate with no row near it in the table is written as its number and a multiplication sign.
    if (const PlaybackRate *row = playbackRateNear(rate))
        return row->title;
    return QString::number(rate) + QChar(0x00D7);
}

} // namespace

// Exports the part from start to end on a worker, then reveals the copy or shows an alert. The
// finished callback runs last in both cases and gets an empty URL on failure, so a caller can tell
// the two apart.
void saveTrimmedCopy(const QUrl &source,
                     double start,
                     double end,
                     QWidget *window,
                     RevealItems reveal,
                     std::function<void(const QUrl &)> finished)
{
    // The window may be closed while the export runs; the guarded pointer then reads null when the
    // alert is due.
    QPointer<QWidget> shownOn(window);
    // The application object is the context: the export outlives the view and its window.
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, QCoreApplication::instance(),
        [source, start, end](const IoExecutor::Token &) {
            return exportTrimmedCopy(source, start, end);
        },
        [shownOn, reveal = std::move(reveal), finished = std::move(finished)](Result<QUrl> copy) {
            if (copy) {
                // The folder is the copy's URL without file name and last slash: /films/a.mp4 is
                // revealed in /films, with the copy as the one selected item.
                if (reveal)
                    reveal(copy->adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash),
                           {*copy});
            } else {
                // A copy of the error, so that the lead-in can be put before the tool's message
                // and the detail dropped without touching the result.
                Error error = copy.error();
                error.message = QCoreApplication::translate("VideoPlayerView",
                                                            "The trimmed copy couldn’t be saved: ")
                                + error.message;
                // The alert has no informative text: the tool's last line says it.
                error.detail.clear();
                showViewerError(error, shownOn.data());
            }
            if (finished)
                finished(copy ? *copy : QUrl());
        });
}

VideoPlayerView::VideoPlayerView(const QUrl &url, RevealItems reveal, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_source(url)
    , m_reveal(std::move(reveal))
    , m_surface(new VideoSurface(this))
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
{
    setMinimumSize(200, 120);
    m_player->setAudioOutput(m_audio);
    // The feed belongs to the surface, so frames keep arriving when the surface moves to the
    // picture-in-picture window.
    m_player->setVideoSink((new VideoFrameFeed(m_surface))->videoSink());

    m_subtitleLabel = new QLabel(m_surface);
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setAlignment(Qt::AlignCenter);
    m_subtitleLabel->setWordWrap(true);
    // Clicks on a cue go through to the surface, where a press can also start moving the small
    // window.
    m_subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto *shadow = new QGraphicsDropShadowEffect(m_subtitleLabel);
    shadow->setColor(QColor(0, 0, 0, int(0.9 * 255)));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 1);
    m_subtitleLabel->setGraphicsEffect(shadow);
    m_subtitleLabel->hide();

    buildBar();
    // Under the control bar and the subtitles, over the picture.
    m_frameText = new FrameTextLayer(m_surface);
    m_frameText->stackUnder(m_bar);
    m_pictureInPictureNotice = new QLabel(tr("This video is playing in Picture in Picture."), this);
    m_pictureInPictureNotice->setTextFormat(Qt::PlainText);
    m_pictureInPictureNotice->setAlignment(Qt::AlignCenter);
    m_pictureInPictureNotice->setForegroundRole(QPalette::PlaceholderText);
    m_pictureInPictureNotice->hide();

    m_menu = new QMenu(this);
    m_subtitlesMenu = new QMenu(tr("Subtitles"), this);
    m_speedMenu = new QMenu(tr("Speed"), this);
    // The menus are filled when they open, so their check marks and files match the state at that
    // moment.
    connect(m_menu, &QMenu::aboutToShow, this, &VideoPlayerView::rebuildMenu);

    // A file the platform's player cannot read (a corrupt sound handed on by the audio
    // player) would otherwise leave a black picture at 0:00 with live controls.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            showUnplayable();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia)
                    showUnplayable();
            });
    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerView::updateBar);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerView::updateBar);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerView::updateBar);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &VideoPlayerView::updateNowPlaying);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerView::readFrameText);
    // A seek while paused shows another frame: its words are read anew. The player hands
    // the paused picture over again once it has settled: the same pixels are not read twice.
    connect(m_surface, &VideoSurface::frameShown, this, [this] {
        // While playing, frames arrive all the time and are not read; readFrameText is called by
        // the state change when playback pauses.
        if (m_player->playbackState() != QMediaPlayer::PausedState)
            return;
        const QImage frame = m_surface->currentImage();
        // The keys are compared first because that costs nothing. The comparison of all pixels
        // runs only when the keys differ, which they also do for the same picture converted twice.
        if (frame.cacheKey() != m_readFrame.cacheKey() && frame != m_readFrame)
            readFrameText();
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerView::updateNowPlaying);
    connect(m_player, &QMediaPlayer::playbackRateChanged, this, &VideoPlayerView::updateNowPlaying);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 milliseconds) {
        NowPlayingService &service = NowPlayingService::shared();
        // Several players may be open, and just the owner may move the desktop's position. The
        // player counts in milliseconds, the service in microseconds.
        if (service.owner() == this)
            service.setPosition(milliseconds * 1000);
    });
    connect(m_surface, &VideoSurface::frameShown, this, [this] {
        // The picture's height sets the next cue's size; the label follows its place.
        if (m_subtitleLabel->isVisible())
            placeSubtitle();
    });

    // The cue follows the picture while it moves; a paused or cue-less player needs no
    // tick, and ten a second for ever kept an idle viewer awake.
    m_subtitleTimer.setInterval(100);
    connect(&m_subtitleTimer, &QTimer::timeout, this, [this] { showSubtitle(currentSeconds()); });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &VideoPlayerView::updateSubtitleTimer);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this] {
        // A seek while paused shows the cue of the new place at once.
        if (!m_subtitleTimer.isActive() && !m_cues.isEmpty())
            showSubtitle(currentSeconds());
    });
    // The listing arrives later, so playback does not wait for it; the first file found is then
    // loaded unless the user has chosen by that time.
    listSidecars(true);

    // Set after all the connections above, so the first status, duration or error signal already
    // finds its handler.
    m_player->setSource(m_source.url());
    play();
    updateBar();
}

// Finds the words in the paused frame and lays them over the picture. Called at each change of the
// playback state and when a paused player shows another frame; in any state but paused it clears
// what an earlier reading left.
void VideoPlayerView::readFrameText()
{
    // First of all, so that a reading of the previous frame cannot deliver its words onto this
    // one.
    m_readingText.cancel();
    if (m_isStopped || m_player->playbackState() != QMediaPlayer::PausedState) {
        m_frameText->setWords({});
        // Forgetting the frame lets the next pause read again, even at the same place.
        m_readFrame = QImage();
        if (m_frameTextNotice)
            m_frameTextNotice->hide();
        return;
    }
    const QImage frame = m_surface->currentImage();
    // Noted before the reading starts, so that the same picture handed over again meanwhile does
    // not start it anew.
    m_readFrame = frame;
    m_frameText->setWords({});
    if (frame.isNull())
        return;
    // Reading text takes a while: on a worker, given up when playback resumes or the
    // frame changes.
    m_readingText = IoExecutor::shared().run(
        IoExecutor::Lane::Tools, this,
        [frame](const IoExecutor::Token &token) {
            // The token is asked during the recognition, which can thus give up part-way after a
            // cancel.
            QList<RecognizedWord> words =
                recognizeWords(frame, [&token] { return token.isCancelled(); });
            // Finding no words can also mean that the recognition is not installed, so the message
            // about that is fetched just in this case; it is empty when nothing is missing.
            return std::pair{words, words.isEmpty() ? missingRecognitionMessage() : QString()};
        },
        [this](const std::pair<QList<RecognizedWord>, QString> &read) {
            // Playback may have resumed between the end of the reading and this callback; the
            // words would then lie over a moving picture.
            if (m_player->playbackState() != QMediaPlayer::PausedState)
                return;
            m_frameText->setWords(read.first);
            if (!read.second.isEmpty())
                showFrameTextNotice(read.second);
        });
}

// Publishes this player's state to the desktop. A player that does not own the service takes it
// when it starts playing and otherwise leaves the present owner alone, so pausing one video does
// not take the controls from another.
void VideoPlayerView::updateNowPlaying()
{
    NowPlayingService &service = NowPlayingService::shared();
    const bool isPlaying = m_player->playbackState() == QMediaPlayer::PlayingState;
    if (service.owner() != this) {
        // The player that starts playing is the one the desktop's controls steer.
        if (!isPlaying)
            return;
        service.claim(this);
        connect(&service, &NowPlayingService::playRequested, this, &VideoPlayerView::play);
        connect(&service, &NowPlayingService::pauseRequested, m_player, &QMediaPlayer::pause);
        connect(&service, &NowPlayingService::playPauseRequested, this,
                &VideoPlayerView::togglePlayPause);
        // A stop from the desktop pauses too, so the place in the video is kept and play can go on
        // from there.
        connect(&service, &NowPlayingService::stopRequested, m_player, &QMediaPlayer::pause);
        connect(&service, &NowPlayingService::seekRequested, this, [this](qint64 offsetUs) {
            // The offset is signed and in microseconds: -5000000 skips back 5 seconds. The
            // position announced is read back from the player after the skip.
            skipSeconds(double(offsetUs) / 1e6);
            NowPlayingService::shared().announceSeek(m_player->position() * 1000);
        });
        connect(&service, &NowPlayingService::positionRequested, this, [this](qint64 positionUs) {
            if (positionUs < 0 || positionUs > m_player->duration() * 1000)
                return; // outside the track: ignored, as the desktop expects
            m_player->setPosition(positionUs / 1000);
            NowPlayingService::shared().announceSeek(positionUs);
        });
        connect(&service, &NowPlayingService::raiseRequested, this, [this] {
            window()->raise();
            window()->activateWindow();
        });
    }
    // Built afresh each time, so no field can remain from an earlier state.
    NowPlaying state;
    state.title = displayName(fileNameBytes(m_url));
    state.url = m_url;
    // An unknown duration is published as length 0.
    state.lengthUs = std::max<qint64>(0, m_player->duration()) * 1000;
    state.isPlaying = isPlaying;
    state.isPaused = m_player->playbackState() == QMediaPlayer::PausedState;
    state.canSeek = m_player->isSeekable();
    state.rate = m_player->playbackRate();
    service.setState(state);
    service.setPosition(m_player->position() * 1000);
}

VideoPlayerView::~VideoPlayerView()
{
    // Let go first, so that the changes of state further down are not published for a view that is
    // going.
    NowPlayingService::shared().release(this);
    m_readingText.cancel();
    // The small window holds the surface: it comes back to be deleted with this view.
    if (m_pictureInPicture)
        m_pictureInPicture->close();
    m_listing.cancel();
    m_reading.cancel();
    m_player->stop();
}

double VideoPlayerView::currentSeconds() const { return double(m_player->position()) / 1000.0; }

void VideoPlayerView::buildBar()
{
    // A child of the surface, not of the view, so that it lies over the picture and hides and
    // moves with it.
    m_bar = new QWidget(m_surface);
    m_bar->setObjectName(QStringLiteral("videoControlBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral(
        "#videoControlBar { background: rgba(28, 28, 30, 200); border-radius: 10px; }"
        "QLabel { color: white; }"
        "QToolButton { color: white; border: none; padding: 2px 4px; }"
        "QToolButton::menu-indicator { image: none; }"));
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);

    m_playButton = makeGlyphButton(m_bar, PlayerGlyph::play, 20, tr("Play"));
    connect(m_playButton, &QToolButton::clicked, this, &VideoPlayerView::togglePlayPause);
    layout->addWidget(m_playButton);

    m_elapsedLabel = new QLabel(formatPlaybackTime(0), m_bar);
    layout->addWidget(m_elapsedLabel);
    m_positionSlider = makeTimelineSlider(m_bar);
    m_positionSlider->setFocusPolicy(Qt::NoFocus);
    // Nothing to seek to until updateBar knows the duration.
    m_positionSlider->setRange(0, 0);
    // Every move the user makes (a drag, a click on the groove, the wheel); the
    // position updates' own setValue triggers no action.
    connect(m_positionSlider, &QSlider::actionTriggered, this,
            [this] { m_player->setPosition(m_positionSlider->sliderPosition()); });
    layout->addWidget(m_positionSlider, 1);
    m_remainingLabel = new QLabel(QStringLiteral("-") + formatPlaybackTime(0), m_bar);
    layout->addWidget(m_remainingLabel);

    auto *speaker = new QLabel(m_bar);
    speaker->setPixmap(playerGlyphIcon(PlayerGlyph::speaker, 18).pixmap(QSize(18, 18)));
    layout->addWidget(speaker);
    m_volumeSlider = new QSlider(Qt::Horizontal, m_bar);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(72);
    m_volumeSlider->setToolTip(tr("Volume"));
    // The slider's 0 to 100 becomes the output's 0 to 1, so 50 sets 0.5 of the full volume.
    connect(m_volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { m_audio->setVolume(float(value) / 100.0f); });
    layout->addWidget(m_volumeSlider);

    m_speedButton = new QToolButton(m_bar);
    m_speedButton->setFocusPolicy(Qt::NoFocus);
    m_speedButton->setToolTip(tr("Speed"));
    m_speedButton->setPopupMode(QToolButton::InstantPopup);
    // The bar has a speed menu of its own beside the context menu's; fillSpeedMenu fills both,
    // each time they open.
    m_barSpeedMenu = new QMenu(m_speedButton);
    connect(m_barSpeedMenu, &QMenu::aboutToShow, this, [this] { fillSpeedMenu(m_barSpeedMenu); });
    m_speedButton->setMenu(m_barSpeedMenu);
    layout->addWidget(m_speedButton);

    m_shareButton = makeGlyphButton(m_bar, PlayerGlyph::share, 20, tr("Share"));
    m_shareButton->setPopupMode(QToolButton::InstantPopup);
    auto *shareMenu = new QMenu(m_shareButton);
    // The entries are built by a service of the viewer's window controller, which may not be set.
    // Clearing first keeps a second opening from listing them twice.
    connect(shareMenu, &QMenu::aboutToShow, this, [this, shareMenu] {
        shareMenu->clear();
        if (ViewerWindowController::services().buildShareMenu)
            ViewerWindowController::services().buildShareMenu(*shareMenu, {m_url});
    });
    m_shareButton->setMenu(shareMenu);
    // Without that service the menu would be empty, so the button is not offered at all.
    m_shareButton->setVisible(bool(ViewerWindowController::services().buildShareMenu));
    layout->addWidget(m_shareButton);

    m_pictureInPictureButton =
        makeGlyphButton(m_bar, PlayerGlyph::pictureInPicture, 20, tr("Picture in Picture"));
    connect(m_pictureInPictureButton, &QToolButton::clicked, this,
            &VideoPlayerView::togglePictureInPicture);
    layout->addWidget(m_pictureInPictureButton);

    m_fullScreenButton = makeGlyphButton(m_bar, PlayerGlyph::fullScreen, 20, tr("Full Screen"));
    connect(m_fullScreenButton, &QToolButton::clicked, this, &VideoPlayerView::toggleFullScreen);
    layout->addWidget(m_fullScreenButton);
}

void VideoPlayerView::play()
{
    // A request that comes after stopViewer, from the desktop's controls or the keyboard, must not
    // start the sound again.
    if (m_isStopped)
        return;
    // Applies a speed that was chosen while paused: chooseSpeed only notes it then.
    m_player->setPlaybackRate(m_defaultRate);
    m_player->play();
}

// Covers the view with a notice in place of the picture and the controls. The player may report
// one bad file both as an error and as invalid media, so the notice's own pointer serves as the
// mark that this was done.
void VideoPlayerView::showUnplayable()
{
    if (m_unplayableNotice)
        return;
    m_unplayableNotice = new QLabel(tr("This file can’t be played."), this);
    m_unplayableNotice->setObjectName(QStringLiteral("viewerUnavailable"));
    m_unplayableNotice->setTextFormat(Qt::PlainText);
    m_unplayableNotice->setWordWrap(true);
    m_unplayableNotice->setAlignment(Qt::AlignCenter);
    // Filled, so that the black picture underneath does not show through the text.
    m_unplayableNotice->setAutoFillBackground(true);
    // Placed here for the present size; placeOverlays follows later changes.
    m_unplayableNotice->setGeometry(rect());
    m_unplayableNotice->show();
    m_unplayableNotice->raise();
    m_bar->hide();
    m_subtitleLabel->hide();
    m_subtitleTimer.stop();
    NowPlayingService::shared().release(this);
    // Where a plug-in of the media stack for its kind is not installed, the notice names
    // the package.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, m_unplayableNotice,
        [name = m_url.fileName()](const IoExecutor::Token &) {
            // Goes by the extension alone and does not open the file. The check of the plug-in
            // folder blocks, which is why it runs on the worker.
            return missingPlayerPluginsMessage(
                QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
        },
        [notice = m_unplayableNotice](const QString &missing) {
            // The notice is the callback's context, so it is the label that must still exist here,
            // not the view. An empty message leaves the plain sentence.
            if (!missing.isEmpty())
                notice->setText(notice->text() + u' ' + missing);
        });
}

void VideoPlayerView::togglePlayPause()
{
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        play();
}

void VideoPlayerView::skipSeconds(double seconds)
{
    double target = currentSeconds() + seconds;
    // Every comparison with a value that is not a number is false. Written as a negation, the test
    // catches such a target, where target < 0 would let it through to the rounding.
    if (!(target >= 0))
        target = 0; // also for a target that is not a number
    // No upper clamp: the player stops at the end by itself.
    m_player->setPosition(qint64(std::llround(target * 1000.0)));
}

void VideoPlayerView::stopViewer()
{
    // These two stand before the test of the flag, so a second call still pauses the player and
    // gives up the desktop's controls.
    m_player->pause();
    NowPlayingService::shared().release(this);
    if (m_isStopped)
        return;
    // From here on play, listSidecars and updateSubtitleTimer refuse to start anything new.
    m_isStopped = true;
    m_subtitleTimer.stop();
    m_listing.cancel();
    m_reading.cancel();
}

void VideoPlayerView::chooseSpeed(float rate)
{
    // Kept apart from the player's own rate, as the choice must outlast a pause; play reads it
    // from here.
    m_defaultRate = rate;
    // A paused player stays paused: the rate waits for the next play.
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->setPlaybackRate(rate);
    updateBar();
}

namespace {

// The small window a video plays in on top of the others: frameless, moved by a drag
// anywhere on the picture, closed back into the viewer.
class PictureInPictureWindow final : public QWidget
{
public:
    // The window has no parent, so it floats free of the viewer and deletes itself on closing.
    // Whoever opens it takes the surface back in the closed callback; otherwise the surface would
    // be deleted as the window's child.
    explicit PictureInPictureWindow(std::function<void()> closed)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_closed(std::move(closed))
    {
        setObjectName(QStringLiteral("pictureInPicture"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(VideoPlayerView::tr("Picture in Picture"));
        setMinimumSize(160, 90);
        auto *close = makeGlyphButton(this, PlayerGlyph::pictureInPicture, 18,
                                      VideoPlayerView::tr("Back to the Viewer"));
        close->setObjectName(QStringLiteral("pictureInPictureBack"));
        close->setStyleSheet(QStringLiteral("QToolButton { background: rgba(28, 28, 30, 200); "
                                            "border-radius: 6px; padding: 3px; }"));
        connect(close, &QToolButton::clicked, this, &QWidget::close);
        m_back = close;
    }
    // Takes the surface over. A change of parent hides a widget, hence the show, and puts it above
    // its siblings, hence the raise of the button that leads back.
    void setSurface(QWidget *surface)
    {
        m_surfaceWidget = surface;
        surface->setParent(this);
        surface->installEventFilter(this);
        surface->show();
        m_back->raise();
        layOut();
    }

protected:
    void resizeEvent(QResizeEvent *) override { layOut(); }
    void closeEvent(QCloseEvent *event) override
    {
        // The callback is taken out before it is called, so it runs at most once even if the
        // window is closed again from inside it. It comes before the deletion, while the surface
        // can still be moved out.
        if (m_closed)
            std::exchange(m_closed, {})();
        QWidget::closeEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A drag on the picture moves the window, as its missing title bar would.
        if (watched == m_surfaceWidget && event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && windowHandle()) {
            // The window system carries out the move, for which it needs the native handle tested
            // above. The press is used up here and does not reach the surface.
            windowHandle()->startSystemMove();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void layOut()
    {
        // The first layout may come before a surface is set, so the pointer is tested.
        if (m_surfaceWidget)
            m_surfaceWidget->setGeometry(rect());
        // Six pixels from the top right corner: in a window 400 wide, a button of 30 stands at
        // 364.
        m_back->move(width() - m_back->sizeHint().width() - 6, 6);
        m_back->raise();
    }

    std::function<void()> m_closed;
    // Guarded because the surface belongs to the view and may be deleted apart from this window.
    QPointer<QWidget> m_surfaceWidget;
    QToolButton *m_back = nullptr;
};

} // namespace

bool VideoPlayerView::isInPictureInPicture() const { return m_pictureInPicture != nullptr; }

// Opens the small window with the surface in it, or closes it if it is open. The way back goes
// through the window's callback, so this call, the button in the window and a close by the desktop
// all end in returnFromPictureInPicture.
void VideoPlayerView::togglePictureInPicture()
{
    if (m_pictureInPicture) {
        m_pictureInPicture->close();
        return;
    }
    // Before the first frame the size is not known, and a 16 to 9 shape stands in.
    const QSize video = m_surface->videoSize().isEmpty() ? QSize(16, 9) : m_surface->videoSize();
    // The longer side becomes 400: 1920 by 1080 gives 400 by 225, and an upright 1080 by 1920
    // gives 225 by 400.
    QSize size = video.scaled(QSize(400, 400), Qt::KeepAspectRatio);
    // The window is no child of the view, so its callback must not assume that the view still
    // exists.
    const QPointer<VideoPlayerView> self(this);
    auto *window = new PictureInPictureWindow([self] {
        if (self)
            self->returnFromPictureInPicture();
    });
    // Set before the surface leaves, so that from now on placeOverlays does not give it the view's
    // geometry.
    m_pictureInPicture = window;
    m_pictureInPictureNotice->show();
    m_pictureInPictureNotice->raise();
    window->setSurface(m_surface);
    // The bar went along as a child of the surface and would cover much of the small picture.
    m_bar->hide();
    window->resize(size);
    // Lower right of the screen the viewer is on, as small players sit.
    if (QScreen *screen = this->screen()) {
        // The available area leaves out the desktop's panels. On a free 1920 by 1080 the right
        // edge is 1919, so a window of 400 by 225 goes to 1495, 830.
        const QRect free = screen->availableGeometry();
        window->move(free.right() - size.width() - 24, free.bottom() - size.height() - 24);
    }
    window->show();
}

void VideoPlayerView::returnFromPictureInPicture()
{
    // Cleared first: while it is set, placeOverlays returns before it lays out the surface and the
    // bar.
    m_pictureInPicture = nullptr;
    // Takes the surface out of the closing window, which would delete it. The change of parent
    // hides it, so it is shown again below.
    m_surface->setParent(this);
    m_surface->show();
    m_bar->show();
    m_pictureInPictureNotice->hide();
    placeOverlays();
}

void VideoPlayerView::toggleFullScreen()
{
    QWidget *frame = window();
    if (frame->isFullScreen())
        frame->showNormal();
    else
        frame->showFullScreen();
}

// Brings the bar in line with the player. It sets everything from the present state, so it can be
// called at any time and by any signal, in any order.
void VideoPlayerView::updateBar()
{
    const qint64 duration = std::max<qint64>(0, m_player->duration());
    // The position can briefly run past the duration, or be known before it; held inside, the
    // remaining time cannot turn negative.
    const qint64 position =
        std::clamp<qint64>(m_player->position(), 0, std::max(duration, qint64(0)));
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playButton->setIcon(playerGlyphIcon(playing ? PlayerGlyph::pause : PlayerGlyph::play, 20));
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    if (m_positionSlider->maximum() != int(duration))
        m_positionSlider->setRange(0, int(duration));
    // A handle that the user holds is left alone, or playback would pull it away.
    if (!m_positionSlider->isSliderDown())
        m_positionSlider->setValue(int(position));
    // At 30000 of 90000 ms the labels show the time for 30 seconds and, behind a minus sign, for
    // 60.
    m_elapsedLabel->setText(formatPlaybackTime(double(position) / 1000.0));
    m_remainingLabel->setText(QStringLiteral("-")
                              + formatPlaybackTime(double(duration - position) / 1000.0));
    // Shows the chosen speed, which the player itself may not have yet while it is paused.
    m_speedButton->setText(rateTitle(m_defaultRate));
}

// Subtitles

void VideoPlayerView::listSidecars(bool loadFirst)
{
    if (m_isStopped)
        return;
    // A new listing replaces one still under way, so an older answer cannot overwrite a newer one.
    m_listing.cancel();
    const QUrl url = m_url;
    // A network folder may stall its listing: never on the main thread.
    m_listing = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [url](const IoExecutor::Token &) { return findSidecarSubtitle(url); },
        [this, loadFirst](QList<QUrl> files) {
            // Compared before the new list is moved into the member.
            const bool changed = files != m_sidecars;
            m_sidecars = std::move(files);
            // Asked on arrival, not at the start: the user may have chosen a file, or Off, while
            // the folder was being listed.
            if (loadFirst && !m_subtitleChosen && !m_sidecars.isEmpty())
                loadSubtitles(m_sidecars.first());
            // An open menu shows what the folder holds now.
            if (changed && m_menu->isVisible())
                fillSubtitlesMenu();
            Q_EMIT sidecarsListed();
        });
}

void VideoPlayerView::chooseSubtitles(const std::optional<QUrl> &file)
{
    // Off counts as a choice too, so a listing that arrives later does not turn subtitles on
    // again.
    m_subtitleChosen = true;
    loadSubtitles(file);
}

// Switches to a subtitle file, or to none. The old cues go at once and the new ones arrive from a
// worker; subtitlesLoaded is emitted in the end, straight away when there is no file.
void VideoPlayerView::loadSubtitles(const std::optional<QUrl> &file)
{
    m_subtitleFile = file;
    m_cues.clear();
    m_reading.cancel();
    // With the cues cleared this finds none and hides the old text, and the timer stops until the
    // new cues are in.
    showSubtitle(currentSeconds());
    updateSubtitleTimer();
    if (!file) {
        Q_EMIT subtitlesLoaded();
        return;
    }
    const QUrl url = *file;
    m_reading = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            // A file that cannot be read has no cues; it stays the chosen one.
            const auto text = loadTextFile(url);
            return text ? loadSubtitleCues(text->text) : QList<SubtitleCue>();
        },
        [this, url](QList<SubtitleCue> cues) {
            // Another file, or Off, may have been chosen meanwhile; its cues must not be replaced
            // by these.
            if (m_subtitleFile != url)
                return;
            m_cues = std::move(cues);
            // At once, also while paused.
            showSubtitle(currentSeconds());
            // The timer was stopped while there were no cues; if the video is playing it starts
            // again here.
            updateSubtitleTimer();
            Q_EMIT subtitlesLoaded();
        });
}

// Runs the timer just while a cue can change by itself. Call it whenever the cues, the playback
// state or one of the flags tested here may have changed.
void VideoPlayerView::updateSubtitleTimer()
{
    const bool isNeeded = !m_isStopped && !m_unplayableNotice && !m_cues.isEmpty()
                          && m_player->playbackState() == QMediaPlayer::PlayingState;
    // A running timer is not started again, as that would begin its interval anew and put off the
    // next tick.
    if (isNeeded && !m_subtitleTimer.isActive())
        m_subtitleTimer.start();
    else if (!isNeeded)
        m_subtitleTimer.stop();
}

void VideoPlayerView::showSubtitle(double seconds)
{
    // Between two cues there is none, and the label hides but keeps its text.
    const auto cue = cueAtTime(m_cues, seconds);
    if (!cue) {
        m_subtitleLabel->hide();
        return;
    }
    m_subtitleLabel->show();
    if (m_subtitleLabel->text() == cue->text)
        return; // the font changes only with the cue, not on every tick
    int height = m_surface->pictureRect().height();
    // Before the first picture the view's own height sets the size.
    if (height <= 0)
        height = this->height();
    QFont font = m_subtitleLabel->font();
    // A twentieth of the picture's height, but at least 14 points: a height of 720 gives 36, while
    // 200 would give 10 and is raised to 14.
    font.setPointSizeF(std::max(double(height) * 0.05, 14.0));
    font.setWeight(QFont::DemiBold);
    m_subtitleLabel->setFont(font);
    m_subtitleLabel->setText(cue->text);
    // Comes after the font and the text, since the placing measures both.
    placeSubtitle();
}

void VideoPlayerView::placeSubtitle()
{
    const QRect area = m_surface->rect();
    // On a surface 1000 wide a cue takes at most 860; the lower bound keeps the width positive on
    // a tiny one.
    const int maxWidth = std::max(1, int(area.width() * subtitleWidthFraction));
    const QFontMetrics metrics(m_subtitleLabel->font());
    // At most three lines.
    const int maxHeight = metrics.lineSpacing() * 3 + 4;
    // The great height lets the wrapped text take as many lines as it needs for measuring; the
    // limit of three is applied afterwards.
    const QRect text =
        metrics.boundingRect(QRect(0, 0, maxWidth - 8, 10000), Qt::AlignCenter | Qt::TextWordWrap,
                             m_subtitleLabel->text());
    const int width = std::min(maxWidth, text.width() + 8);
    const int height = std::min(maxHeight, text.height() + 4);
    // On a surface of 1000 by 600, a label of 308 by 44 goes to 346, 492: centred, with its lower
    // edge 64 above the bottom.
    m_subtitleLabel->setGeometry((area.width() - width) / 2,
                                 area.height() - subtitleBottomMargin - height, width, height);
    // Under the bar's clicks, above the picture.
    m_subtitleLabel->stackUnder(m_bar);
}

void VideoPlayerView::showFrameTextNotice(const QString &text)
{
    // Made when first needed, then kept and reused; readFrameText hides it when playback goes on.
    if (m_frameTextNotice == nullptr) {
        m_frameTextNotice = new QLabel(m_surface);
        m_frameTextNotice->setObjectName(QStringLiteral("frameTextNotice"));
        m_frameTextNotice->setTextFormat(Qt::PlainText);
        m_frameTextNotice->setWordWrap(true);
        m_frameTextNotice->setAlignment(Qt::AlignCenter);
        m_frameTextNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_frameTextNotice->setStyleSheet(
            QStringLiteral("color: white; background: rgba(0, 0, 0, 160); padding: 4px;"));
    }
    m_frameTextNotice->setText(text);
    // The notice's height depends on its wrapped text, so it is placed after the text is set and
    // before it is shown.
    placeOverlays();
    m_frameTextNotice->show();
    m_frameTextNotice->raise();
}

void VideoPlayerView::placeOverlays()
{
    // Across the top of the picture, clear of the bar.
    if (m_frameTextNotice)
        m_frameTextNotice->setGeometry(
            0, 0, m_surface->width(),
            m_frameTextNotice->heightForWidth(m_surface->width()));
    m_pictureInPictureNotice->setGeometry(rect());
    if (m_unplayableNotice)
        m_unplayableNotice->setGeometry(rect());
    // The small window lays out the surface itself while it holds it. The notices above belong to
    // the view or follow the surface's width and are placed in either case.
    if (m_pictureInPicture)
        return;
    m_surface->setGeometry(rect());
    // A surface 1000 wide gets the full 680; one of 500 gets 468, which leaves 16 on each side.
    const int width = std::min(barMaxWidth, std::max(160, m_surface->width() - 32));
    m_bar->setGeometry((m_surface->width() - width) / 2,
                       m_surface->height() - barHeight - barBottomMargin, width, barHeight);
    m_bar->raise();
    // Also for a hidden cue: showSubtitle shows the same text again without placing it, so its
    // place must be right already.
    if (!m_subtitleLabel->text().isEmpty())
        placeSubtitle();
}

void VideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void VideoPlayerView::loadSubtitleFile()
{
    if (!isVisible())
        return; // no window to hang the dialog on
    const QString folder = displayPath(m_url.adjusted(QUrl::RemoveFilename));
    auto *dialog = new QFileDialog(window(), tr("Load Subtitle File"), folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("Subtitles (*.srt *.vtt *.SRT *.VTT)"));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<VideoPlayerView> self(this);
    // The dialog does not block: open returns at once and the choice arrives here later. A
    // cancelled dialog changes nothing.
    connect(dialog, &QFileDialog::urlsSelected, this, [self](const QList<QUrl> &urls) {
        if (self && !urls.isEmpty())
            self->chooseSubtitles(urls.first());
    });
    dialog->open();
}

// Menu

void VideoPlayerView::contextMenuEvent(QContextMenuEvent *event)
{
    // Opening the menu emits aboutToShow, which has rebuildMenu fill it first.
    m_menu->popup(event->globalPos());
    event->accept();
}

void VideoPlayerView::rebuildMenu()
{
    // The two submenus belong to the view, so they survive the clearing and are added again.
    m_menu->clear();
    fillSubtitlesMenu();
    m_menu->addMenu(m_subtitlesMenu);
    fillSpeedMenu(m_speedMenu);
    m_menu->addMenu(m_speedMenu);
    m_menu->addSeparator();
    m_menu->addAction(tr("Trim…"), this, &VideoPlayerView::trim);
    // The folder is listed again for every opening; the list fills in when it arrives.
    listSidecars(false);
}

void VideoPlayerView::fillSubtitlesMenu()
{
    m_subtitlesMenu->clear();
    QAction *off =
        m_subtitlesMenu->addAction(tr("Off"), this, [this] { chooseSubtitles(std::nullopt); });
    off->setCheckable(true);
    // Off is checked whenever no file is set, also before any choice has been made.
    off->setChecked(!m_subtitleFile);
    for (const QUrl &file : std::as_const(m_sidecars)) {
        QAction *item = m_subtitlesMenu->addAction(displayName(fileNameBytes(file)), this,
                                                   [this, file] { chooseSubtitles(file); });
        item->setData(file);
        item->setCheckable(true);
        // A file loaded from elsewhere by the dialog matches no row, and then nothing in the list
        // is checked.
        item->setChecked(m_subtitleFile == file);
    }
    m_subtitlesMenu->addSeparator();
    m_subtitlesMenu->addAction(tr("Load Subtitle File…"), this, &VideoPlayerView::loadSubtitleFile);
}

void VideoPlayerView::fillSpeedMenu(QMenu *menu)
{
    menu->clear();
    for (const PlaybackRate &row : playbackRates()) {
        // The rate travels as whole hundredths, so 1.25 is kept as 125 and turned back on
        // choosing; the action's data holds the same number.
        const int tag = int(std::lround(row.rate * 100.0f));
        QAction *item =
            menu->addAction(row.title, this, [this, tag] { chooseSpeed(float(tag) / 100.0f); });
        item->setData(tag);
        item->setCheckable(true);
        // Rates that went through that rounding may differ in their last digits, so a small
        // difference counts as equal.
        item->setChecked(std::fabs(m_defaultRate - row.rate) < 0.01f);
    }
}

// Trimming

void VideoPlayerView::trim()
{
    const qint64 duration = m_player->duration();
    if (duration <= 0) {
        // Not known yet (or never: a file the player cannot open).
        QApplication::beep();
        return;
    }
    auto *dialog = new TrimDialog(duration, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The times are read while the dialog still exists: it deletes itself after closing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        QPointer<VideoPlayerView> self(this);
        // A hidden view gives no window for the alert, so a failure is then shown without a
        // parent.
        saveTrimmedCopy(m_url, dialog->start(), dialog->end(), isVisible() ? window() : nullptr,
                        m_reveal, [self](const QUrl &copy) {
                            // The export may end after the view is gone; the copy is still saved
                            // and revealed, and just the signal is left out.
                            if (self)
                                Q_EMIT self->trimFinished(copy);
                        });
    });
    dialog->open();
}

} // namespace Vorel
