/*
 * Plays an audio file in a centred column of labels, ring, progress line and controls, or puts
 * another view in its place when it cannot. The constructor finds the sound output, builds the
 * column and sends two separate requests: one opens the decoder and ends in startPlayer, the other
 * reads the tags and ends in showTags. Showing the view and opening the file can happen in either
 * order, and m_wantsToPlay carries the wish to play across the gap. followPlayback decides whether
 * the refresh timer runs, and tick copies the playback's state into the widgets. After stopViewer,
 * m_isStopped keeps late results and later show events from starting anything.
 */
#include "viewerui/AudioPlayerView.h"

#include "media/AudioDecoder.h"
#include "platform/Error.h"
#include "platform/LocalPath.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/PlayerButtons.h"
#include "viewerui/ProgressLine.h"
#include "viewerui/RingView.h"
#include "viewerui/ViewerFactory.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Takes the widget's own text colour and changes only its opacity, from 0 to 1, so the shades suit
// both light and dark palettes.
QColor textColour(const QWidget *widget, double alpha)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(float(alpha));
    return colour;
}

// The disc's image while the file has no cover: a quiet square with a note.
QImage placeholderArtwork(const QWidget *widget)
{
    // Premultiplied alpha is the format QPainter handles fastest for translucent images.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(textColour(widget, 0.12));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = widget->font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(textColour(widget, 0.35));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("\u266B"));
    return image;
}

QToolButton *makeButton(QWidget *parent, const QIcon &icon, int size, const QString &tip)
{
    QToolButton *button = makePlayerButton(parent, icon, tip);
    button->setIconSize(QSize(size, size));
    return button;
}

// Asks the file system, so it is called on the worker. A failed stat gives 0, the same as an empty
// file.
qint64 fileSize(const QByteArray &path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

} // namespace

const QList<AudioPlayerView::SpeedRate> &AudioPlayerView::speedRates()
{
    // Built once, on the first call, so the returned reference stays valid for the life of the
    // program.
    static const QList<SpeedRate> rates = [] {
        QList<SpeedRate> list;
        for (double rate : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0})
            list.append({rate, speedTitle(rate)});
        return list;
    }();
    return rates;
}

// 2.0 equals its floor and becomes "2×"; 1.25 does not, and "%g" gives "1.25×" without trailing
// zeros.
QString AudioPlayerView::speedTitle(double rate)
{
    if (rate == 1.0)
        return u"1\u00D7"_s;
    if (rate == std::floor(rate))
        return QString::number(qint64(rate)) + u"\u00D7"_s;
    return QString::asprintf("%g", rate) + u"\u00D7"_s;
}

AudioPlayerView::AudioPlayerView(const FileItem &item,
                                 ThumbnailCache *thumbnails,
                                 RevealItems reveal,
                                 QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_thumbnails(thumbnails)
    , m_reveal(std::move(reveal))
{
    // Sixteen milliseconds is about 60 refreshes a second. Qt's default coarse timer may be off by
    // some 5 percent, which would show as uneven motion.
    m_refresh.setTimerType(Qt::PreciseTimer);
    m_refresh.setInterval(16);
    connect(&m_refresh, &QTimer::timeout, this, &AudioPlayerView::tick);

    QString error;
    // The output comes first because the decoder is opened for its sample rate.
    m_output = AudioPlayback::defaultOutput(&error);
    // Built even when there is no output, since showFallback hides this column.
    buildLayout();
    if (!m_output) {
        // No sound output at all: nothing here can play.
        showFallback();
        return;
    }
    const QByteArray path = localPathBytes(item.url());
    const int outputRate = m_output->sampleRate;
    // The worker's function holds copies of the path and rate and does not touch the view; only
    // the result function uses widgets. Format and size are read only when a decoder was opened,
    // as nothing else needs them.
    m_open = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, outputRate](const IoExecutor::Token &) {
            Opened opened;
            opened.decoder = AudioDecoder::open(path, outputRate);
            if (opened.decoder) {
                opened.format = readAudioFileFormat(path);
                opened.size = fileSize(path);
            }
            return opened;
        },
        [this](Opened opened) { startPlayer(std::move(opened)); });
    // Tags may arrive before or after the decoder, or when the audio was refused, so showTags must
    // not rely on m_playback.
    m_tags = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path](const IoExecutor::Token &) { return loadTrackTags(path); },
        [this](TrackTags tags) { showTags(tags); });
}

AudioPlayerView::~AudioPlayerView()
{
    // Both result functions capture this, so the requests are cancelled before the members go
    // away.
    m_open.cancel();
    m_tags.cancel();
}

// The column is a plain child without a layout on the view itself: placeColumn positions it by
// hand, and showFallback installs the view's only layout. A layout added here would clash with
// that one, because a widget can have just one.
void AudioPlayerView::buildLayout()
{
    m_column = new QWidget(this);

    // Stands as the title until tags bring a better one. Only the last suffix is dropped:
    // "song.live.mp3" shows as "song.live".
    m_titleLabel = new QLabel(QFileInfo(m_item.name).completeBaseName(), m_column);
    QFont titleFont = m_titleLabel->font();
    // Scales the user's own font instead of fixing a size: 13 points become 17, and 26 become 34.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 17.0 / 13.0);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_detailLabel = new QLabel(m_column);
    m_detailLabel->setVisible(false);
    m_formatLabel = new QLabel(m_column);
    QFont smallFont = m_formatLabel->font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 11.0 / 13.0);
    m_formatLabel->setFont(smallFont);
    m_spectrumNotice = new QLabel(m_column);
    m_spectrumNotice->setObjectName(u"spectrumNotice"_s);
    m_spectrumNotice->setFont(smallFont);
    m_spectrumNotice->setWordWrap(true);
    m_spectrumNotice->setVisible(false);
    for (QLabel *label : {m_titleLabel, m_detailLabel, m_formatLabel, m_spectrumNotice}) {
        label->setTextFormat(Qt::PlainText); // the name and the file's own tags
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setMinimumWidth(0);
        // The ignored width hint keeps a long title from asking for more room than the column has.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, textColour(this, 0.55));
    m_detailLabel->setPalette(secondary);
    QPalette tertiary = palette();
    tertiary.setColor(QPalette::WindowText, textColour(this, 0.35));
    m_formatLabel->setPalette(tertiary);
    m_spectrumNotice->setPalette(tertiary);

    m_ring = new RingView(m_column);
    m_progressLine = new ProgressLine(m_column);
    // The progress line reports a fraction, so 0.25 of a 200-second track seeks to 50 seconds.
    // followPlayback then redraws the position even when the sound is paused.
    m_progressLine->setOnSeek([this](double fraction) {
        if (m_playback) {
            m_playback->seek(fraction * m_playback->duration());
            followPlayback();
        }
    });

    // Digits of equal width keep the times from shifting as they count.
    QFont timeFont = smallFont;
    timeFont.setStyleHint(QFont::Monospace);
    timeFont.setFamily(QStringLiteral("monospace"));
    m_elapsedLabel = new QLabel(QStringLiteral("0:00"), m_column);
    m_remainingLabel = new QLabel(m_column);
    for (QLabel *label : {m_elapsedLabel, m_remainingLabel}) {
        label->setFont(timeFont);
        label->setPalette(secondary);
    }
    auto *timeRow = new QHBoxLayout;
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->addWidget(m_elapsedLabel);
    timeRow->addStretch(1);
    timeRow->addWidget(m_remainingLabel);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_detailLabel);
    texts->addWidget(m_formatLabel);
    texts->addWidget(m_spectrumNotice);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(texts);
    column->addSpacing(12);
    column->addWidget(m_ring);
    column->addSpacing(32);
    column->addWidget(m_progressLine);
    column->addSpacing(6);
    column->addLayout(timeRow);
    column->addSpacing(18);
    column->addWidget(makeControls());

    // Kept in a member so that showTags can hand the ring the same image when the tags have no
    // usable cover.
    m_artwork = placeholderArtwork(this);
    m_ring->setArtwork(m_artwork);
    // m_playSymbol is still empty, so this first call always sets an icon on the button, which
    // makeControls created without one.
    updatePlayButton();
}

QWidget *AudioPlayerView::makeControls()
{
    auto *row = new QWidget(m_column);

    m_speedMenu = new QComboBox(row);
    // Each row carries its rate as data, so later code reads the number and never parses the
    // title.
    for (const SpeedRate &speed : speedRates())
        m_speedMenu->addItem(speed.title, speed.rate);
    m_speedMenu->setCurrentIndex(m_speedMenu->findData(1.0));
    m_speedMenu->setToolTip(tr("Playback speed"));
    // Without focus, the menu cannot take Space or the arrow keys for itself; the same holds for
    // the volume slider.
    m_speedMenu->setFocusPolicy(Qt::NoFocus);
    // activated is sent for a user's choice only, not for setCurrentIndex.
    connect(m_speedMenu, &QComboBox::activated, this, &AudioPlayerView::speedChanged);

    QToolButton *back =
        makeButton(row, themedIcon(this, "media-seek-backward", QStyle::SP_MediaSeekBackward), 19,
                   tr("Back 15 seconds"));
    back->setText(QStringLiteral("15"));
    back->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(back, &QToolButton::clicked, this, &AudioPlayerView::back15);
    QToolButton *forward =
        makeButton(row, themedIcon(this, "media-seek-forward", QStyle::SP_MediaSeekForward), 19,
                   tr("Forward 15 seconds"));
    forward->setText(QStringLiteral("15"));
    forward->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(forward, &QToolButton::clicked, this, &AudioPlayerView::forward15);
    m_playButton = makeButton(row, QIcon(), 30, QString());
    m_playButton->setAccessibleName(tr("Play or pause"));
    connect(m_playButton, &QToolButton::clicked, this, &AudioPlayerView::playPause);

    m_loopButton = makeButton(
        row, themedIcon(this, "media-playlist-repeat", QStyle::SP_BrowserReload), 14, tr("Loop"));
    m_loopButton->setCheckable(true);
    connect(m_loopButton, &QToolButton::toggled, this, &AudioPlayerView::loopChanged);
    auto *volumeIcon = new QLabel(row);
    volumeIcon->setPixmap(
        themedIcon(this, "audio-volume-medium", QStyle::SP_MediaVolume).pixmap(12, 12));
    m_volumeSlider = new QSlider(Qt::Horizontal, row);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->setFixedWidth(84);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_volumeSlider, &QSlider::valueChanged, this, &AudioPlayerView::volumeChanged);

    auto *left = new QHBoxLayout;
    left->addWidget(m_speedMenu);
    left->addStretch(1);
    auto *transport = new QHBoxLayout;
    transport->setSpacing(28);
    transport->addWidget(back);
    transport->addWidget(m_playButton);
    transport->addWidget(forward);
    auto *right = new QHBoxLayout;
    right->setSpacing(10);
    right->addStretch(1);
    right->addWidget(m_loopButton);
    right->addWidget(volumeIcon);
    right->addWidget(m_volumeSlider);
    // Equal stretch on both sides keeps the transport in the middle.
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 1);
    layout->addLayout(transport, 0);
    layout->addLayout(right, 1);
    return row;
}

// Receives the worker's result and either puts the player to work or falls back. In both cases it
// emits opened, except after a stop.
void AudioPlayerView::startPlayer(Opened file)
{
    if (m_isStopped)
        return;
    // m_output is set here, because the constructor returns before making the request when there
    // is none. A missing decoder and a failed create both leave m_playback null and share the
    // branch below.
    if (file.decoder)
        m_playback = AudioPlayback::create(*m_output, std::move(file.decoder));
    if (!m_playback) {
        showFallback();
        Q_EMIT opened();
        return;
    }
    connect(m_playback.get(), &AudioPlayback::failed, this,
            [this] { m_formatLabel->setText(m_playback->errorText()); });
    const double duration = m_playback->duration();
    m_formatLabel->setText(
        formatSummary(m_item.name, file.size, duration, file.format.value_or(AudioFileFormat{})));
    m_remainingLabel->setText(u"-"_s + formatPlaybackTime(duration));
    if (!m_playback->analyzer().makesLevels()) {
        m_spectrumNotice->setText(SpectrumAnalyzer::missingLibraryNotice());
        m_spectrumNotice->setVisible(true);
    }
    // The user may have moved the controls while the file was opening, when their slots had no
    // playback to act on. Their present values are applied here, before any sound starts.
    m_playback->setRate(m_speedMenu->currentData().toDouble());
    m_playback->setLoops(m_loopButton->isChecked());
    m_playback->setVolume(float(m_volumeSlider->value()) / 100.0f);
    // Set by showEvent when the view appeared before the file was open. If the view has not
    // appeared yet, showEvent will call play itself.
    if (m_wantsToPlay)
        m_playback->play();
    updatePlayButton();
    // Starts the timer if the view is visible and playing, otherwise draws the position once.
    followPlayback();
    Q_EMIT opened();
}

// Runs at most once, either from the constructor or from startPlayer. From then on a non-null
// m_fallback keeps showEvent and followPlayback from doing any work.
void AudioPlayerView::showFallback()
{
    m_column->hide();
    // The audio engine refused the file (or there is no sound output for it): the
    // platform's player may still play it, and says so itself when it cannot.
    Error failure;
    if (MediaPlayers *players = mediaPlayers(&failure)) {
        // With the window's reveal, as any video player gets: its trimmed copy is shown
        // in its folder like a movie's.
        m_video = players->makeVideoPlayer(m_item.url(), m_reveal, this);
        // m_video is set only for a real player, while m_fallback also covers the message view.
        // Keys and stop are forwarded through m_video, so the message view gets none.
        m_fallback = m_video;
    } else {
        m_fallback = makeUnavailableView(
            AudioPlayback::tr("The sound output cannot play this file."), failure, this);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_fallback);
    m_fallback->show();
    m_refresh.stop();
}

void AudioPlayerView::showTags(const TrackTags &tags)
{
    // A missing or empty title leaves the file name in place.
    if (tags.title && !tags.title->isEmpty())
        m_titleLabel->setText(*tags.title);
    m_detailLabel->setText(tags.details.join(u" \u00B7 "_s));
    m_detailLabel->setVisible(!tags.details.isEmpty());
    if (tags.artwork) {
        // Decoding into a local image means that damaged cover data leaves the previous artwork
        // untouched.
        QImage cover;
        if (cover.loadFromData(*tags.artwork))
            m_artwork = cover;
    }
    m_ring->setArtwork(m_artwork);
    // Showing or hiding the detail line changes the column's height, so it has to be centred
    // again.
    placeColumn();
    Q_EMIT tagsShown();
}

void AudioPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_isStopped || m_fallback)
        return;
    if (!m_startedOnce) {
        // Only the first appearance starts playback; coming back to a window does not.
        m_startedOnce = true;
        // With the file already open, playback starts now; otherwise the wish is remembered for
        // startPlayer.
        if (m_playback)
            m_playback->play();
        else
            m_wantsToPlay = true;
        updatePlayButton();
    }
    // Hiding the view stopped the timer, so each new appearance has to start it again if sound is
    // still playing.
    followPlayback();
}

// Only the drawing stops here. The playback is not paused, so sound goes on while the view is
// hidden.
void AudioPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.stop();
}

void AudioPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}

// The column is as wide as the view less 48 points each side, at most 640, centred.
void AudioPlayerView::placeColumn()
{
    // A width of 1000 leaves 904 and is capped to 640, placed at x = 180; a width of 500 gives 404
    // at x = 48. Below 96 the result would be negative, so it is held at 0.
    const int columnWidth = std::max(0, std::min(maxColumnWidth, width() - 96));
    // heightForWidth gives -1 when nothing in the layout depends on the width, and the size hint
    // is used then. The wrapping notice is one item whose height does depend on it.
    const int columnHeight = m_column->layout()->heightForWidth(columnWidth) > 0
                                 ? m_column->layout()->heightForWidth(columnWidth)
                                 : m_column->sizeHint().height();
    // When the column is taller than the view, its top stays at 0 and the lower end is cut off,
    // rather than both ends.
    m_column->setGeometry((width() - columnWidth) / 2, std::max(0, (height() - columnHeight) / 2),
                          columnWidth, columnHeight);
}

// Call this after anything that may change the playing state, position or visibility.
void AudioPlayerView::followPlayback()
{
    // The controls and the ring move only while the sound plays; a paused or ended player
    // is drawn once where it stopped, and then leaves the process asleep (sixty refreshes
    // a second of a paused window kept a core busy).
    if (!m_isStopped && !m_fallback && isVisible() && m_playback && m_playback->isPlaying()) {
        // Starting an active timer would restart its interval, so frequent calls could keep
        // pushing the next tick back.
        if (!m_refresh.isActive())
            m_refresh.start();
        return;
    }
    m_refresh.stop();
    tick();
}

void AudioPlayerView::tick()
{
    if (!m_playback)
        return;
    // Playback ended (or failed) since the last refresh: this one is the last.
    if (!m_playback->isPlaying())
        m_refresh.stop();
    const double time = m_playback->currentTime();
    // The small floor avoids dividing by zero for a track of no length. At 30 of 120 seconds the
    // line stands at 0.25 and 90 seconds remain.
    const double duration = std::max(m_playback->duration(), 0.001);
    m_progressLine->setProgress(time / duration);
    m_elapsedLabel->setText(formatPlaybackTime(time));
    m_remainingLabel->setText(u"-"_s + formatPlaybackTime(duration - time));
    m_ring->updateLevels(m_playback->analyzer().levels());
    // The sound can end without a click, so the button is checked on each refresh.
    updatePlayButton();
}

// Shows the action a click would take, so it is the pause symbol while playing. Without a playback
// it shows play.
void AudioPlayerView::updatePlayButton()
{
    const bool playing = m_playback && m_playback->isPlaying();
    const QString symbol = playing ? u"pause"_s : u"play"_s;
    if (symbol == m_playSymbol)
        return; // the image is not rebuilt at every refresh
    m_playSymbol = symbol;
    m_playButton->setIcon(playing ? themedIcon(this, "media-playback-pause", QStyle::SP_MediaPause)
                                  : themedIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? tr("Pause (Space)") : tr("Play (Space)"));
}

void AudioPlayerView::playPause()
{
    if (!m_playback)
        return;
    if (m_playback->isPlaying())
        m_playback->pause();
    else
        m_playback->play();
    updatePlayButton();
    followPlayback();
}

void AudioPlayerView::togglePlayPause()
{
    // The cast goes from the widget to its control interface and gives null both for a missing
    // player and for one without that interface. The view's own playback is used then.
    if (auto *video = dynamic_cast<MediaPlayerControlling *>(m_video))
        video->togglePlayPause();
    else
        playPause();
}

// Negative values go back: at 40 seconds, -15 seeks to 25. followPlayback makes the jump visible
// while paused.
void AudioPlayerView::skipSeconds(double seconds)
{
    if (auto *video = dynamic_cast<MediaPlayerControlling *>(m_video))
        video->skipSeconds(seconds);
    else if (m_playback) {
        m_playback->seek(m_playback->currentTime() + seconds);
        followPlayback();
    }
}

void AudioPlayerView::back15() { skipSeconds(-15); }
void AudioPlayerView::forward15() { skipSeconds(15); }

// Before the file is open this does nothing, and startPlayer reads the menu later. A row without
// data counts as normal speed.
void AudioPlayerView::speedChanged()
{
    const QVariant rate = m_speedMenu->currentData();
    if (m_playback)
        m_playback->setRate(rate.isValid() ? rate.toDouble() : 1.0);
}

void AudioPlayerView::loopChanged()
{
    if (m_playback)
        m_playback->setLoops(m_loopButton->isChecked());
}

void AudioPlayerView::volumeChanged()
{
    // The slider's 0 to 100 becomes 0.0 to 1.0, so 50 gives 0.5.
    if (m_playback)
        m_playback->setVolume(float(m_volumeSlider->value()) / 100.0f);
}

// Also stops the platform's player if one took over. Nothing here clears m_isStopped again, so a
// stopped view stays stopped.
void AudioPlayerView::stopViewer()
{
    if (auto *video = dynamic_cast<StoppableViewer *>(m_video))
        video->stopViewer();
    // Set before the requests are cancelled, so that startPlayer would still drop a result that
    // had already been delivered.
    m_isStopped = true;
    m_refresh.stop();
    m_open.cancel();
    m_tags.cancel();
    if (m_playback)
        m_playback->stop();
    // Comes after the playback was stopped, since the symbol is taken from its state.
    updatePlayButton();
}

} // namespace Vorel
