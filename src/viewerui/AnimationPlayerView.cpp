/*
 * Plays an animated image frame by frame, with a scrubber, step buttons, speeds, and saving or
 * copying of frames. A move goes through showFrame, which records the wanted frame, shows it from
 * the cache or queues its decode, and while playing asks for the frames that follow. Decoded
 * frames come back to the main thread in takeFrame, which caches them and updates the picture, so
 * the picture on screen (m_shownFrame) can lag behind the position (m_currentFrame). A single-shot
 * timer drives advance during playback. Exports run on IoExecutor with a decoder of their own.
 */
#include "viewerui/AnimationPlayerView.h"

#include "media/AnimatedImage.h"
#include "model/FreeNames.h"
#include "platform/DirectoryStream.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "viewerui/FrameStripView.h"
#include "viewerui/PlayerButtons.h"
#include "viewerui/ViewerErrors.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The usual budget of the frame cache; frameCacheLimit and insertInCache go above it where eight
// frames need more.
constexpr qint64 cacheBytes = 300'000'000;
constexpr qint64 minimumCachedFrames = 8;
// Frames decoded ahead of the one shown while playing: at least three, and for short
// delays as many as fill a quarter second, so that a decode thread the scheduler holds
// back for a moment on a busy machine still finds the next frames ready.
constexpr qint64 minimumPrefetch = 3;
// Caps the look-ahead for very short delays: 10 ms frames would need 25 to fill a quarter second,
// but get 16.
constexpr qint64 maximumPrefetch = 16;
constexpr double prefetchSeconds = 0.25;

// The current frame scaled to fit, up or down, centred.
class FramePicture final : public QWidget
{
public:
    explicit FramePicture(QWidget *parent)
        : QWidget(parent)
    {
        // The layout alone decides the size, so a large image cannot push the window wider and the
        // picture can shrink to one pixel.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setMinimumSize(1, 1);
    }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        // A 400×200 frame in a 300×300 widget becomes 300×150 and is drawn 75 pixels from the top.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The file's name without its last extension, as bytes: "clip.gif" gives "clip".
QByteArray baseNameBytes(const QUrl &url)
{
    const QByteArray name = fileNameBytes(url);
    const qsizetype dot = name.lastIndexOf('.');
    // A dot in first place starts a hidden name, not an extension, so ".gif" stays whole;
    // "a.tar.gz" gives "a.tar".
    return dot > 0 ? name.left(dot) : name;
}

QUrl folderOf(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    // The root's own slash must stay: "/clip.gif" gives "/", while "/pics/clip.gif" gives "/pics".
    return urlFromLocalPath(slash == 0 ? QByteArray("/") : path.left(slash));
}

// What an export hands back to the main thread. An error ends the export while an unreadable frame
// only raises skipped, so both can be set at once.
struct ExportOutcome
{
    std::optional<Error> error;
    qint64 skipped = 0;
    qint64 written = 0;
    QString folderName;
};

// Off the main thread: the export's own decoder reads the frames in order.
ExportOutcome exportFrameFiles(const QByteArray &destination,
                               const QByteArray &base,
                               const std::shared_ptr<const AnimatedImage> &animation,
                               const IoExecutor::Token &token)
{
    ExportOutcome outcome;
    const QByteArray folderName = uniqueName(base + " frames", takenNames(destination));
    outcome.folderName = displayName(folderName);
    const QByteArray folder =
        (destination.endsWith('/') ? destination : destination + '/') + folderName;
    // mkdir fails when the name exists, so a folder created after the names were listed is
    // reported as an error instead of being filled with frames.
    if (::mkdir(folder.constData(), 0777) != 0) {
        outcome.error = errorFromErrno(errno, folder, QStringLiteral("create"));
        return outcome;
    }
    const qint64 count = animation->frameCount();
    // Numbers are padded to the digits of the frame count so that names sort in frame order: with
    // 120 frames, index 6 becomes "clip 007.png".
    const int width = int(QByteArray::number(count).size());
    FrameDecoder decoder(animation);
    // Cancelling takes effect between two frames and sets no error; the PNGs written so far stay
    // in the folder.
    for (qint64 i = 0; i < count && !token.isCancelled(); ++i) {
        const QImage frame = decoder.frameImage(i);
        if (frame.isNull()) {
            // File numbers follow the frame's position, so a skipped frame leaves a gap in the
            // names instead of shifting the later ones.
            ++outcome.skipped;
            continue;
        }
        const QByteArray name =
            base + ' ' + QByteArray::number(i + 1).rightJustified(width, '0') + ".png";
        const Result<void> written = writePNG(frame, urlFromLocalPath(folder + '/' + name));
        if (!written) {
            outcome.error = written.error();
            return outcome;
        }
        ++outcome.written;
    }
    return outcome;
}

QString frameCountText(qint64 count)
{
    return count == 1 ? QObject::tr("1 frame") : QObject::tr("%1 frames").arg(count);
}

} // namespace

const QList<double> &AnimationPlayerView::animationSpeeds()
{
    static const QList<double> speeds{0.25, 0.5, 1.0, 1.5, 2.0};
    return speeds;
}

// Bytes the cache may hold, at four bytes a pixel and room for at least eight frames. 1920×1080
// needs about 66 MB for eight, so the 300 MB budget stands; 4000×3000 needs 384 MB, which becomes
// the limit. A negative side counts as zero.
qint64 AnimationPlayerView::frameCacheLimit(QSizeF pixelSize)
{
    const double bytes = std::max(0.0, pixelSize.width()) * std::max(0.0, pixelSize.height()) * 4;
    // Beyond any real frame; keeps eight of them from overflowing.
    constexpr double largest = double(std::numeric_limits<qint64>::max() / minimumCachedFrames);
    if (!std::isfinite(bytes) || bytes >= largest)
        return std::numeric_limits<qint64>::max();
    return std::max(cacheBytes, qint64(bytes) * minimumCachedFrames);
}

// The animation must not be null. The cache and the decoder are built from m_animation because the
// parameter has been moved from by then, so m_animation must be declared before both in the class.
// The layout comes before updatePlayButton and showFrame, which write to its widgets. Playback
// starts in showEvent, not here.
AnimationPlayerView::AnimationPlayerView(std::shared_ptr<const AnimatedImage> animation,
                                         bool showsFrameStrip,
                                         QWidget *parent)
    : QWidget(parent)
    , m_animation(std::move(animation))
    , m_cache(frameCacheLimit(m_animation->pixelSize()))
    , m_decoder(std::make_shared<FrameDecoder>(m_animation))
    , m_wanted(std::make_shared<std::atomic<qint64>>(0))
{
    setFocusPolicy(Qt::StrongFocus);
    m_timer.setSingleShot(true);
    // Coarse timers may fire 5 % late, which a 20 ms frame would show.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimationPlayerView::advance);
    buildLayout(showsFrameStrip);
    updatePlayButton();
    showFrame(0);
}

AnimationPlayerView::~AnimationPlayerView() = default;

void AnimationPlayerView::buildLayout(bool showsFrameStrip)
{
    m_picture = new FramePicture(this);

    m_bottom = new QWidget(this);
    m_scrubber = new QSlider(Qt::Horizontal, m_bottom);
    // The slider counts in int and from zero, so the last index is clamped to that range; an
    // animation without frames gives 0 to 0.
    m_scrubber->setRange(0, int(std::clamp<qint64>(m_animation->frameCount() - 1, 0,
                                                   std::numeric_limits<int>::max())));
    m_scrubber->setFocusPolicy(Qt::NoFocus);
    m_scrubber->setAccessibleName(tr("Frame"));
    // Reached when the user moves the slider. showFrame blocks this signal for its own updates, or
    // each played frame would pause the playback.
    connect(m_scrubber, &QSlider::valueChanged, this, [this](int value) {
        pause();
        showFrame(value);
    });

    auto *row = new QWidget(m_bottom);
    m_backButton =
        makePlayerButton(row, themedIcon(this, "media-skip-backward", QStyle::SP_MediaSkipBackward),
                         tr("Previous frame (←)"));
    connect(m_backButton, &QToolButton::clicked, this, &AnimationPlayerView::stepBack);
    m_playButton = makePlayerButton(row, QIcon(), tr("Play or pause (K)"));
    connect(m_playButton, &QToolButton::clicked, this, &AnimationPlayerView::togglePlay);
    m_forwardButton =
        makePlayerButton(row, themedIcon(this, "media-skip-forward", QStyle::SP_MediaSkipForward),
                         tr("Next frame (→)"));
    connect(m_forwardButton, &QToolButton::clicked, this, &AnimationPlayerView::stepForward);

    m_frameLabel = new QLabel(row);
    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    m_frameLabel->setFont(small);
    QPalette secondary = m_frameLabel->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.65f);
    secondary.setColor(QPalette::WindowText, text);
    m_frameLabel->setPalette(secondary);
    // Sized once for the widest text it will show: a label whose size follows its text
    // asks the whole window to lay itself out again on every frame, which keeps the
    // window busy for as long as the animation plays.
    {
        // Every digit becomes an 8 so that the width does not depend on the actual values: 120
        // frames ending at 11.90 s are measured as "888/888  88.88s".
        const qint64 last = std::max<qint64>(0, m_animation->frameCount() - 1);
        QString widest = u"%1/%1  %2s"_s.arg(m_animation->frameCount())
                             .arg(m_animation->timeOffset(last), 0, 'f', 2);
        for (QChar &character : widest) {
            if (character.isDigit())
                character = u'8';
        }
        m_frameLabel->setText(widest);
        const QSize size = m_frameLabel->sizeHint();
        // One average character of slack is added to the measured width.
        m_frameLabel->setFixedSize(size.width() + m_frameLabel->fontMetrics().averageCharWidth(),
                                   size.height());
        m_frameLabel->clear();
    }

    m_speedMenu = new QComboBox(row);
    m_speedMenu->setFont(small);
    m_speedMenu->setToolTip(tr("Playback speed"));
    m_speedMenu->setFocusPolicy(Qt::NoFocus);
    for (const double speed : animationSpeeds()) {
        m_speedMenu->addItem(speed == 1.0 ? u"1×"_s : QLocale().toString(speed) + u"×"_s, speed);
    }
    m_speedMenu->setCurrentIndex(std::max(0, int(animationSpeeds().indexOf(1.0))));
    // Rows follow the order of animationSpeeds(), so the row number is enough to find the speed.
    // activated fires for a user's choice only, not when setSpeed changes the row.
    connect(m_speedMenu, &QComboBox::activated, this,
            [this](int index) { setSpeed(animationSpeeds().value(std::max(0, index))); });

    m_saveButton =
        makePlayerButton(row, themedIcon(this, "document-save", QStyle::SP_DialogSaveButton),
                         tr("Save or copy frames"));
    m_saveButton->setPopupMode(QToolButton::InstantPopup);
    auto *saveMenu = new QMenu(m_saveButton);
    saveMenu->addAction(tr("Save This Frame as PNG…"), this, &AnimationPlayerView::saveFrame);
    saveMenu->addAction(tr("Copy This Frame"), this, &AnimationPlayerView::copyFrame);
    saveMenu->addAction(tr("Export All Frames…"), this, &AnimationPlayerView::exportAllFrames);
    m_saveButton->setMenu(saveMenu);

    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(m_backButton);
    rowLayout->addWidget(m_playButton);
    rowLayout->addWidget(m_forwardButton);
    rowLayout->addWidget(m_frameLabel);
    rowLayout->addStretch(1);
    rowLayout->addWidget(m_speedMenu);
    rowLayout->addWidget(m_saveButton);

    auto *bottomLayout = new QVBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(4);
    bottomLayout->addWidget(m_scrubber);
    bottomLayout->addWidget(row);
    m_bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_strip = new FrameStripView(m_animation, this);
    // The strip holds a plain callback that Qt does not disconnect, so the player is guarded
    // against being gone when it is called.
    QPointer<AnimationPlayerView> player(this);
    m_strip->onSelect = [player](qint64 index) {
        if (player)
            player->selectFrame(index);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_bottom);
    layout->addWidget(m_strip);

    // A single frame has nothing to scrub, play or export, so only the picture is left, whatever
    // showsFrameStrip says.
    const bool hasSeveralFrames = m_animation->frameCount() >= 2;
    m_bottom->setVisible(hasSeveralFrames);
    m_strip->setVisible(showsFrameStrip && hasSeveralFrames);
}

// The index is shown counting from one: index 4 of 120 reads "5/120", followed by that frame's
// time offset.
QString AnimationPlayerView::frameLabelText() const
{
    return u"%1/%2  %3s"_s.arg(m_currentFrame + 1)
        .arg(m_animation->frameCount())
        .arg(m_animation->timeOffset(m_currentFrame), 0, 'f', 2);
}

// Makes index the current frame and brings every control in line with it. The range is not checked
// here: selectFrame tests it and the step methods wrap around. When the frame is not cached, the
// old picture stays until takeFrame delivers the new one. frameChanged reports the new position,
// frameShown the picture that is really on screen.
void AnimationPlayerView::showFrame(qint64 index)
{
    m_currentFrame = index;
    // Stored before any decode is queued, so that a job starting at once already measures its
    // distance from this frame. Relaxed order is enough, as the number publishes no other data.
    m_wanted->store(index, std::memory_order_relaxed);
    if (const QImage *image = m_cache.object(index)) {
        m_shownImage = *image;
        m_shownFrame = index;
        static_cast<FramePicture *>(m_picture)->setImage(m_shownImage);
        Q_EMIT frameShown(index);
    } else {
        requestFrames({index});
    }
    {
        const QSignalBlocker blocker(m_scrubber);
        m_scrubber->setValue(int(index));
    }
    m_frameLabel->setText(frameLabelText());
    m_strip->selectFrame(index);
    // Comes after the request for the frame itself, so that this one is submitted ahead of its
    // followers.
    prefetchFrames(index);
    Q_EMIT frameChanged(index);
}

void AnimationPlayerView::prefetchFrames(qint64 index)
{
    if (!m_isPlaying)
        return;
    const qint64 count = m_animation->frameCount();
    QList<qint64> ahead;
    // Wraps past the end so that the loop's first frames are ready too: from index 8 of 10, the
    // next three are 9, 0 and 1. The contains test drops repeats when a short animation wraps more
    // than once.
    for (qint64 step = 1; step <= prefetchDepth(); ++step) {
        const qint64 next = (index + step) % count;
        if (!ahead.contains(next))
            ahead.append(next);
    }
    requestFrames(ahead);
}

// Adds up the coming delays at the current speed until they fill a quarter second. Delays of 20 ms
// take 13 frames at normal speed and 7 at half speed; delays of 100 ms stop at the minimum of 3.
qint64 AnimationPlayerView::prefetchDepth() const
{
    qint64 depth = 0;
    double seconds = 0;
    const qint64 count = m_animation->frameCount();
    while (depth < maximumPrefetch && (depth < minimumPrefetch || seconds < prefetchSeconds)) {
        ++depth;
        seconds += m_animation->delays().value((m_currentFrame + depth) % count, 0.1) / m_speed;
    }
    // Never more than the cache keeps beside the frame shown.
    const qint64 frameBytes = std::max<qint64>(m_shownImage.sizeInBytes(), 1);
    // One place is taken off for the frame on screen.
    const qint64 fits = m_cache.maxCost() / frameBytes - 1;
    return std::clamp(std::min(depth, fits), minimumPrefetch, std::max(count - 1, qint64(1)));
}

// Queues the decode of those frames that are neither cached nor already under way. Each index put
// in m_pending must come back through takeFrame or takeSkipped, because while it is in there no
// new request for it is made.
void AnimationPlayerView::requestFrames(const QList<qint64> &indices)
{
    QList<qint64> wanted;
    for (const qint64 index : indices) {
        if (!m_cache.contains(index) && !m_pending.contains(index)) {
            wanted.append(index);
            m_pending.insert(index);
        }
    }
    if (wanted.isEmpty())
        return;
    QPointer<AnimationPlayerView> player(this);
    m_decodeQueue.submit([decoder = m_decoder, shown = m_wanted, count = m_animation->frameCount(),
                          reach = prefetchDepth(), wanted, player] {
        QList<qint64> skipped;
        for (const qint64 index : wanted) {
            // A frame the player has moved away from meanwhile (a drag along the
            // scrubber queues many) is not worth its decode.
            const qint64 distance =
                (index - shown->load(std::memory_order_relaxed) + count) % count;
            // The distance is counted forwards around the loop. With frame 10 wanted, a reach of 3
            // and 100 frames, frame 12 is 2 away and is decoded, while frame 9 is 99 away and is
            // skipped.
            if (distance > reach) {
                skipped.append(index);
                continue;
            }
            QImage image = decoder->frameImage(index);
            // Converted here because this is the format Qt's raster painter draws fastest;
            // otherwise the main thread would pay for the conversion when painting.
            if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            IoExecutor::toMainThread(player, [index, image](AnimationPlayerView &view) {
                view.takeFrame(index, image);
            });
        }
        if (!skipped.isEmpty()) {
            IoExecutor::toMainThread(
                player, [skipped](AnimationPlayerView &view) { view.takeSkipped(skipped); });
        }
    });
}

// Takes a decoded frame on the main thread. A null image leaves m_pending as well, so the frame
// can be asked for again when it is next shown.
void AnimationPlayerView::takeFrame(qint64 index, const QImage &image)
{
    m_pending.remove(index);
    if (image.isNull())
        return; // the previous picture stays
    insertInCache(index, image);
    // While playing a file that decodes slower than it plays, the frame asked for has
    // moved on by the time its decode is back; a frame behind it but newer than the
    // picture on screen is still the better picture, else the screen would never change.
    const qint64 count = m_animation->frameCount();
    // How many frames ago a frame was due, counted around the loop. With 100 frames, position 50
    // and frame 40 on screen, an arriving 45 is 5 behind against 10 and is shown; a prefetched 52
    // counts as 98 behind and is only cached.
    const auto behind = [this, count](qint64 frame) {
        return (m_currentFrame - frame + count) % count;
    };
    const bool isNewer = m_isPlaying && m_shownFrame != m_currentFrame
                         && (m_shownFrame < 0 || behind(index) < behind(m_shownFrame));
    if (index == m_currentFrame || isNewer) {
        m_shownImage = image;
        m_shownFrame = index;
        static_cast<FramePicture *>(m_picture)->setImage(image);
        Q_EMIT frameShown(index);
    }
}

// Releases frames whose decode was dropped. Take a drag from 10 to 50 and back: the job for 10 may
// be skipped while 50 is wanted, and the second request for 10 is ignored because it is still
// pending, so it has to be repeated here.
void AnimationPlayerView::takeSkipped(const QList<qint64> &indices)
{
    for (const qint64 index : indices)
        m_pending.remove(index);
    // The frame shown may have come back into reach after its decode was skipped.
    if (m_shownFrame != m_currentFrame && !m_cache.contains(m_currentFrame))
        requestFrames({m_currentFrame});
}

// Stores a frame at its size in bytes and first raises the limit if eight such frames would not
// fit: 60 MB frames raise 300 MB to 480 MB. The division guards the multiplication against
// overflow.
void AnimationPlayerView::insertInCache(qint64 index, const QImage &image)
{
    const qint64 cost = std::max<qint64>(image.sizeInBytes(), 1);
    // A file that states no size, or states a smaller one than it decodes to, still
    // keeps eight frames.
    if (cost <= std::numeric_limits<qint64>::max() / minimumCachedFrames
        && cost * minimumCachedFrames > m_cache.maxCost())
        m_cache.setMaxCost(cost * minimumCachedFrames);
    // The cache owns the new QImage and deletes it on eviction; the pixels are shared with the
    // caller's image, not copied.
    m_cache.insert(index, new QImage(image), cost);
}

// The picture of the current frame, or a null image while it is still being decoded. An older
// picture left on screen is not returned, so that copying and saving cannot put it under the wrong
// frame number.
QImage AnimationPlayerView::currentImage() const
{
    if (m_shownFrame == m_currentFrame)
        return m_shownImage;
    if (const QImage *image = m_cache.object(m_currentFrame))
        return *image;
    return {};
}

void AnimationPlayerView::play()
{
    if (m_animation->frameCount() < 2 || m_isPlaying)
        return;
    // Must be set before prefetchFrames, which does nothing unless the view is playing.
    m_isPlaying = true;
    updatePlayButton();
    scheduleNextFrame();
    prefetchFrames(m_currentFrame);
}

void AnimationPlayerView::pause()
{
    m_isPlaying = false;
    m_timer.stop();
    updatePlayButton();
}

void AnimationPlayerView::togglePlay()
{
    if (m_isPlaying) {
        pause();
    } else {
        // advance reads a limit of 0 as no limit.
        m_loopLimit = 0; // the user asked for it: it plays on
        play();
    }
}

// Times the step to the next frame from now, whether or not the current one has been decoded. A
// delay of 0.1 s gives 50 ms at 2× and 400 ms at 0.25×; a frame without a delay counts as 0.1 s.
void AnimationPlayerView::scheduleNextFrame()
{
    m_timer.stop();
    const double delay = m_animation->delays().value(m_currentFrame, 0.1);
    m_timer.start(std::max(0, int(std::lround(delay / m_speed * 1000))));
}

void AnimationPlayerView::advance()
{
    if (!m_isPlaying)
        return;
    const qint64 next = (m_currentFrame + 1) % m_animation->frameCount();
    // A pass is counted when the next frame would be the first again. With a limit of 2, the first
    // wrap plays on and the second pauses, which leaves the last frame on screen.
    if (next == 0 && m_loopLimit > 0 && ++m_loopsPlayed >= m_loopLimit) {
        pause();
        return;
    }
    showFrame(next);
    scheduleNextFrame();
}

// Zero and negative speeds are ignored, since delays are divided by the speed. A speed outside
// animationSpeeds() still applies, but the menu keeps its row.
void AnimationPlayerView::setSpeed(double speed)
{
    if (speed <= 0)
        return;
    m_speed = speed;
    const int row = int(animationSpeeds().indexOf(speed));
    if (row >= 0 && m_speedMenu->currentIndex() != row) {
        const QSignalBlocker blocker(m_speedMenu);
        m_speedMenu->setCurrentIndex(row);
    }
    // Restarts the current frame's delay in full at the new speed; otherwise a long delay begun at
    // the old speed would first run out.
    if (m_isPlaying)
        scheduleNextFrame();
}

void AnimationPlayerView::stepBack()
{
    pause();
    const qint64 count = m_animation->frameCount();
    // Adding the count keeps the remainder from going negative: from index 0 of 10, (0 - 1 + 10) %
    // 10 gives 9.
    showFrame((m_currentFrame - 1 + count) % count);
}

void AnimationPlayerView::stepForward()
{
    pause();
    showFrame((m_currentFrame + 1) % m_animation->frameCount());
}

// An index outside the animation is ignored without pausing.
void AnimationPlayerView::selectFrame(qint64 index)
{
    if (index < 0 || index >= m_animation->frameCount())
        return;
    pause();
    showFrame(index);
}

void AnimationPlayerView::stopViewer()
{
    // Keeps showEvent from starting playback again.
    m_isStopped = true;
    pause();
}

// Reads m_isPlaying, so it has to be called after each change of that flag.
void AnimationPlayerView::updatePlayButton()
{
    m_playButton->setIcon(m_isPlaying
                              ? themedIcon(this, "media-playback-pause", QStyle::SP_MediaPause)
                              : themedIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    m_playButton->setAccessibleName(m_isPlaying ? tr("Pause") : tr("Play"));
}

// Starts playback whenever the view appears, from the current frame, even if the user had paused
// it before it was hidden.
void AnimationPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_isStopped)
        play();
}

void AnimationPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without this the timer would go on decoding frames nobody sees.
    pause();
}

void AnimationPlayerView::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text == u"k" || text == u"K")
        togglePlay();
    else if (text == u"," || event->key() == Qt::Key_Left)
        stepBack();
    else if (text == u"." || event->key() == Qt::Key_Right)
        stepForward();
    else
        QWidget::keyPressEvent(event);
}

void AnimationPlayerView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // FramePicture does not handle the mouse, so presses on it arrive here in this view's
    // coordinates, the same ones geometry() uses.
    if (event->button() == Qt::LeftButton
        && m_picture->geometry().contains(event->position().toPoint()))
        togglePlay();
    event->accept();
}

void AnimationPlayerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click toggles nothing back.
    event->accept();
}

void AnimationPlayerView::copyFrame()
{
    // Pausing first keeps the frame from moving on; if it has not been decoded yet, nothing is
    // copied.
    pause();
    const QImage image = currentImage();
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}

// Offers to save the current frame under a name such as "clip frame 5.png" for index 4. The image
// is taken before the dialog opens, so moving to another frame afterwards does not change what is
// written.
void AnimationPlayerView::saveFrame()
{
    pause();
    const QImage image = currentImage();
    if (image.isNull() || !isVisible())
        return;
    const QUrl url = m_animation->url();
    auto *dialog = new QFileDialog(window(), tr("Save This Frame"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("PNG image (*.png)"));
    dialog->setDefaultSuffix(u"png"_s);
    dialog->setDirectory(displayPath(folderOf(url)));
    dialog->selectFile(displayName(baseNameBytes(url))
                       + tr(" frame %1.png").arg(m_currentFrame + 1));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<AnimationPlayerView> player(this);
    // open() returns at once and the dialog belongs to the window, so the view may be gone by the
    // time a file is chosen.
    connect(dialog, &QFileDialog::fileSelected, this, [player, image](const QString &path) {
        if (player && !path.isEmpty())
            player->writeFrame(image, urlFromLocalPath(QFile::encodeName(path)));
    });
    dialog->open();
}

// Encodes and writes the PNG off the main thread. The job has its own copies of image and target,
// and only a failure is reported.
void AnimationPlayerView::writeFrame(const QImage &image, const QUrl &target)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, this,
        [image, target](const IoExecutor::Token &) { return writePNG(image, target); },
        [](Result<void> written) {
            if (!written)
                showViewerError(written.error(), nullptr);
        });
}

void AnimationPlayerView::exportAllFrames()
{
    pause();
    if (!isVisible())
        return;
    auto *dialog = new QFileDialog(window(), tr("Export All Frames"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, tr("Export Here"));
    dialog->setDirectory(displayPath(folderOf(m_animation->url())));
    // The dialog has a widget layout because the native one is turned off above. Should it not be
    // a grid, the message is left out and the dialog still works.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *message =
            new QLabel(tr("Each frame is saved as a numbered PNG in a new folder."), dialog);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<AnimationPlayerView> player(this);
    connect(dialog, &QFileDialog::fileSelected, this, [player](const QString &path) {
        if (player && !path.isEmpty())
            player->exportFrames(urlFromLocalPath(QFile::encodeName(path)));
    });
    dialog->open();
}

// Exports into a new folder inside destination. The job shares ownership of the animation and
// makes its own decoder, so it does not disturb the one the player uses.
void AnimationPlayerView::exportFrames(const QUrl &destination)
{
    pause();
    const QByteArray folder = localPathBytes(destination);
    const QByteArray base = baseNameBytes(m_animation->url());
    IoExecutor::shared().run(
        IoExecutor::Lane::Tools, this,
        [folder, base, animation = m_animation](const IoExecutor::Token &token) {
            return exportFrameFiles(folder, base, animation, token);
        },
        [this, count = m_animation->frameCount()](ExportOutcome outcome) {
            // An error comes first and mentions the skipped frames in its detail; skipped frames
            // alone get a message of their own, and a full export shows none.
            if (outcome.error) {
                Error error = *outcome.error;
                if (outcome.skipped > 0) {
                    error.detail += (error.detail.isEmpty() ? QString() : u" "_s)
                                    + tr("%1 that couldn’t be read were skipped before it.")
                                          .arg(frameCountText(outcome.skipped));
                }
                showViewerError(error, nullptr);
            } else if (outcome.skipped > 0) {
                showViewerError(
                    makeError(Error::Code::ReadUnknown,
                              tr("%1 of %2 couldn’t be read and were not exported.")
                                  .arg(frameCountText(outcome.skipped))
                                  .arg(count),
                              tr("The other frames are in “%1”.").arg(outcome.folderName)),
                    nullptr);
            }
            // Emitted after a failure as well as a success, so it tells only that the export has
            // ended.
            Q_EMIT exportFinished();
        });
}

} // namespace Vorel
