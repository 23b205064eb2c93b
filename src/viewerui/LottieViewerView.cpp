/*
 * Plays a Lottie animation on a stage above a bar of controls. The file is loaded through the
 * shared executor, and each frame is rendered there at the stage's pixel size and handed back as
 * an image. Playback has no frame counter: the current frame is worked out from an anchor frame
 * and a clock started with it, so whatever changes the pace or the place must set both anew. One
 * timer asks for frames while playing and another moves the counter and scrubber. Stopping is
 * final, and user actions, resizes and showing all lead to the same frame request.
 */
#include "viewerui/LottieViewerView.h"

#include "media/LottieAnimation.h"
#include "platform/LocalPath.h"
#include "viewerui/PlayerButtons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int stageMargin = 24;
constexpr int refreshInterval = 1000 / 30;

// 16 × 16: a light grey field with two darker 8 × 8 squares on one diagonal. Made
// once and shared by every stage.
const QImage &checkerTile()
{
    static const QImage tile = [] {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor::fromRgbF(0.94f, 0.94f, 0.94f));
        QPainter painter(&image);
        const QColor dark = QColor::fromRgbF(0.84f, 0.84f, 0.84f);
        painter.fillRect(QRect(0, 8, 8, 8), dark);
        painter.fillRect(QRect(8, 0, 8, 8), dark);
        return image;
    }();
    return tile;
}

} // namespace

// The area behind the animation: the chosen background, and the last frame drawn
// centred in it, 24 pixels in from every side.
class LottieStage final : public QWidget
{
public:
    explicit LottieStage(QWidget *parent)
        : QWidget(parent)
    {
        // Qt then skips erasing the widget before a paint, so paintEvent has to fill the whole
        // rectangle for every background.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setBackground(LottieViewerView::Background background)
    {
        // The message's text colour depends on the background, so a message made earlier is
        // recoloured with it.
        m_background = background;
        if (m_message != nullptr)
            colourMessage();
        update();
    }

    // A text in the middle of the stage, in place of the animation.
    void showMessage(const QString &text)
    {
        // The label and its layout are made on the first message only; a later one just replaces
        // the text.
        if (m_message == nullptr) {
            m_message = new QLabel(this);
            m_message->setObjectName(QStringLiteral("lottieMessage"));
            // The file's name and a library's words: plain text, never markup.
            m_message->setTextFormat(Qt::PlainText);
            m_message->setWordWrap(true);
            m_message->setAlignment(Qt::AlignCenter);
            m_message->setContentsMargins(stageMargin, stageMargin, stageMargin, stageMargin);
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(m_message);
            colourMessage();
        }
        m_message->setText(text);
        m_message->show();
    }
    QString message() const { return m_message != nullptr ? m_message->text() : QString(); }
    LottieViewerView::Background background() const { return m_background; }

    void setPictureSize(QSize size)
    {
        m_pictureSize = size;
        update();
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    QImage image() const { return m_image; }

    // Where the picture lies: its own shape, as large as fits.
    QRectF pictureRect() const
    {
        const QRectF area =
            QRectF(rect()).adjusted(stageMargin, stageMargin, -stageMargin, -stageMargin);
        // An empty result, before the picture's size is known or on a stage no more than 48 wide
        // or high, makes picturePixels empty too, and requestFrame then draws nothing.
        if (m_pictureSize.isEmpty() || area.isEmpty())
            return {};
        // A 100 × 100 picture on a 448 × 248 stage has an area of 400 × 200 to fit, so it becomes
        // 200 × 200 with its corner at 124, 24.
        QSizeF size = QSizeF(m_pictureSize).scaled(area.size(), Qt::KeepAspectRatio);
        QRectF picture(QPointF(), size);
        picture.moveCenter(area.center());
        return picture;
    }
    // The pixels a frame is drawn at for this stage.
    QSize picturePixels() const
    {
        // Device pixels, not widget units: a 200 × 200 picture on a screen of ratio 2 is rendered
        // at 400 × 400, so it stays sharp.
        const QSizeF size = pictureRect().size() * devicePixelRatioF();
        return QSize(qRound(size.width()), qRound(size.height()));
    }

    // Called on each resize, as the frame's pixel size may have changed. It is set after
    // construction, hence the check before the call.
    std::function<void()> onResize;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        switch (m_background) {
        case LottieViewerView::Background::light:
            painter.fillRect(rect(), Qt::white);
            break;
        case LottieViewerView::Background::dark:
            painter.fillRect(rect(), QColor::fromRgbF(0.1f, 0.1f, 0.1f));
            break;
        case LottieViewerView::Background::checks:
            painter.fillRect(rect(), QBrush(checkerTile()));
            break;
        }
        if (m_image.isNull())
            return;
        // Until the frame for a new size arrives, the last one is stretched to it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(), m_image);
    }

    void resizeEvent(QResizeEvent *) override
    {
        if (onResize)
            onResize();
    }

private:
    void colourMessage()
    {
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, m_background == LottieViewerView::Background::dark
                                                   ? QColor::fromRgbF(0.85f, 0.85f, 0.85f)
                                                   : QColor::fromRgbF(0.3f, 0.3f, 0.3f));
        m_message->setPalette(palette);
    }

    QLabel *m_message = nullptr;
    LottieViewerView::Background m_background = LottieViewerView::Background::light;
    QSize m_pictureSize;
    QImage m_image;
};

// The rows' order is the speed menu's order, and setSpeedIndex takes an index into it. The menu
// starts at index 2, so a row added before 1× has to move that index too.
const QList<LottieViewerView::Speed> &LottieViewerView::speeds()
{
    static const QList<Speed> rows = {
        {0.25, u"0.25\u00D7"_s}, {0.5, u"0.5\u00D7"_s}, {1.0, u"1\u00D7"_s},
        {1.5, u"1.5\u00D7"_s},   {2.0, u"2\u00D7"_s},
    };
    return rows;
}

LottieViewerView::LottieViewerView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    buildLayout();

    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &LottieViewerView::requestFrame);
    // The counter and scrubber move only while the animation plays: a paused view is
    // refreshed once, where it stops, and then left asleep.
    m_refresh.setInterval(refreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &LottieViewerView::refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &LottieViewerView::applicationStateChanged);
    // Fills the bar before anything is loaded: the counter reads 0 / 0 and the play button gets
    // its icon. It needs the widgets that buildLayout makes.
    refresh();

    const QByteArray path = localPathBytes(url);
    const bool isContainer = LottieAnimation::isContainerName(displayName(fileNameBytes(url)));
    // The work captures plain values and not the view, so it touches no widget; only the second
    // function, which receives the result, does.
    m_load = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path, isContainer](const IoExecutor::Token &) {
            return LottieAnimation::load(path, isContainer);
        },
        [this](const Result<std::shared_ptr<LottieAnimation>> &read) { animationLoaded(read); });
}

LottieViewerView::~LottieViewerView()
{
    m_load.cancel();
    m_render.cancel();
    // The last reference goes on a worker: it removes the container's unpack folder,
    // and the temporary folder may lie on a slow mount.
    if (m_animation) {
        IoExecutor::shared().post(
            IoExecutor::Lane::Mutation,
            [animation = std::move(m_animation)]() mutable { animation.reset(); });
    }
}

void LottieViewerView::buildLayout()
{
    m_stage = new LottieStage(this);
    m_stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A new stage size asks for a frame at the new pixel size even while paused.
    m_stage->onResize = [this] { requestFrame(); };

    auto *bar = new QWidget(this);
    auto *previous =
        makePlayerButton(bar, themedIcon(this, "media-skip-backward", QStyle::SP_MediaSkipBackward),
                         tr("Previous frame (,)"));
    connect(previous, &QToolButton::clicked, this, &LottieViewerView::stepBack);
    // The icon is left empty here because refresh sets it, along with the tool tip, whenever the
    // playing state it last showed differs.
    m_playButton = makePlayerButton(bar, QIcon(), tr("Play"));
    connect(m_playButton, &QToolButton::clicked, this, &LottieViewerView::togglePlay);
    auto *next =
        makePlayerButton(bar, themedIcon(this, "media-skip-forward", QStyle::SP_MediaSkipForward),
                         tr("Next frame (.)"));
    connect(next, &QToolButton::clicked, this, &LottieViewerView::stepForward);

    m_scrubber = new QSlider(Qt::Horizontal, bar);
    m_scrubber->setMinimumWidth(160);
    // The scrubber, speed menu and background buttons take no focus, so a click on them leaves the
    // keys with the view's keyPressEvent.
    m_scrubber->setFocusPolicy(Qt::NoFocus);
    m_scrubber->setAccessibleName(tr("Frame"));
    m_scrubber->setTracking(true);
    connect(m_scrubber, &QSlider::valueChanged, this, &LottieViewerView::scrubbed);

    m_counter = new QLabel(bar);
    QFont counterFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels has no positive point size; the fixed font then keeps its own. A 13
    // point view font gives a 12 point counter.
    if (font().pointSizeF() > 0)
        counterFont.setPointSizeF(font().pointSizeF() * 12.0 / 13.0);
    m_counter->setFont(counterFont);
    QPalette secondary = m_counter->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.55f);
    secondary.setColor(QPalette::WindowText, text);
    m_counter->setPalette(secondary);
    // Room for four digits on each side, so that the bar does not shift as the frame number grows.
    m_counter->setMinimumWidth(QFontMetrics(counterFont).horizontalAdvance(u"0000 / 0000"_s));

    m_speedMenu = new QComboBox(bar);
    m_speedMenu->setFocusPolicy(Qt::NoFocus);
    for (const Speed &speed : speeds())
        m_speedMenu->addItem(speed.title, int(std::lround(speed.rate * 100)));
    // Set before the signal is connected: filling the menu and choosing 1× would otherwise call
    // setSpeedIndex while the bar is still being built.
    m_speedMenu->setCurrentIndex(2);
    connect(m_speedMenu, &QComboBox::currentIndexChanged, this, &LottieViewerView::setSpeedIndex);

    auto *switcher = new QWidget(bar);
    auto *switcherRow = new QHBoxLayout(switcher);
    switcherRow->setContentsMargins(0, 0, 0, 0);
    switcherRow->setSpacing(0);
    m_backgrounds = new QButtonGroup(this);
    m_backgrounds->setExclusive(true);
    // A label's place is its button's id. The click handler maps 0, 1 and 2 to light, dark and
    // checks, and setBackground finds the button by the enum's number, so all three must agree.
    const QStringList labels = {tr("Light"), tr("Dark"), tr("Checks")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *segment = new QToolButton(switcher);
        segment->setText(labels[i]);
        segment->setCheckable(true);
        segment->setChecked(i == 0);
        segment->setFocusPolicy(Qt::NoFocus);
        m_backgrounds->addButton(segment, i);
        switcherRow->addWidget(segment);
    }
    connect(m_backgrounds, &QButtonGroup::idClicked, this, [this](int id) {
        setBackground(id == 1   ? Background::dark
                      : id == 2 ? Background::checks
                                : Background::light);
    });

    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    row->addWidget(previous);
    row->addWidget(m_playButton);
    row->addWidget(next);
    row->addWidget(m_scrubber, 1);
    row->addWidget(m_counter);
    row->addWidget(m_speedMenu);
    row->addWidget(switcher);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_stage, 1);
    column->addWidget(bar);
}

void LottieViewerView::animationLoaded(const Result<std::shared_ptr<LottieAnimation>> &read)
{
    // Set on failure too. From then on togglePlay no longer records a wish to play, and play does
    // nothing without an animation.
    m_isLoaded = true;
    m_animation = read ? *read : nullptr;
    if (!read) {
        // Said on the stage itself, where the animation would be: a missing library
        // names its package here, and a file that is no animation says so.
        const Error &error = read.error();
        m_stage->showMessage(error.detail.isEmpty() ? error.message
                                                    : error.message + u'\n' + error.detail);
    }
    if (m_animation) {
        m_stage->setPictureSize(m_animation->size());
        // The anchor comes before play, which starts counting from it. A play asked for during
        // loading is honoured here, and the first frame is requested at once instead of at the
        // timer's first tick.
        m_anchorFrame = m_animation->startFrame();
        if (m_wantsToPlay)
            play();
        requestFrame();
    }
    refresh();
    Q_EMIT loaded();
}

// Paused, this is the anchor itself; playing, it is the anchor plus the frames elapsed on the
// clock, wrapped into the animation's range. With frames 0 to 60 at 30 a second, speed 2 and
// anchor 50, half a second adds 30; 80 passes the end and wraps to 20.
double LottieViewerView::currentFrame() const
{
    if (!m_animation)
        return 0;
    if (!m_isPlaying)
        return m_anchorFrame;
    const double start = m_animation->startFrame();
    const double span = m_animation->endFrame() - start;
    // An animation without length has nothing to wrap in, and fmod with a span of 0 would give no
    // number.
    if (span <= 0)
        return start;
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    const double frame = m_anchorFrame + seconds * m_animation->frameRate() * m_speed;
    return frame < start + span ? frame : start + std::fmod(frame - start, span);
}

void LottieViewerView::play()
{
    if (!m_animation || m_isStopped || m_isPlaying)
        return;
    // The clock starts from zero at the anchor, so playback goes on from where it was paused.
    m_clock.start();
    m_isPlaying = true;
    restartFrameTimer();
    m_refresh.start();
}

void LottieViewerView::pause()
{
    if (!m_isPlaying)
        return;
    // Read while m_isPlaying is still true: afterwards currentFrame would return the old anchor,
    // and the animation would jump back to where it last started.
    m_anchorFrame = currentFrame();
    m_isPlaying = false;
    m_frameTimer.stop();
    m_refresh.stop();
    refresh();
}

void LottieViewerView::restartFrameTimer()
{
    if (!m_isPlaying || !m_animation)
        return;
    // Twice a frame's time, so that no frame is shown late by more than half of it.
    const double framesPerSecond = std::max(m_animation->frameRate() * m_speed, 1.0);
    // 30 frames a second give 16 ms. 60 at double speed would give 4 and are raised to 8; the
    // floor of one frame a second above keeps the interval within 500 and the divisor above zero.
    m_frameTimer.start(std::clamp(int(500.0 / framesPerSecond), 8, 500));
}

// Moves the anchor and restarts the clock together, so that time already elapsed is not added to
// the new frame. The frame is taken as given, without a range check.
void LottieViewerView::goToFrame(double frame)
{
    m_anchorFrame = frame;
    m_clock.start();
    requestFrame();
    refresh();
}

void LottieViewerView::togglePlay()
{
    if (m_isStopped)
        return;
    // The user's own choice replaces a pending resume; without this, returning to the application
    // could start an animation the user has since paused.
    m_pausedWhileInactive = false;
    if (!m_isLoaded) {
        // Nothing can play yet, so the wish is kept for animationLoaded; a second press takes it
        // back.
        m_wantsToPlay = !m_wantsToPlay;
        return;
    }
    if (m_isPlaying)
        pause();
    else
        play();
    refresh();
}

void LottieViewerView::stepBack() { step(-1); }

void LottieViewerView::stepForward() { step(1); }

void LottieViewerView::step(int by)
{
    if (m_isStopped)
        return;
    m_pausedWhileInactive = false;
    // Paused first, so that the step counts from the frame reached and the animation stays on its
    // target.
    pause();
    if (!m_animation) {
        m_anchorFrame = 0;
        return;
    }
    // Whole frames, wrapping round at both ends.
    const double target = double(std::lround(currentFrame()) + by);
    // With frames 0 to 60, a step forward from 60 makes 61 and goes to 0, and a step back from 0
    // makes -1 and goes to 60.
    if (target < m_animation->startFrame())
        goToFrame(m_animation->endFrame());
    else if (target > m_animation->endFrame())
        goToFrame(m_animation->startFrame());
    else
        goToFrame(target);
}

void LottieViewerView::scrubbed(int value)
{
    if (m_isStopped || !m_animation)
        return;
    m_pausedWhileInactive = false;
    pause();
    goToFrame(value);
}

void LottieViewerView::setSpeedIndex(int index)
{
    if (index < 0 || index >= speeds().size())
        return;
    // For calls that do not come from the menu: it is brought into line with its signal blocked,
    // so this method is not entered a second time.
    if (m_speedMenu->currentIndex() != index) {
        const QSignalBlocker blocker(m_speedMenu);
        m_speedMenu->setCurrentIndex(index);
    }
    // The clock goes on from the frame it has reached, at the new rate.
    if (m_isPlaying) {
        // Has to run before m_speed changes, as currentFrame multiplies all the elapsed time by
        // it. After one second at 30 frames a second, going from 1× to 2× without a new anchor
        // would jump from frame 30 to 60.
        m_anchorFrame = currentFrame();
        m_clock.start();
    }
    m_speed = speeds()[index].rate;
    restartFrameTimer();
}

void LottieViewerView::setBackground(Background background)
{
    m_stage->setBackground(background);
    // Keeps the buttons right when the background is set from code. Checking a button this way
    // emits no idClicked, so the handler does not call back.
    if (QAbstractButton *segment = m_backgrounds->button(int(background)))
        segment->setChecked(true);
}

LottieViewerView::Background LottieViewerView::background() const { return m_stage->background(); }

QString LottieViewerView::unpackFolder() const
{
    return m_animation ? m_animation->unpackFolder() : QString();
}

QWidget *LottieViewerView::stage() const { return m_stage; }

QString LottieViewerView::message() const { return m_stage->message(); }

QImage LottieViewerView::shownImage() const { return m_stage->image(); }

void LottieViewerView::applicationStateChanged(Qt::ApplicationState state)
{
    if (m_isStopped)
        return;
    if (state == Qt::ApplicationActive) {
        // Only a pause made by the branch below is undone here; an animation the user had paused
        // stays paused.
        if (m_pausedWhileInactive) {
            m_pausedWhileInactive = false;
            play();
        }
    } else if (m_isPlaying) {
        pause();
        m_pausedWhileInactive = true;
    }
}

void LottieViewerView::refresh()
{
    const double frame = currentFrame();
    const double start = m_animation ? m_animation->startFrame() : 0;
    const double end = m_animation ? m_animation->endFrame() : 0;
    // The user is dragging it: the scrubber shows where the hand is.
    if (!m_scrubber->isSliderDown()) {
        // setValue would otherwise emit valueChanged, and scrubbed would pause the animation at
        // the first refresh.
        const QSignalBlocker blocker(m_scrubber);
        const int minimum = int(std::lround(start));
        // The maximum is kept at least one above the minimum, so the scrubber has a range even
        // before loading, when both ends are 0.
        m_scrubber->setRange(minimum, std::max(int(std::lround(end)), minimum + 1));
        m_scrubber->setValue(int(std::lround(frame)));
    }
    m_counter->setText(u"%1 / %2"_s.arg(std::lround(frame)).arg(qint64(std::trunc(end))));
    const bool playing = m_isPlaying;
    // This runs about 30 times a second during playback, so the icon and its texts are replaced
    // only when the state has changed.
    if (m_buttonShowsPause && *m_buttonShowsPause == playing)
        return;
    m_buttonShowsPause = playing;
    m_playButton->setIcon(playing ? themedIcon(this, "media-playback-pause", QStyle::SP_MediaPause)
                                  : themedIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    m_playButton->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    m_playButton->setToolTip(m_playButton->accessibleName());
}

// Asks for the current frame at the stage's present size, unless that is what is already shown. A
// hidden view asks for nothing; showEvent makes up for it.
void LottieViewerView::requestFrame()
{
    if (!m_animation || m_isStopped || !isVisible())
        return;
    const QSize pixels = m_stage->picturePixels();
    // The small addition absorbs rounding in the clock arithmetic: 11.9999999 counts as frame 12,
    // not 11.
    const qint64 frame = qint64(std::floor(currentFrame() + 1e-6));
    if (pixels.isEmpty() || (frame == m_shownFrame && pixels == m_shownPixels))
        return;
    // One render runs at a time, and requests made meanwhile shrink to a single flag. When a
    // render takes longer than a frame lasts, the frames in between are skipped and no queue
    // builds up.
    if (m_isRendering) {
        m_wantsAnotherFrame = true;
        return;
    }
    m_isRendering = true;
    m_render = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [animation = m_animation, frame, pixels](const IoExecutor::Token &) {
            // The captured pointer is a reference of its own, so the animation outlives the view
            // if a render is still under way.
            return animation->render(double(frame), pixels);
        },
        [this, frame, pixels](QImage image) {
            // Cleared before requestFrame below, which would otherwise only set the flag again.
            // That call works out the frame afresh, so it gets the one due now and not the one due
            // when the flag was set.
            m_isRendering = false;
            m_shownFrame = frame;
            m_shownPixels = pixels;
            image.setDevicePixelRatio(m_stage->devicePixelRatioF());
            m_stage->setImage(image);
            Q_EMIT frameShown();
            if (std::exchange(m_wantsAnotherFrame, false))
                requestFrame();
        });
}

// Ends playback for good: play, the steps, the scrubber and frame requests all check m_isStopped,
// and nothing here clears it. The last picture stays on the stage, and a second call does nothing.
void LottieViewerView::stopViewer()
{
    if (m_isStopped)
        return;
    pause();
    m_isStopped = true;
    m_refresh.stop();
    m_frameTimer.stop();
    m_load.cancel();
    m_render.cancel();
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this,
               &LottieViewerView::applicationStateChanged);
}

void LottieViewerView::keyPressEvent(QKeyEvent *event)
{
    // Shift is left out of the test, so a capital K works too. Keys not handled here go to
    // QWidget, which passes them on to the parent.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        const QString text = event->text();
        if (text == u"k" || text == u"K" || text == u" ") {
            togglePlay();
            return;
        }
        if (text == u",") {
            stepBack();
            return;
        }
        if (text == u".") {
            stepForward();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void LottieViewerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Frames requested while the view was hidden were dropped, so the current one is asked for
    // now; a paused view would otherwise stay blank.
    requestFrame();
}

} // namespace Vorel
