/*
 * Drives one VlcPlayer from a floating bar of controls and shows its frames on a surface. Play,
 * skip and seek actions go to the player and then wake the refresh timer through followPlayback;
 * each tick copies time, length and state back into the widgets until playback settles. Mouse
 * activity over the view, the surface or the bar ends in showControls, which also arms the timer
 * that fades the bar. The constructor makes the surface before the bar, so that the bar lies on
 * top. After stopViewer the refresh timer can't start again.
 */
#include "viewerui/VLCPlayerView.h"

#include "viewerui/TimelineSlider.h"

#include "media/PlaybackRates.h"
#include "media/TrackTexts.h"
#include "media/VlcPlayer.h"
#include "platform/LocalPath.h"
#include "viewerui/PlayerGlyphs.h"
#include "viewerui/VideoSurface.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The slider counts fractions of the length, not milliseconds, so its range need not follow the
// file: in a two-hour film one step is 0.72 seconds.
constexpr int scrubberSteps = 10000;
constexpr int barWidth = 560;

// A pull-down button showing its symbol only, whose menu is filled as it opens.
QToolButton *makeMenuButton(QWidget *parent, PlayerGlyph glyph, const QString &title, QMenu *menu)
{
    // The button does not take ownership of `menu`; the caller gives it a parent. With
    // InstantPopup a press opens the menu at once, so no clicked handler is needed.
    QToolButton *button = makeGlyphButton(parent, glyph, 15, title);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    return button;
}

// The translucent dark plate under the controls.
class ControlBar final : public QWidget
{
public:
    // The bar's child widgets inherit this palette, so text and sliders stay light on the dark
    // plate whatever the desktop's colours are.
    explicit ControlBar(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette colours = palette();
        const QColor light(235, 235, 235);
        const QColor secondary(200, 200, 200);
        colours.setColor(QPalette::WindowText, secondary);
        colours.setColor(QPalette::ButtonText, light);
        colours.setColor(QPalette::Text, light);
        colours.setColor(QPalette::Button, QColor(70, 70, 70));
        colours.setColor(QPalette::Window, QColor(40, 40, 40));
        colours.setColor(QPalette::Base, QColor(60, 60, 60));
        colours.setColor(QPalette::Highlight, QColor(220, 220, 220));
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
        painter.setBrush(QColor(28, 28, 30, 205));
        // The half-pixel inset centres the one-pixel outline on whole pixels, so it is drawn sharp
        // and not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

QSet<QString> setOf(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

} // namespace

// Built on the first call and shared from then on. The entries are lower case, so a suffix must be
// lowered before the lookup, as the constructor does.
const QSet<QString> &VLCPlayerView::vlcAudioOnlyExtensions()
{
    static const QSet<QString> set =
        setOf({"mka", "wma", "oga", "opus", "ape", "wv", "tta", "amr"});
    return set;
}

// The sum is clamped to 32 bits while still a double, so a huge skip can't overflow the
// conversion. From 5000, -10 seconds gives 0; from 58000 of 60000, +10 seconds gives 59500. A file
// shorter than half a second always lands on 0, and a length of 0 means unknown and sets no end
// limit.
qint64 VLCPlayerView::skipTarget(qint64 now, qint64 length, double seconds)
{
    const double moved = double(now) + std::trunc(seconds * 1000.0);
    qint64 target = qint64(std::clamp(moved, double(std::numeric_limits<qint32>::min()),
                                      double(std::numeric_limits<qint32>::max())));
    if (target < 0)
        target = 0;
    if (length > 0) {
        const qint64 limit = length < 500 ? 0 : length - 500;
        target = std::min(target, limit);
    }
    return target;
}

QString VLCPlayerView::remainingText(double elapsed, double duration)
{
    // Written as a negation so that a NaN duration gives the empty text too.
    if (!(duration > 0))
        return QString();
    return u"-"_s + formatPlaybackTime(duration - elapsed);
}

// Whether there is a picture is decided from the file's suffix alone, before anything is opened,
// and it settles whether a surface is made and how the player is set up.
VLCPlayerView::VLCPlayerView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_isAudioOnly(vlcAudioOnlyExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
{
    // Without tracking, moves arrive only while a button is held, and a resting bar would not come
    // back when the mouse moves.
    setMouseTracking(true);
    setAutoFillBackground(false);
    setMinimumSize(240, 160);
    if (!m_isAudioOnly) {
        m_surface = new VideoSurface(this);
        m_surface->setMouseTracking(true);
        m_surface->installEventFilter(this);
    }
    // The player's signals are connected before play() below, so a frame or a refusal that comes
    // early still reaches the view.
    m_player = std::make_unique<VlcPlayer>(localPathBytes(url), !m_isAudioOnly);
    connect(m_player.get(), &VlcPlayer::frameReady, this, &VLCPlayerView::showFrame);
    connect(m_player.get(), &VlcPlayer::refused, this,
            [this] { showUnavailable(m_player->refusal()); });

    // Built even when the player turns out to be invalid, because the refresh, resize and show
    // methods use the bar's widgets without checking them.
    buildControlBar();
    if (!m_player->isValid()) {
        // libVLC is opened on first use and may not be installed.
        showUnavailable(tr("This file can’t be played.") + u'\n'
                        + tr("libVLC 3 could not be loaded. Install the packages "
                             "“libvlc5” and “vlc-plugin-base”."));
    }

    m_refreshTimer.setInterval(refreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &VLCPlayerView::refreshPlayback);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(hideDelay);
    connect(&m_hideTimer, &QTimer::timeout, this, &VLCPlayerView::hideControlsIfIdle);

    m_player->play();
    m_refreshTimer.start();
}

// The label is made once and reused, so a later message replaces the earlier one. It is sized here
// because resizeEvent runs only when the size changes, and raised to lie over the surface and the
// bar.
void VLCPlayerView::showUnavailable(const QString &text)
{
    if (!m_unavailable) {
        m_unavailable = new QLabel(this);
        m_unavailable->setObjectName(u"viewerUnavailable"_s);
        m_unavailable->setTextFormat(Qt::PlainText);
        m_unavailable->setWordWrap(true);
        m_unavailable->setAlignment(Qt::AlignCenter);
        m_unavailable->setAutoFillBackground(true);
    }
    m_unavailable->setText(text);
    m_unavailable->setGeometry(rect());
    m_unavailable->raise();
    m_unavailable->show();
}

VLCPlayerView::~VLCPlayerView()
{
    // Before the widgets go: the player stops and lets go of the frame callbacks.
    m_player.reset();
}

double VLCPlayerView::controlBarOpacity() const { return m_barOpacity->opacity(); }

// Builds the two rows of the bar, then its fade effect, and last the event filters, which need
// every child to exist already.
void VLCPlayerView::buildControlBar()
{
    m_bar = new ControlBar(this);

    m_playButton = makeGlyphButton(m_bar, PlayerGlyph::play, 24, QString());
    // The accessible name stays the same while updatePlayButton swaps the icon and the tooltip.
    m_playButton->setAccessibleName(tr("Play or pause"));
    connect(m_playButton, &QToolButton::clicked, this, &VLCPlayerView::togglePlayPause);
    QToolButton *back = makeGlyphButton(m_bar, PlayerGlyph::back10, 15, tr("Back 10 seconds"));
    connect(back, &QToolButton::clicked, this, [this] { skipSeconds(-10); });
    QToolButton *forward =
        makeGlyphButton(m_bar, PlayerGlyph::forward10, 15, tr("Forward 10 seconds"));
    connect(forward, &QToolButton::clicked, this, [this] { skipSeconds(10); });

    auto *centre = new QHBoxLayout;
    centre->setSpacing(22);
    centre->addWidget(back);
    centre->addWidget(m_playButton);
    centre->addWidget(forward);

    auto *left = new QWidget(m_bar);
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    auto *speaker = new QLabel(left);
    speaker->setPixmap(playerGlyphIcon(PlayerGlyph::speaker, 12).pixmap(12, 12));
    speaker->setAccessibleName(tr("Volume"));
    m_volumeSlider = new QSlider(Qt::Horizontal, left);
    m_volumeSlider->setRange(0, 125);
    // Set before the signal is connected, so this starting value is not sent to the player.
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(80);
    // A click on the slider leaves the keyboard focus where it was; otherwise the slider would
    // take the arrow keys meant for skipping.
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    m_volumeSlider->setAccessibleName(tr("Volume"));
    // The player keeps its own volume until the user moves the slider.
    connect(m_volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { m_player->setVolume(value); });
    leftRow->addWidget(speaker);
    leftRow->addWidget(m_volumeSlider);
    leftRow->addStretch(1);

    // Both menus are filled each time they open, since the tracks and the current choice can
    // change during playback. The view owns them.
    m_subtitlesMenu = new QMenu(this);
    connect(m_subtitlesMenu, &QMenu::aboutToShow, this, &VLCPlayerView::buildSubtitlesMenu);
    m_speedMenu = new QMenu(this);
    connect(m_speedMenu, &QMenu::aboutToShow, this, &VLCPlayerView::buildSpeedAndAudioMenu);

    auto *right = new QWidget(m_bar);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(14);
    m_subtitlesButton =
        makeMenuButton(right, PlayerGlyph::captions, tr("Subtitles"), m_subtitlesMenu);
    m_speedButton =
        makeMenuButton(right, PlayerGlyph::ellipsis, tr("Speed and audio"), m_speedMenu);
    m_fullScreenButton = makeGlyphButton(right, PlayerGlyph::fullScreen, 15, tr("Full Screen"));
    connect(m_fullScreenButton, &QToolButton::clicked, this, &VLCPlayerView::toggleFullScreen);
    rightRow->addStretch(1);
    rightRow->addWidget(m_subtitlesButton);
    rightRow->addWidget(m_speedButton);
    rightRow->addWidget(m_fullScreenButton);
    // Nothing to show subtitles on, nothing to fill the screen with.
    m_subtitlesButton->setVisible(!m_isAudioOnly);
    m_fullScreenButton->setVisible(!m_isAudioOnly);

    // Equal side groups keep the centre group in the middle of the bar.
    const int sideWidth = std::max(left->sizeHint().width(), right->sizeHint().width());
    // Measured after the buttons that audio files don't use were hidden, so those take no room.
    left->setFixedWidth(sideWidth);
    right->setFixedWidth(sideWidth);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->addWidget(left);
    top->addStretch(1);
    top->addLayout(centre);
    top->addStretch(1);
    top->addWidget(right);

    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scales with the application font: 13 points there gives 11 here.
    timeFont.setPointSizeF(QApplication::font().pointSizeF() * 11.0 / 13.0);
    m_elapsedLabel = new QLabel(u"0:00"_s, m_bar);
    m_remainingLabel = new QLabel(m_bar);
    for (QLabel *label : {m_elapsedLabel, m_remainingLabel}) {
        label->setFont(timeFont);
        // Room for "-0:00:00" so the slider does not jump as the times change.
        label->setMinimumWidth(QFontMetrics(timeFont).horizontalAdvance(u"-0:00:00"_s));
    }
    m_remainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_scrubber = makeTimelineSlider(m_bar);
    m_scrubber->setRange(0, scrubberSteps);
    m_scrubber->setValue(0);
    m_scrubber->setFocusPolicy(Qt::NoFocus);
    m_scrubber->setAccessibleName(tr("Position"));
    // While this is set the tick leaves the slider alone; otherwise it would pull the handle back
    // from under the mouse.
    connect(m_scrubber, &QSlider::sliderPressed, this, [this] { m_isScrubbing = true; });
    connect(m_scrubber, &QSlider::sliderReleased, this, [this] {
        m_isScrubbing = false;
        scrubbed();
    });
    // Every move the user makes (a drag, a click on the groove, the wheel); the tick's
    // own setValue triggers no action.
    connect(m_scrubber, &QSlider::actionTriggered, this, [this] { scrubbed(); });

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 0);
    bottom->setSpacing(10);
    bottom->addWidget(m_elapsedLabel);
    bottom->addWidget(m_scrubber, 1);
    bottom->addWidget(m_remainingLabel);

    auto *rows = new QVBoxLayout(m_bar);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(8);
    rows->addLayout(top);
    rows->addLayout(bottom);

    m_barOpacity = new QGraphicsOpacityEffect(m_bar);
    m_barOpacity->setOpacity(1.0);
    // The bar takes ownership of the effect. The animation below changes the effect's opacity, not
    // the bar's visibility, so a faded bar still receives mouse events.
    m_bar->setGraphicsEffect(m_barOpacity);
    m_fade = new QPropertyAnimation(m_barOpacity, "opacity", this);
    m_fade->setDuration(fadeDuration);

    // Movement anywhere over the bar shows it again, whichever control is under the mouse.
    m_bar->setMouseTracking(true);
    m_bar->installEventFilter(this);
    // The search covers nested children too, such as the buttons in the side groups. A widget
    // added to the bar after this loop would not bring it back on movement.
    for (QWidget *child : m_bar->findChildren<QWidget *>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
    // `m_playSymbol` is still empty here, so this first call always sets the icon and the tooltip.
    updatePlayButton();
}

void VLCPlayerView::placeControlBar()
{
    // At most `barWidth`, with 24 pixels free on each side in a narrow view: a view 800 wide gives
    // 560 at x = 120, one 400 wide gives 352 at x = 24.
    const int width = std::max(0, std::min(barWidth, this->width() - 48));
    const int height = m_bar->sizeHint().height();
    m_bar->setGeometry((this->width() - width) / 2, this->height() - 20 - height, width, height);
}

// The surface, the message and the bar are in no layout, so each is placed by hand. The first two
// may not exist.
void VLCPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_surface)
        m_surface->setGeometry(rect());
    if (m_unavailable)
        m_unavailable->setGeometry(rect());
    placeControlBar();
}

void VLCPlayerView::paintEvent(QPaintEvent *)
{
    if (!m_isAudioOnly)
        return; // the surface covers the view
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = this->font();
    font.setPixelSize(72);
    font.setWeight(QFont::Light);
    painter.setFont(font);
    QColor note = palette().color(QPalette::WindowText);
    note.setAlphaF(0.3f);
    painter.setPen(note);
    // The centre lies 40 pixels above the middle, which keeps the note away from the bar at the
    // bottom.
    const QPoint centre(width() / 2, height() / 2 - 40);
    painter.drawText(QRect(centre - QPoint(60, 60), QSize(120, 120)), Qt::AlignCenter, u"\u266A"_s);
}

void VLCPlayerView::showFrame()
{
    if (!m_player || !m_surface)
        return;
    const QImage frame = m_player->takeFrame();
    // With no new frame to take, the last picture stays on the surface.
    if (!frame.isNull())
        m_surface->setImage(frame);
}

void VLCPlayerView::refreshPlayback()
{
    if (!m_player)
        return;
    // A negative length counts as unknown and becomes 0; the slider is then left alone and the
    // remaining time is empty.
    const double duration = std::max<qint64>(0, m_player->length()) / 1000.0;
    const double t = m_player->time() / 1000.0;
    // At 30 of 120 seconds the fraction is 0.25 and the slider goes to 2500. The clamp covers a
    // time reported past the length.
    if (!m_isScrubbing && duration > 0)
        m_scrubber->setValue(int(std::lround(std::clamp(t / duration, 0.0, 1.0) * scrubberSteps)));
    m_elapsedLabel->setText(formatPlaybackTime(t));
    m_remainingLabel->setText(remainingText(t, duration));
    updatePlayButton();
    const VlcPlayer::State state = m_player->state();
    // The bar may have faded during playback. Since hideControlsIfIdle does nothing unless the
    // player is playing, the bar then stays.
    if (state == VlcPlayer::State::ended || state == VlcPlayer::State::stopped)
        showControls();
    // libVLC tells its state only when asked: asked while something may change, and no
    // more once playback has settled (paused, ended, stopped, failed), so that a paused
    // player leaves the process asleep. Whatever the user does next asks again.
    if (state == VlcPlayer::State::paused || state == VlcPlayer::State::ended
        || state == VlcPlayer::State::stopped || state == VlcPlayer::State::error)
        m_refreshTimer.stop();
}

void VLCPlayerView::followPlayback()
{
    if (m_isStopped || !m_player)
        return;
    // A running timer is not restarted: start() begins the interval anew, so actions closer
    // together than a tick would hold the tick off.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void VLCPlayerView::updatePlayButton()
{
    const bool isPlaying = m_player && m_player->isPlaying();
    const QString symbol = isPlaying ? u"pause.fill"_s : u"play.fill"_s;
    // The tick calls this four times a second, so the icon is made again only when the state has
    // changed.
    if (symbol == m_playSymbol)
        return;
    m_playSymbol = symbol;
    m_playButton->setIcon(playerGlyphIcon(isPlaying ? PlayerGlyph::pause : PlayerGlyph::play, 24));
    m_playButton->setToolTip(isPlaying ? tr("Pause (Space)") : tr("Play (Space)"));
}

void VLCPlayerView::togglePlayPause()
{
    if (!m_player)
        return;
    // The state is asked for anew, because the tick may have stopped long ago.
    const VlcPlayer::State state = m_player->state();
    if (state == VlcPlayer::State::ended || state == VlcPlayer::State::stopped) {
        // An ended player plays again only from a stop, and then from the beginning.
        m_player->stop();
        m_player->play();
    } else if (m_player->isPlaying()) {
        m_player->pause();
    } else {
        m_player->play();
    }
    // The button below shows the state as it is now; the ticks started here pick up a change that
    // comes later.
    followPlayback();
    updatePlayButton();
    showControls();
}

void VLCPlayerView::skipSeconds(double seconds)
{
    if (!m_player)
        return;
    m_player->setTime(
        skipTarget(m_player->time(), std::max<qint64>(0, m_player->length()), seconds));
    // While paused the tick is off, so it is woken to bring the slider and the times to the new
    // position.
    followPlayback();
    showControls();
}

void VLCPlayerView::scrubbed()
{
    if (m_player && m_player->isSeekable()) {
        // Uses sliderPosition() because actionTriggered comes before the slider's value is
        // updated; value() would still be the old place. A position of 2500 gives 0.25.
        m_player->setPosition(double(m_scrubber->sliderPosition()) / scrubberSteps);
        followPlayback();
    }
}

void VLCPlayerView::showControls()
{
    unsetCursor();
    // The fade must stop first, or its next step would overwrite the full opacity. Starting the
    // single-shot timer again counts the delay from the latest activity.
    m_fade->stop();
    m_barOpacity->setOpacity(1.0);
    m_hideTimer.start();
}

void VLCPlayerView::hideControlsIfIdle()
{
    // Returns without arming the timer again; the next showControls, for example from
    // togglePlayPause, does that.
    if (!m_player || !m_player->isPlaying() || m_isAudioOnly || !isVisible())
        return;
    // A mouse resting on the bar sends no events, so its position is checked here. showControls
    // arms the timer, and the check repeats after another delay.
    if (m_bar->rect().contains(m_bar->mapFromGlobal(QCursor::pos()))) {
        showControls();
        return;
    }
    m_fade->stop();
    // Starts from the present opacity, so the bar does not jump when it is not fully opaque.
    m_fade->setStartValue(m_barOpacity->opacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
    setCursor(Qt::BlankCursor);
}

void VLCPlayerView::toggleFullScreen()
{
    QWidget *frame = window();
    if (frame == this)
        return; // not in a window of its own
    // Only the full-screen bit flips, so a maximised window is maximised again afterwards.
    frame->setWindowState(frame->windowState() ^ Qt::WindowFullScreen);
}

void VLCPlayerView::stopViewer()
{
    if (m_isStopped)
        return;
    // Set before anything is stopped: it makes a second call harmless and keeps followPlayback
    // from starting the tick again. The player object stays until the destructor, so methods that
    // reach it still find one.
    m_isStopped = true;
    m_refreshTimer.stop();
    m_hideTimer.stop();
    m_fade->stop();
    if (m_player)
        m_player->shutDown();
    unsetCursor();
}

// Sees the events of the surface, the bar and the bar's children before they do. Apart from the
// double click on the surface they are passed on, so buttons and sliders work as usual.
bool VLCPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::MouseButtonPress:
        showControls();
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_surface) {
            toggleFullScreen();
            // Consumed here, so the same double click can't go on to the view's own handler and
            // switch full screen back.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VLCPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    // The filter is not installed on the view itself, so this and the next two handlers do its
    // work there. Audio files have no surface, which leaves most of the view to them.
    showControls();
    QWidget::mouseMoveEvent(event);
}

void VLCPlayerView::enterEvent(QEnterEvent *event)
{
    showControls();
    QWidget::enterEvent(event);
}

void VLCPlayerView::mousePressEvent(QMouseEvent *event)
{
    showControls();
    QWidget::mousePressEvent(event);
}

void VLCPlayerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a picture goes full screen; for sound alone a double click is a click.
    if (!m_isAudioOnly && event->button() == Qt::LeftButton)
        toggleFullScreen();
    else
        showControls();
}

void VLCPlayerView::buildSubtitlesMenu()
{
    // Clearing also deletes the menu's own actions from the last opening, together with their
    // connections.
    m_subtitlesMenu->clear();
    const QList<VlcTrack> tracks = m_player ? m_player->subtitleTracks() : QList<VlcTrack>();
    if (tracks.isEmpty()) {
        QAction *none = m_subtitlesMenu->addAction(tr("No Subtitles"));
        none->setEnabled(false);
    } else {
        const int current = m_player->currentSubtitle();
        for (const VlcTrack &track : tracks) {
            // A negative id is the entry that turns subtitles off. A track without a name is shown
            // by its id, so id 3 becomes "Track 3".
            QAction *item = m_subtitlesMenu->addAction(
                track.id < 0 ? tr("Off")
                             : (track.name.isEmpty() ? tr("Track %1").arg(track.id) : track.name));
            item->setData(track.id);
            item->setCheckable(true);
            item->setChecked(track.id == current);
            // Copied for the lambda, which runs after this method and its track list are gone.
            const int id = track.id;
            connect(item, &QAction::triggered, this, [this, id] {
                if (m_player)
                    m_player->setSubtitle(id);
            });
        }
    }
    m_subtitlesMenu->addSeparator();
    // Offered even when the file has no subtitle tracks of its own.
    QAction *load = m_subtitlesMenu->addAction(tr("Load Subtitle File\u2026"));
    connect(load, &QAction::triggered, this, &VLCPlayerView::loadSubtitleFile);
}

void VLCPlayerView::buildSpeedAndAudioMenu()
{
    m_speedMenu->clear();
    QAction *speedHeader = m_speedMenu->addAction(tr("Speed"));
    speedHeader->setEnabled(false);
    const float currentRate = m_player ? m_player->rate() : 1.0f;
    for (const PlaybackRate &row : playbackRates()) {
        QAction *item = m_speedMenu->addAction(row.title);
        // The rate is kept as a whole percentage, so 1.25 is stored as 125.
        item->setData(int(std::lround(row.rate * 100)));
        item->setCheckable(true);
        // Rates are floats, so the current one is matched within a hundredth instead of exactly.
        item->setChecked(std::abs(currentRate - row.rate) < 0.01f);
        const float rate = row.rate;
        // Set whether playing or paused; a paused player keeps it for when it plays.
        connect(item, &QAction::triggered, this, [this, rate] {
            if (m_player)
                m_player->setRate(rate);
        });
    }
    // The list holds libVLC's entry for no audio besides the tracks: a choice exists
    // only from two real tracks on.
    const QList<VlcTrack> tracks = m_player ? m_player->audioTracks() : QList<VlcTrack>();
    // Ids -1, 0 and 1 count as two real tracks and give an audio section; -1 and 0 count as one
    // and give none.
    const auto realTracks = std::count_if(tracks.begin(), tracks.end(),
                                          [](const VlcTrack &track) { return track.id >= 0; });
    // This also covers a null player, whose list is empty, so the code below can use `m_player`
    // unchecked.
    if (realTracks < 2)
        return;
    m_speedMenu->addSeparator();
    QAction *audioHeader = m_speedMenu->addAction(tr("Audio"));
    audioHeader->setEnabled(false);
    const int current = m_player->currentAudioTrack();
    for (const VlcTrack &track : tracks) {
        if (track.id < 0)
            continue;
        QAction *item = m_speedMenu->addAction(track.name.isEmpty() ? tr("Track %1").arg(track.id)
                                                                    : track.name);
        item->setData(track.id);
        item->setCheckable(true);
        item->setChecked(track.id == current);
        const int id = track.id;
        connect(item, &QAction::triggered, this, [this, id] {
            if (m_player)
                m_player->setAudioTrack(id);
        });
    }
}

void VLCPlayerView::addSubtitleFile(const QUrl &file)
{
    // The player is given a path on disk, so a URL that is not a local file is ignored.
    if (m_player && file.isLocalFile())
        m_player->addSubtitleFile(localPathBytes(file));
}

void VLCPlayerView::loadSubtitleFile()
{
    if (window() == this || !isVisible())
        return;
    auto *dialog = new QFileDialog(window(), tr("Load Subtitle File"));
    // The dialog belongs to the window, not to the view, and deletes itself when closed, whether a
    // file was chosen or not.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("Subtitles (*.srt *.vtt *.ass *.ssa *.sub)"));
    // Opens in the folder of the file being played.
    dialog->setDirectoryUrl(m_url.adjusted(QUrl::RemoveFilename));
    // The view can be deleted while the dialog is open, so the lambda checks a guarded pointer
    // before using it.
    QPointer<VLCPlayerView> view(this);
    connect(dialog, &QDialog::accepted, this, [view, dialog] {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (view && !urls.isEmpty())
            view->addSubtitleFile(urls.first());
    });
    // Returns at once, so playback and its timers go on; the choice arrives through `accepted`.
    dialog->open();
}

} // namespace Vorel
