/*
 * Plays one file in place: a video surface or icon above a bar, driven by a QMediaPlayer. Signals
 * from the player lead to updateBar, which redraws the button, slider and time from the player's
 * own state, while the controls only send requests to the player. The source is opened once, by
 * the first show or the first press of play, and let go by stopViewer. m_isOpened and m_isStopped
 * hold that one-way order: neither is cleared again, so a stopped player does not reopen.
 */
#include "mediaplayers/InlineMediaPlayer.h"

#include "media/TrackTexts.h"
#include "mediaplayers/VideoFrameFeed.h"
#include "viewerui/VideoSurface.h"
#include "views/FileIcons.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// Sound alone has no picture: the file's icon stands in, drawn on the player's black.
QImage iconPicture(const FileItem &item)
{
    // The picture is 512 by 512 with the icon at 128 to 384 both ways, so a black margin of a
    // quarter of the side stays around it when the surface scales the whole.
    constexpr int edge = 256;
    QImage image(edge * 2, edge * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    iconForItem(item).paint(&painter, QRect(edge / 2, edge / 2, edge, edge));
    return image;
}

bool isSoundType(const FileItem &item)
{
    // An item without a known type counts as no sound here; the status handler in the constructor
    // still gives it an icon if it turns out to have no video.
    return item.contentType() && item.contentType()->startsWith(u"audio/");
}

} // namespace

InlineMediaPlayer::InlineMediaPlayer(const FileItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_surface(new VideoSurface(this))
    , m_playButton(new QToolButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_surface, 1);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    m_playButton->setAutoRaise(true);
    m_playButton->setToolTip(tr("Play"));
    bar->addWidget(m_playButton);
    // An empty range until the duration is known: updateBar sets the real one.
    m_position->setRange(0, 0);
    m_position->setFocusPolicy(Qt::NoFocus);
    m_position->setAccessibleName(tr("Position"));
    bar->addWidget(m_position, 1);
    m_time->setTextFormat(Qt::PlainText);
    m_time->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_time);
    layout->addLayout(bar);

    m_player->setAudioOutput(m_audio);
    // The feed makes itself a child of the surface, so no pointer to it is kept here.
    m_player->setVideoSink((new VideoFrameFeed(m_surface))->videoSink());
    if (isSoundType(item))
        m_surface->setImage(iconPicture(item));

    connect(m_playButton, &QToolButton::clicked, this, &InlineMediaPlayer::togglePlayPause);
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_isDragging = true; });
    // The flag is cleared before the seek, so the position change that follows may move the slider
    // again.
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_isDragging = false;
        m_player->setPosition(m_position->value());
    });
    connect(m_position, &QSlider::sliderMoved, this,
            [this](int value) { m_player->setPosition(value); });
    connect(m_player, &QMediaPlayer::durationChanged, this, &InlineMediaPlayer::updateBar);
    connect(m_player, &QMediaPlayer::positionChanged, this, &InlineMediaPlayer::updateBar);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &InlineMediaPlayer::updateBar);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // A file with no picture of its own shows its icon, not black.
                if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                    && !m_player->hasVideo() && m_surface->currentImage().isNull())
                    m_surface->setImage(iconPicture(m_item));
                if (status == QMediaPlayer::EndOfMedia)
                    updateBar();
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] {
        // A picture that is already shown stays; the icon only fills an empty surface.
        if (m_surface->currentImage().isNull())
            m_surface->setImage(iconPicture(m_item));
        m_playButton->setEnabled(false);
    });
    updateBar();
}

// Members go before the child objects do, so m_source would be destroyed while m_player still had
// it open. Stopping first empties the player's source.
InlineMediaPlayer::~InlineMediaPlayer() { stopViewer(); }

void InlineMediaPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A view that is hidden and shown again keeps its place, as the source is not set a second
    // time.
    if (!m_isOpened && !m_isStopped)
        openSource();
}

void InlineMediaPlayer::openSource()
{
    m_isOpened = true;
    m_source = std::make_unique<MediaSourceLink>(m_item.url());
    m_player->setSource(m_source->url());
    // Paused rather than stopped: the pipeline then shows the first picture.
    m_player->pause();
}

void InlineMediaPlayer::stopViewer()
{
    if (m_isStopped)
        return;
    // Set before the source is emptied, so that whatever the player signals meanwhile finds the
    // view already stopped.
    m_isStopped = true;
    // Stops and lets go of the file and the sound output at once, not when the view is
    // deleted. The pipeline's teardown is synchronous: a few tens of milliseconds.
    m_player->setSource(QUrl());
}

bool InlineMediaPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void InlineMediaPlayer::togglePlayPause()
{
    if (m_isStopped)
        return;
    if (!m_isOpened)
        openSource();
    if (isPlaying()) {
        m_player->pause();
    } else {
        // At the end there is nothing left to play, so the button starts the file over.
        if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia)
            m_player->setPosition(0);
        m_player->play();
    }
}

void InlineMediaPlayer::skipSeconds(double seconds)
{
    if (m_isStopped)
        return;
    // At 3000 ms a skip of -5 seconds gives -2000, which is bounded to 0. While the duration is
    // still 0, any skip lands on 0.
    const qint64 target = m_player->position() + qint64(seconds * 1000);
    m_player->setPosition(qBound<qint64>(0, target, m_player->duration()));
}

void InlineMediaPlayer::updateBar()
{
    const bool playing = isPlaying();
    m_playButton->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    const qint64 duration = m_player->duration();
    const qint64 position = qMin(m_player->position(), duration);
    // The slider counts in int milliseconds, which reach about 24.8 days; longer values are held
    // at that limit instead of wrapping to negative ones.
    m_position->setRange(0, int(qMin<qint64>(duration, INT_MAX)));
    // During a drag the slider belongs to the user: playback going on would otherwise pull the
    // handle back from under the pointer.
    if (!m_isDragging)
        m_position->setValue(int(qMin<qint64>(position, INT_MAX)));
    // The time stays blank until a duration is known, rather than showing a total of zero.
    m_time->setText(duration > 0
                        ? QStringLiteral("%1 / %2").arg(formatPlaybackTime(position / 1000.0),
                                                        formatPlaybackTime(duration / 1000.0))
                        : QString());
}

} // namespace Vorel
