/*
 * Plays small generated files through real libVLC and checks what the player view shows and does.
 * initTestCase makes the files once in a shared temporary directory; the tests then mostly open
 * one with showView, wait for the player to reach a state, act through the view, the player or
 * mouse events, and compare both sides. Playback runs on libVLC's threads, so results are polled
 * with a time limit, which is an upper bound and not a delay. The tests around pausing read the
 * player's frame statistics to tell whether the video thread rests. Expected sizes, times and
 * colours come from the generated files and must change with them.
 */
#include "viewerui/VLCPlayerView.h"

#include "media/TrackTexts.h"
#include "media/VlcPlayer.h"
#include "model/FileItem.h"
#include "support/MediaFixtures.h"
#include "support/Waiting.h"
#include "viewerui/VideoSurface.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// Plays into the private sound server the test run starts; PULSE_SERVER points at it.
class VLCPlayerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void frameArrives_data();
    void frameArrives();
    void factoryRoutesTheContainers_data();
    void factoryRoutesTheContainers();
    void audioOnlyFile();
    void skipTarget_data();
    void skipTarget();
    void skipsOnAPlayingFile();
    void timeTexts_data();
    void timeTexts();
    void heldScrubberKeepsItsKnob();
    void timelineClickSeeks();
    void playsAgainAfterTheEnd();
    void pausedPlayerHandsOverNoFrames();
    void pausedVideoRests();
    void restEndsForWhatChangesThePicture_data();
    void restEndsForWhatChangesThePicture();
    void pausedSeekShowsItsPictureAndSubtitle_data();
    void pausedSeekShowsItsPictureAndSubtitle();
    void unplayableFileLeavesTheTimeEmpty();
    void subtitlesMenu();
    void sidecarSubtitlesShowAtStartAndWhenChosen_data();
    void sidecarSubtitlesShowAtStartAndWhenChosen();
    void sidecarSubtitleIsReadAsChecked();
    void speedAndAudioMenu();
    void loadedSubtitleBecomesCurrent();
    void barFadesOnlyWhilePlayingAndIdle();
    void doubleClickTogglesFullScreen();
    void destroyingAPlayingViewIsClean();
    void fifoUnderAMediaNameIsRefused();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // A view in a window of its own, shown and playing.
    struct Shown
    {
        // Owns the view, which is its child: resetting the window deletes the view and leaves the
        // pointer below dangling.
        std::unique_ptr<QWidget> window;
        VLCPlayerView *view = nullptr;
    };
    Shown showView(const QString &name) const;
    // The movie shown, played past its start, then paused until libVLC's video thread
    // rests; the picture shown at the pause in `paused`.
    void pauseUntilResting(const Shown &shown, QImage &paused) const;
    // Shared by the tests, so one that swaps files works in a directory of its own, and one that
    // adds a file here removes it again.
    QTemporaryDir m_dir;
};

namespace {

// Has ffmpeg generate the input itself instead of reading a file. Lists joined with + become
// inputs 0, 1, 2 and so on in that order, which is what the -map arguments refer to.
QStringList lavfi(const QString &source) { return {u"-f"_s, u"lavfi"_s, u"-i"_s, source}; }

// Separators become "---", so a whole menu, layout included, can be compared as one list.
QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list << (action->isSeparator() ? u"---"_s : action->text());
    return list;
}

// Gives the first marked entry, or a null string when none is marked. In the menu of speeds and
// sound tracks that is the speed, since the speeds stand above the tracks.
QString checkedText(const QMenu *menu)
{
    for (const QAction *action : menu->actions()) {
        if (action->isChecked())
            return action->text();
    }
    return QString();
}

// Opens and closes the menu as the user would, which fills it.
void openMenu(QMenu *menu)
{
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(QPoint(10, 10));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

// The first entry with exactly this text, or null. Tests look entries up after opening the menu,
// because opening fills it anew.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A mouse movement as the window system reports it, the cursor moved along.
void moveMouse(QWidget *widget, QPoint pos)
{
    QCursor::setPos(widget->mapToGlobal(pos));
    // No button is held, so this is hovering and not a drag. sendEvent delivers it before
    // returning, which lets a test check the control bar on the very next line.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Tells a real picture from a black one by sampling every fourth pixel both ways; one channel
// above 40 is enough, so nearly black noise does not count. A null image has no rows and gives
// false.
bool hasColour(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 40 || qGreen(pixel) > 40 || qBlue(pixel) > 40)
                return true;
        }
    }
    return false;
}

// The colour that fills the picture's top, clear of any subtitle: 'r', 'b' or none.
char fillColour(const QImage &image)
{
    if (image.isNull())
        return 0;
    // One pixel in the middle of the ninth row; for a picture 320 wide that is (160, 8). The
    // limits leave room for the shifts that video compression brings, and a colour between red and
    // blue gives none.
    const QRgb pixel = image.pixel(image.width() / 2, 8);
    if (qRed(pixel) > 150 && qBlue(pixel) < 90)
        return 'r';
    if (qBlue(pixel) > 150 && qRed(pixel) < 90)
        return 'b';
    return 0;
}

// Whether subtitle text is drawn into the picture: white letters on a red or blue fill.
bool showsSubtitle(const QImage &image)
{
    // Red and blue fills are strong in one channel, so asking for more than 200 in all three picks
    // out the letters. More than 30 such pixels are needed, so a few stray ones are not taken for
    // text. The test works only on pictures without white of their own.
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200)
                ++white;
        }
    }
    return white > 30;
}

} // namespace

// Qt Test runs this before the tests and skips them all if a check here fails, so they can rely on
// the files being there.
void VLCPlayerViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    QFile srt(path(u"subs.srt"_s));
    QVERIFY(srt.open(QIODevice::WriteOnly));
    // One cue spans the whole minute, so the subtitle is due at whatever time the movie is paused
    // or moved to.
    srt.write("1\n00:00:00,000 --> 00:01:00,000\nHello from the subtitles\n\n");
    // Closed before ffmpeg runs, so that the text is on disk and not still in the buffer.
    srt.close();
    // A minute of small H.264 with two sound tracks and a subtitle track.
    QVERIFY(makeWithFfmpeg(lavfi(u"testsrc=size=320x240:rate=10:duration=60"_s)
                               + lavfi(u"sine=frequency=440:sample_rate=8000:duration=60"_s)
                               + lavfi(u"sine=frequency=660:sample_rate=8000:duration=60"_s)
                               + QStringList{u"-i"_s,
                                             path(u"subs.srt"_s),
                                             u"-map"_s,
                                             u"0:v"_s,
                                             u"-map"_s,
                                             u"1:a"_s,
                                             u"-map"_s,
                                             u"2:a"_s,
                                             u"-map"_s,
                                             u"3:s"_s,
                                             u"-c:v"_s,
                                             u"libx264"_s,
                                             u"-preset"_s,
                                             u"ultrafast"_s,
                                             u"-pix_fmt"_s,
                                             u"yuv420p"_s,
                                             u"-c:a"_s,
                                             u"aac"_s,
                                             u"-c:s"_s,
                                             u"srt"_s,
                                             u"-metadata:s:a:0"_s,
                                             u"language=eng"_s,
                                             u"-metadata:s:a:1"_s,
                                             u"language=fra"_s},
                           path(u"movie.mkv"_s)));
    // Two seconds long, so that a test can play it to its end. Its size differs from that of the
    // other files in frameArrives, so a matching size shows that the right video was opened.
    QVERIFY(
        makeWithFfmpeg(lavfi(u"testsrc=size=160x120:rate=10:duration=2"_s)
                           + lavfi(u"sine=frequency=440:duration=2"_s)
                           + QStringList{u"-c:v"_s, u"libvpx-vp9"_s, u"-deadline"_s, u"realtime"_s,
                                         u"-cpu-used"_s, u"8"_s, u"-c:a"_s, u"libopus"_s},
                       path(u"clip.webm"_s)));
    // Twelve seconds of sound without a picture: audioOnlyFile watches for longer than the bar's
    // hide delay and still expects the file to be playing afterwards.
    QVERIFY(makeWithFfmpeg(lavfi(u"sine=frequency=440:duration=12"_s)
                               + QStringList{u"-c:a"_s, u"libopus"_s},
                           path(u"tone.opus"_s)));
    // An Ogg file with a Theora picture, which must be shown as video although Ogg often holds
    // sound alone.
    QVERIFY(makeWithFfmpeg(lavfi(u"testsrc=size=176x144:rate=10:duration=2"_s)
                               + lavfi(u"sine=frequency=440:duration=2"_s)
                               + QStringList{u"-c:v"_s, u"libtheora"_s, u"-c:a"_s, u"libvorbis"_s},
                           path(u"clip.ogg"_s)));
    // The container is named with -f, so it does not hang on what ffmpeg makes of the file name.
    QVERIFY(makeWithFfmpeg(lavfi(u"testsrc=size=192x108:rate=25:duration=2"_s)
                               + lavfi(u"sine=frequency=440:duration=2"_s)
                               + QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
                                             u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s,
                                             u"-f"_s, u"mpegts"_s},
                           path(u"clip.ts"_s)));
    // Red for 15 s, then blue, with a subtitle beside it on screen all the way.
    QFile sidecar(path(u"colours.srt"_s));
    // Shares its base name with colours.mkv, which is how it is found. The cue changes at 15 s
    // together with the fill, so there is text to show on both sides of the change.
    QVERIFY(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("1\n00:00:00,000 --> 00:00:15,000\nThe red part\n\n"
                  "2\n00:00:15,000 --> 00:01:00,000\nThe blue part\n\n");
    sidecar.close();
    // concat joins 15 s of red and 45 s of blue into one video of 60 s. It has no sound track, and
    // the subtitle stays outside the file.
    QVERIFY(
        makeWithFfmpeg(lavfi(u"color=c=red:size=320x240:rate=10:duration=15"_s)
                           + lavfi(u"color=c=blue:size=320x240:rate=10:duration=45"_s)
                           + QStringList{u"-filter_complex"_s, u"[0:v][1:v]concat=n=2:v=1[v]"_s,
                                         u"-map"_s, u"[v]"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                                         u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s},
                       path(u"colours.mkv"_s)));
    // A video whose subtitles lie in a folder of subtitles beside it.
    QVERIFY(QFile::copy(path(u"clip.webm"_s), path(u"aside.webm"_s)));
    QVERIFY(QDir(m_dir.path()).mkdir(u"Subs"_s));
    // The "en" between base name and extension must not keep the file from being matched with
    // aside.webm.
    QFile aside(path(u"Subs/aside.en.srt"_s));
    QVERIFY(aside.open(QIODevice::WriteOnly));
    aside.write("1\n00:00:00,000 --> 00:01:00,000\nFrom the folder beside\n\n");
    aside.close();
    // The red and blue video again, its subtitle named as it in a folder of subtitles.
    QVERIFY(QFile::copy(path(u"colours.mkv"_s), path(u"shelved.mkv"_s)));
    QVERIFY(QFile::copy(path(u"colours.srt"_s), path(u"Subs/shelved.srt"_s)));
    // 4096 equal bytes under a Matroska name: a regular file that can be opened but holds nothing
    // to play.
    QFile broken(path(u"broken.mkv"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, '\x5a'));
}

// Returns as soon as the window is shown, without waiting for playback, so callers first poll the
// player or the surface. Playback starts by itself: the tests that use this call no play().
VLCPlayerViewTest::Shown VLCPlayerViewTest::showView(const QString &name) const
{
    Shown shown;
    shown.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(shown.window.get());
    // Without margins the view fills the window, so it is laid out at 720 by 480 and positions
    // near its edges belong to it.
    layout->setContentsMargins(0, 0, 0, 0);
    shown.view = new VLCPlayerView(url(name), shown.window.get());
    layout->addWidget(shown.view);
    shown.window->resize(720, 480);
    shown.window->show();
    return shown;
}

// The sizes are the videos' own, not the 720 by 480 of the window they are shown in.
void VLCPlayerViewTest::frameArrives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Matroska, H.264") << u"movie.mkv"_s << QSize(320, 240);
    QTest::newRow("WebM, VP9") << u"clip.webm"_s << QSize(160, 120);
    QTest::newRow("Ogg counts as video") << u"clip.ogg"_s << QSize(176, 144);
    QTest::newRow("transport stream") << u"clip.ts"_s << QSize(192, 108);
}

void VLCPlayerViewTest::frameArrives()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    Shown shown = showView(name);
    QVERIFY(!shown.view->isAudioOnly());
    QVERIFY(shown.view->surface());
    QTRY_COMPARE_WITH_TIMEOUT(shown.view->surface()->videoSize(), size, 30'000);
    // A size could be known before a picture has been drawn, so the content is checked as well.
    QVERIFY(hasColour(shown.view->surface()->currentImage()));
}

void VLCPlayerViewTest::factoryRoutesTheContainers_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("transport stream") << u"clip.ts"_s;
    QTest::newRow("Matroska") << u"movie.mkv"_s;
    QTest::newRow("Opus") << u"tone.opus"_s;
}

void VLCPlayerViewTest::factoryRoutesTheContainers()
{
    QFETCH(QString, name);
    const auto item = readFileItem(url(name));
    QVERIFY(item);
    // The viewer has no parent and is not shown, so this pointer is its only owner.
    std::unique_ptr<QWidget> view(makeViewer(*item, ViewerKind::media, {}));
    auto *player = qobject_cast<VLCPlayerView *>(view.get());
    QVERIFY(player);
    // The view is a widget and also implements the controlling interface. The cast turns the
    // pointer into one to that interface, so that both sides compare as the same type.
    QCOMPARE(findMediaPlayer(view.get()), static_cast<MediaPlayerControlling *>(player));
    // Stopped before the unique_ptr deletes it at the end of the test.
    player->stopViewer();
}

void VLCPlayerViewTest::audioOnlyFile()
{
    Shown shown = showView(u"tone.opus"_s);
    VLCPlayerView *view = shown.view;
    QVERIFY(view->isAudioOnly());
    // A file with sound alone gets no video surface at all, so code using surface() has to expect
    // null.
    QVERIFY(!view->surface());
    // isVisibleTo() asks whether the button would show along with the view, so the answer does not
    // depend on the window being on screen yet.
    QVERIFY(!view->subtitlesButton()->isVisibleTo(view));
    QVERIFY(!view->fullScreenButton()->isVisibleTo(view));
    QVERIFY(view->speedAndAudioButton()->isVisibleTo(view));
    QTRY_VERIFY_WITH_TIMEOUT(view->player()->isPlaying(), 20'000);

    // The window's colour, with the note above the middle and the bar below it.
    const QImage picture = view->grab().toImage();
    const QColor window = view->palette().color(QPalette::Window);
    QCOMPARE(picture.pixelColor(4, 4).rgb(), window.rgb());
    bool hasNote = false;
    // The note is looked for in a box of 60 by 60 pixels centred 40 above the middle. At 720 by
    // 480 that is x from 330 to 389 and y from 170 to 229; one pixel unlike the background is
    // enough.
    const QPoint centre(view->width() / 2, view->height() / 2 - 40);
    for (int y = centre.y() - 30; y < centre.y() + 30 && !hasNote; ++y) {
        for (int x = centre.x() - 30; x < centre.x() + 30 && !hasNote; ++x)
            hasNote = picture.pixelColor(x, y).rgb() != window.rgb();
    }
    QVERIFY(hasNote);

    // A double click is a click here, and the bar stays while the sound plays.
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!shown.window->isFullScreen());
    moveMouse(view, QPoint(12, 12));
    // Runs 1.5 s past the hide delay, so a bar that wrongly faded would have had time to show it.
    Test::watchNothingHappens(VLCPlayerView::hideDelay + 1500);
    QVERIFY(view->player()->isPlaying()); // so the bar had every reason to fade
    QCOMPARE(view->controlBarOpacity(), 1.0);
    QVERIFY(view->cursor().shape() != Qt::BlankCursor);
}

void VLCPlayerViewTest::skipTarget_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("target");
    // 57,000 + 10,000 = 67,000 ms lies past the limit of 60,000 - 500 = 59,500 ms, so the limit is
    // the result.
    QTest::newRow("forward near the end stops half a second short")
        << qint64(57'000) << qint64(60'000) << 10.0 << qint64(59'500);
    // 4,000 - 10,000 = -6,000 ms is raised to 0.
    QTest::newRow("back from 4 s lands at the start")
        << qint64(4'000) << qint64(60'000) << -10.0 << qint64(0);
    // A length of 0 means unknown, so the sum of 67,000 ms stands without an upper limit.
    QTest::newRow("unknown length: no end to stop at")
        << qint64(57'000) << qint64(0) << 10.0 << qint64(67'000);
    // The limit itself would be 300 - 500 = -200 ms. The lower bound of 0 has to win over it, or
    // the target would be negative.
    QTest::newRow("shorter than half a second") << qint64(100) << qint64(300) << 10.0 << qint64(0);
    // 0.0019 s is 1.9 ms, of which 1 ms is added; rounding would give 1,002.
    QTest::newRow("fractions of a millisecond are cut")
        << qint64(1'000) << qint64(60'000) << 0.0019 << qint64(1'001);
}

void VLCPlayerViewTest::skipTarget()
{
    QFETCH(qint64, now);
    QFETCH(qint64, length);
    QFETCH(double, seconds);
    QFETCH(qint64, target);
    QCOMPARE(VLCPlayerView::skipTarget(now, length, seconds), target);
}

void VLCPlayerViewTest::skipsOnAPlayingFile()
{
    Shown shown = showView(u"movie.mkv"_s);
    VlcPlayer *player = shown.view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->length() > 0, 30'000);
    // Whole seconds are compared, since the container may report a few milliseconds more than
    // 60,000.
    QCOMPARE(player->length() / 1000, 60);
    // Paused, the time stands still after each seek, which is what lets the checks below use a
    // tolerance of 300 ms.
    player->pause();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 10'000);
    player->setTime(57'000);
    // A seek takes effect later. The skip counts from the current time, so it must not be asked
    // for before the time has arrived at 57 s.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->time() - 57'000) < 300, 10'000);
    // Ten seconds on would be 67 s, past the end, so this lands at 59.5 s as in skipTarget's first
    // row.
    shown.view->skipSeconds(10);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->time() - 59'500) < 300, 10'000);
    player->setTime(4'000);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->time() - 4'000) < 300, 10'000);
    shown.view->skipSeconds(-10);
    QTRY_VERIFY_WITH_TIMEOUT(player->time() < 300, 10'000);
}

void VLCPlayerViewTest::timeTexts_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("elapsedText");
    QTest::addColumn<QString>("remainingText");
    // Fractions are cut: 3725.9 s is 1 h, 2 min and 5 s, and the 74.1 s left read as 1:14.
    QTest::newRow("past an hour") << 3725.9 << 3800.0 << u"1:02:05"_s << u"-1:14"_s;
    // 59.9 s are left and shown as 0:59, not rounded up to a minute.
    QTest::newRow("under a minute left") << 0.1 << 60.0 << u"0:00"_s << u"-0:59"_s;
    // With a duration of 0 there is nothing to count down from, so the remaining text is empty.
    QTest::newRow("unknown length") << 12.0 << 0.0 << u"0:12"_s << QString();
}

void VLCPlayerViewTest::timeTexts()
{
    QFETCH(double, elapsed);
    QFETCH(double, duration);
    QFETCH(QString, elapsedText);
    QFETCH(QString, remainingText);
    QCOMPARE(formatPlaybackTime(elapsed), elapsedText);
    QCOMPARE(VLCPlayerView::remainingText(elapsed, duration), remainingText);
}

void VLCPlayerViewTest::heldScrubberKeepsItsKnob()
{
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->time() > 0, 30'000);
    // The knob must first be seen to follow playback; otherwise its standing still below would
    // prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(view->scrubber()->value() > 0, 10'000);

    view->scrubber()->setSliderDown(true); // the user holds the knob
    QVERIFY(view->isScrubbing());
    view->scrubber()->setValue(5'000);
    // The label changes as playback goes on, so waiting for a new text shows that the view has
    // refreshed at least once while the knob was held. Only then does an unmoved knob mean
    // something.
    const QString before = view->elapsedLabel()->text();
    QTRY_VERIFY_WITH_TIMEOUT(view->elapsedLabel()->text() != before, 10'000);
    QCOMPARE(view->scrubber()->value(), 5'000);

    // Letting go performs the seek. The knob was set to the middle, about 30 s of the 60 s movie,
    // and playback had only just begun, so a time past 25 s can only come from the release.
    view->scrubber()->setSliderDown(false);
    QVERIFY(!view->isScrubbing());
    // Let go at the middle: playback goes on from there.
    QTRY_VERIFY_WITH_TIMEOUT(player->time() > 25'000, 10'000);
}

// A click on the timeline's groove goes to the clicked place, not a page towards it.
void VLCPlayerViewTest::timelineClickSeeks()
{
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->length() > 0, 30'000);
    QSlider *timeline = view->scrubber();
    // Three quarters along the groove is about 45 s. A tenth of the length, 6 s, is allowed either
    // way for the knob's width and for playback running on after the click.
    QTest::mouseClick(timeline, Qt::LeftButton, {},
                      QPoint(timeline->width() * 3 / 4, timeline->height() / 2));
    const qint64 length = player->length();
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->time() - length * 3 / 4) < length / 10, 10'000);
}

void VLCPlayerViewTest::playsAgainAfterTheEnd()
{
    Shown shown = showView(u"clip.webm"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == VlcPlayer::State::ended, 30'000);
    // The button follows the player's state with some delay, so its text is polled and not read at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(view->playButton()->toolTip(), u"Play (Space)"_s, 5'000);
    QCOMPARE(view->controlBarOpacity(), 1.0);

    view->togglePlayPause();
    QTRY_COMPARE_WITH_TIMEOUT(view->playButton()->toolTip(), u"Pause (Space)"_s, 10'000);
    // The clip lasts 2 s, so a time below 1.5 s shows that it began again instead of staying at
    // its end.
    QVERIFY(player->time() < 1'500);
}

// A paused player hands over no picture until something changes it, such as a seek: the
// window at rest stays asleep.
void VLCPlayerViewTest::pausedPlayerHandsOverNoFrames()
{
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && !view->surface()->currentImage().isNull(),
                             30'000);
    // Set up before the pause, so that pictures already on their way are seen and can be drained
    // below.
    QSignalSpy frames(player, &VlcPlayer::frameReady);
    view->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == VlcPlayer::State::paused, 10'000);
    // The frames on their way when the pause came may still arrive; then none.
    int bursts = 0;
    // wait() gives false after a second without a picture, which ends the loop. Up to four rounds
    // with pictures are let through; the fifth fails the test.
    while (frames.wait(1'000)) {
        frames.clear();
        QVERIFY2(++bursts < 5, "frames keep coming while paused");
    }
    // The player did count repeated pictures, so a quiet signal does not by itself mean that
    // libVLC drew nothing.
    QVERIFY(player->frameStats().repeated > 0);

    const QImage before = view->surface()->currentImage();
    player->setTime(30'000);
    QVERIFY(frames.wait(10'000));
    // The first picture signalled after the seek need not be the one at 30 s, so the surface is
    // polled until it differs.
    QTRY_VERIFY_WITH_TIMEOUT(view->surface()->currentImage() != before, 10'000);
    QCOMPARE(player->state(), VlcPlayer::State::paused);
}

// The picture comes back through a reference because Qt's checks return without a value and so
// need a void function. A failed check leaves only this function, so callers look at
// currentTestFailed() before they go on.
void VLCPlayerViewTest::pauseUntilResting(const Shown &shown, QImage &paused) const
{
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    // More than a second in, so that a skip back has somewhere to go and its result can be told
    // from the paused time.
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->time() > 1'000
                                 && !view->surface()->currentImage().isNull(),
                             30'000);
    view->togglePlayPause();
    // Resting begins later than the pause itself, once the picture has stayed the same, so waiting
    // for the paused state alone would be too early.
    QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().isResting, 15'000);
    QCOMPARE(player->state(), VlcPlayer::State::paused);
    paused = view->surface()->currentImage();
    QVERIFY(hasColour(paused));
}

// A paused video draws nothing more once its picture is still: libVLC's video thread,
// which would draw it again every 80 ms, waits, and the picture stays the one shown.
void VLCPlayerViewTest::pausedVideoRests()
{
    Shown shown = showView(u"movie.mkv"_s);
    VlcPlayer *player = shown.view->player();
    QImage paused;
    pauseUntilResting(shown, paused);
    if (QTest::currentTestFailed())
        return;
    // Taken while resting. Equal counts a second later show that no picture was drawn again or
    // decoded in between, which an unchanged image alone could not tell.
    const VlcFrameStats rested = player->frameStats();
    const qint64 time = player->time();
    Test::watchNothingHappens(1'000); // a dozen pictures drawn again, were it awake
    const VlcFrameStats later = player->frameStats();
    QVERIFY(later.isResting);
    QCOMPARE(later.repeated, rested.repeated);
    QCOMPARE(later.decoded, rested.decoded);
    QCOMPARE(player->time(), time);
    QCOMPARE(shown.view->surface()->currentImage(), paused);
}

void VLCPlayerViewTest::restEndsForWhatChangesThePicture_data()
{
    QTest::addColumn<QString>("action");
    // The word selects the branch in the test; "seek" and "skip" share the last one.
    QTest::newRow("play on") << u"play"_s;
    QTest::newRow("seek while paused") << u"seek"_s;
    QTest::newRow("skip back while paused") << u"skip"_s;
    QTest::newRow("subtitles chosen while paused") << u"subtitles"_s;
}

void VLCPlayerViewTest::restEndsForWhatChangesThePicture()
{
    QFETCH(QString, action);
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QImage paused;
    pauseUntilResting(shown, paused);
    if (QTest::currentTestFailed())
        return;
    const qint64 pausedAt = player->time();
    // Every picture handed over from here on has content: no black frame on the way.
    bool allColoured = true;
    // Checks every picture signalled from here on, including those between the polls below, where
    // a brief black frame would go unnoticed.
    connect(player, &VlcPlayer::frameReady, view,
            [&] { allColoured = allColoured && hasColour(view->surface()->currentImage()); });

    if (action == u"play"_s) {
        view->togglePlayPause();
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10'000);
        // On from where it stood, not from the start or further on.
        const qint64 resumedAt = player->time();
        // With a pause at 1,200 ms, playback may be seen again anywhere from 1,100 up to just
        // under 3,200 ms.
        QVERIFY2(resumedAt >= pausedAt - 100 && resumedAt < pausedAt + 2'000,
                 qPrintable(u"paused at %1 ms, playing at %2 ms"_s.arg(pausedAt).arg(resumedAt)));
        QTRY_VERIFY_WITH_TIMEOUT(player->time() > pausedAt + 1'000, 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(view->surface()->currentImage() != paused, 10'000);
        QVERIFY(!player->frameStats().isResting);
    } else if (action == u"subtitles"_s) {
        // The track is chosen while paused and kept when playback goes on.
        QTRY_VERIFY_WITH_TIMEOUT(player->subtitleTracks().size() == 2, 10'000);
        // The list holds an off entry as well as the movie's one track; the track stands last.
        const int track = player->subtitleTracks().last().id;
        // Makes sure that choosing the track is a real change and not a repeat of the current
        // choice.
        QVERIFY(player->currentSubtitle() != track);
        player->setSubtitle(track);
        QTRY_COMPARE_WITH_TIMEOUT(player->currentSubtitle(), track, 10'000);
        QCOMPARE(player->state(), VlcPlayer::State::paused);
        // No new picture to settle on: it rests once the old one has stayed a while.
        QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().isResting, 40'000);
        view->togglePlayPause();
        // The choice is checked again after half a second of playback, since starting up could
        // have put the old track back.
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->time() > pausedAt + 500, 15'000);
        QCOMPARE(player->currentSubtitle(), track);
    } else {
        // Ten seconds back from a little over one second ends at the start, so the skip is checked
        // by a time below pausedAt and the seek by its distance from 30 s.
        if (action == u"seek"_s)
            player->setTime(30'000);
        else
            view->skipSeconds(-10);
        QTRY_VERIFY_WITH_TIMEOUT(view->surface()->currentImage() != paused, 15'000);
        QCOMPARE(player->state(), VlcPlayer::State::paused);
        // Still again, and resting on the new picture.
        QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().isResting, 15'000);
        // Compared once more after the rest has begun: the old picture must not have come back on
        // the way.
        QVERIFY(view->surface()->currentImage() != paused);
        if (action == u"seek"_s)
            QVERIFY(std::abs(player->time() - 30'000) < 300);
        else
            QVERIFY(player->time() < pausedAt);
    }
    QVERIFY(allColoured);
}

void VLCPlayerViewTest::pausedSeekShowsItsPictureAndSubtitle_data()
{
    QTest::addColumn<qint64>("playFrom"); // -1: from the start
    QTest::addColumn<qint64>("seekTo");
    QTest::addColumn<char>("before");
    QTest::addColumn<char>("after");
    // 25 s lies in the blue part, which starts at 15 s. The row below goes the other way, from 20
    // s in the blue to 3 s in the red.
    QTest::newRow("forward") << qint64(-1) << qint64(25'000) << 'r' << 'b';
    QTest::newRow("back") << qint64(20'000) << qint64(3'000) << 'b' << 'r';
}

// A seek while paused with a subtitle showing brings its own picture, the subtitle drawn
// into it, before the video thread rests again: taking away the old subtitle changes the
// old picture, which is no sign that the seek has landed.
void VLCPlayerViewTest::pausedSeekShowsItsPictureAndSubtitle()
{
    QFETCH(qint64, playFrom);
    QFETCH(qint64, seekTo);
    QFETCH(char, before);
    QFETCH(char, after);
    Shown shown = showView(u"colours.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->time() > 500, 30'000);
    if (playFrom >= 0)
        player->setTime(playFrom);
    // The -1 for "from the start" becomes 0, so the wait below asks for a time past 1 s in the
    // first row and past 21 s in the second.
    const qint64 start = std::max<qint64>(playFrom, 0);
    // Time, fill and subtitle are asked for together, because the reported time can be ahead of
    // the picture on the surface.
    QTRY_VERIFY_WITH_TIMEOUT(player->time() > start + 1'000
                                 && fillColour(view->surface()->currentImage()) == before
                                 && showsSubtitle(view->surface()->currentImage()),
                             30'000);
    view->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().isResting, 15'000);
    QCOMPARE(fillColour(view->surface()->currentImage()), before);
    // A rest is bounded: the paused picture is drawn once more now and then, and rests
    // again. A seek comes after that, as when a user pauses for a while.
    const qint64 firstRest = player->frameStats().rests;
    // rests counts the rests begun, so a higher number means that the first one ended and another
    // followed.
    QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().rests > firstRest, 30'000);

    // Read right before the seek. If the number is the same once the new picture and its subtitle
    // show, no rest came between.
    const qint64 rests = player->frameStats().rests;
    player->setTime(seekTo);
    QTRY_VERIFY_WITH_TIMEOUT(fillColour(view->surface()->currentImage()) == after
                                 && showsSubtitle(view->surface()->currentImage()),
                             30'000);
    // Shown straight away: libVLC's video thread was not held on the way.
    QCOMPARE(player->frameStats().rests, rests);
    QCOMPARE(player->state(), VlcPlayer::State::paused);
    // Then it rests on the new picture, subtitle and all.
    QTRY_VERIFY_WITH_TIMEOUT(player->frameStats().isResting && player->frameStats().rests > rests,
                             40'000);
    // Looked at again, since the picture could have changed between its first showing and the
    // rest.
    QCOMPARE(fillColour(view->surface()->currentImage()), after);
    QVERIFY(showsSubtitle(view->surface()->currentImage()));
}

void VLCPlayerViewTest::unplayableFileLeavesTheTimeEmpty()
{
    Shown shown = showView(u"broken.mkv"_s);
    VLCPlayerView *view = shown.view;
    // A player that has not begun is not playing either, so the idle and opening states are ruled
    // out too; what remains is a player that has given up on the file.
    QTRY_VERIFY_WITH_TIMEOUT(!view->player()->isPlaying()
                                 && view->player()->state() != VlcPlayer::State::opening
                                 && view->player()->state() != VlcPlayer::State::idle,
                             30'000);
    // Called directly, so that the labels are checked after a refresh that has surely run.
    view->refreshPlayback();
    QCOMPARE(view->remainingLabel()->text(), QString());
    QCOMPARE(view->scrubber()->value(), 0);
    QVERIFY(view->surface()->currentImage().isNull());
}

void VLCPlayerViewTest::subtitlesMenu()
{
    // No subtitle tracks at all.
    Shown plain = showView(u"clip.webm"_s);
    // The clip is so short that it may have ended before the first look, and its menu reads the
    // same then.
    QTRY_VERIFY_WITH_TIMEOUT(plain.view->player()->isPlaying()
                                 || plain.view->player()->state() == VlcPlayer::State::ended,
                             30'000);
    openMenu(plain.view->subtitlesMenu());
    QCOMPARE(texts(plain.view->subtitlesMenu()),
             (QStringList{u"No Subtitles"_s, u"---"_s, u"Load Subtitle File\u2026"_s}));
    // "No Subtitles" only informs, so it cannot be chosen.
    QVERIFY(!plain.view->subtitlesMenu()->actions().first()->isEnabled());

    // The same video with its subtitles in a folder of them beside it: found, as beside it.
    Shown aside = showView(u"aside.webm"_s);
    // Two stands for the off entry and the one file from the folder; without a match there would
    // be no track to list.
    QTRY_VERIFY_WITH_TIMEOUT(aside.view->player()->subtitleTracks().size() == 2, 30'000);

    // The off entry and one track, the current one marked.
    Shown movie = showView(u"movie.mkv"_s);
    VlcPlayer *player = movie.view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->subtitleTracks().size() == 2, 30'000);
    QMenu *menu = movie.view->subtitlesMenu();
    openMenu(menu);
    const QStringList once = texts(menu);
    // Off, the track, a separator and the entry for loading a file.
    QCOMPARE(once.size(), 4);
    QCOMPARE(once.first(), u"Off"_s);
    QCOMPARE(once.mid(2), (QStringList{u"---"_s, u"Load Subtitle File\u2026"_s}));
    const int current = player->currentSubtitle();
    // Whether the movie's own track is on from the start is left open; the mark only has to agree
    // with the player.
    QCOMPARE(checkedText(menu), current < 0 ? u"Off"_s : once.at(1));
    openMenu(menu);
    // Opening fills the menu each time, so a second opening must not append the entries again.
    QCOMPARE(texts(menu), once);

    actionNamed(menu, once.at(1))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player->currentSubtitle() >= 0, 10'000);
    openMenu(menu);
    QCOMPARE(checkedText(menu), once.at(1));
    actionNamed(menu, u"Off"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player->currentSubtitle() < 0, 10'000);
}

// A subtitle file named as the video, beside it or in a folder of subtitles beside it,
// shows from the start; turned off and chosen again in the menu, it shows again.
void VLCPlayerViewTest::sidecarSubtitlesShowAtStartAndWhenChosen_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("beside the video") << u"colours.mkv"_s;
    QTest::newRow("in a folder of subtitles") << u"shelved.mkv"_s;
}

void VLCPlayerViewTest::sidecarSubtitlesShowAtStartAndWhenChosen()
{
    QFETCH(QString, name);
    Shown shown = showView(name);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->subtitleTracks().size() == 2, 30'000);
    // That the track is listed or current does not show that it is drawn, so the text is looked
    // for in the picture itself.
    QTRY_VERIFY_WITH_TIMEOUT(showsSubtitle(view->surface()->currentImage()), 20'000);
    QVERIFY(player->currentSubtitle() >= 0);
    QMenu *menu = view->subtitlesMenu();
    openMenu(menu);
    const QStringList entries = texts(menu);
    QCOMPARE(entries.size(), 4);
    // The track follows the Off entry directly, so its index is 1.
    QCOMPARE(checkedText(menu), entries.at(1));

    actionNamed(menu, u"Off"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player->currentSubtitle() < 0, 10'000);
    // A fill colour is asked for as well: a black or null picture has no white letters either and
    // would pass as one without a subtitle.
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && fillColour(view->surface()->currentImage()) != 0
                                 && !showsSubtitle(view->surface()->currentImage()),
                             20'000);
    openMenu(menu);
    actionNamed(menu, entries.at(1))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player->currentSubtitle() >= 0, 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(showsSubtitle(view->surface()->currentImage()), 20'000);
}

// A subtitle found beside the video is handed to libVLC as the file opened when it was
// checked: swapped afterwards for a link to a file holding no subtitles, before libVLC
// reads it, it still shows.
void VLCPlayerViewTest::sidecarSubtitleIsReadAsChecked()
{
    // A directory of its own, because the subtitle is replaced below and other tests use the
    // shared one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString video = dir.filePath(u"swapped.mkv"_s);
    const QString subtitle = dir.filePath(u"swapped.srt"_s);
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(QFile::copy(path(u"colours.mkv"_s), video));
    QVERIFY(QFile::copy(path(u"colours.srt"_s), subtitle));
    QFile junk(other);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("no subtitles here\n");
    junk.close();

    VlcPlayer player(QFile::encodeName(video), true);
    QSignalSpy set(&player, &VlcPlayer::mediaSet);
    // The signal arrives through the event loop after the constructor has returned, so a spy made
    // right after it is in time. By then the subtitle beside the video has been looked up.
    QVERIFY(set.wait(30'000));
    QCOMPARE(player.subtitleSources().size(), 1);
    // Such a path leads to a descriptor this process holds open, not to a name in the directory,
    // so it still reaches the same file when the name is given to another.
    QVERIFY(player.subtitleSources().first().startsWith("file:///proc/self/fd/"));
    // Removing takes away the name alone; the content lasts as long as the descriptor is open.
    QVERIFY(QFile::remove(subtitle));
    // The link bears the subtitle's name and points to the other file, so opening by name would
    // now find text without cues.
    QVERIFY(QFile::link(other, subtitle));

    QImage last;
    // There is no view here to collect the pictures, so the test takes them itself. A null frame
    // is passed over and `last` keeps the latest real picture.
    connect(&player, &VlcPlayer::frameReady, &player, [&] {
        if (const QImage frame = player.takeFrame(); !frame.isNull())
            last = frame;
    });
    // Started only after the swap, so the subtitle cannot have been read before it.
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.subtitleTracks().size() == 2, 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(showsSubtitle(last), 20'000);
    // Shut down while `last` still exists: it is declared after the player and so destroyed before
    // it, and the lambda above writes to it.
    player.shutDown();
}

void VLCPlayerViewTest::speedAndAudioMenu()
{
    const QStringList speeds{u"Speed"_s, u"0.5×"_s, u"0.75×"_s, u"Normal"_s,
                             u"1.25×"_s, u"1.5×"_s, u"2×"_s,    u"3×"_s};
    // One sound track: no choice of track.
    Shown plain = showView(u"clip.webm"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!plain.view->player()->audioTracks().isEmpty(), 30'000);
    openMenu(plain.view->speedAndAudioMenu());
    QCOMPARE(texts(plain.view->speedAndAudioMenu()), speeds);

    // Two tracks add the section; a second opening adds nothing.
    Shown movie = showView(u"movie.mkv"_s);
    VlcPlayer *player = movie.view->player();
    // Three are the off entry and the movie's two sound tracks.
    QTRY_VERIFY_WITH_TIMEOUT(player->audioTracks().size() == 3, 30'000);
    QMenu *menu = movie.view->speedAndAudioMenu();
    openMenu(menu);
    const QStringList once = texts(menu);
    // Eight entries for the speeds and their heading, then a separator, the "Audio" heading and
    // one entry for each of the two tracks: twelve in all.
    QCOMPARE(once.size(), speeds.size() + 4);
    QCOMPARE(once.at(speeds.size()), u"---"_s);
    QCOMPARE(once.at(speeds.size() + 1), u"Audio"_s);
    QVERIFY(!menu->actions().first()->isEnabled());
    QCOMPARE(menu->actions().first()->text(), u"Speed"_s);
    openMenu(menu);
    QCOMPARE(texts(menu), once);

    // The rate set while paused is marked at the next opening.
    player->pause();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 10'000);
    // Index 5 counts from the heading at 0: 0.5× is 1, 0.75× is 2, Normal is 3, 1.25× is 4 and
    // 1.5× is 5. The entry carries the rate as a percentage, 150. The text is copied because the
    // menu is filled again before it is compared.
    const QString oneAndAHalf = menu->actions().at(5)->text();
    QCOMPARE(menu->actions().at(5)->data().toInt(), 150);
    menu->actions().at(5)->trigger();
    openMenu(menu);
    QCOMPARE(checkedText(menu), oneAndAHalf);
    QVERIFY(std::abs(player->rate() - 1.5f) < 0.01f);

    // The second track becomes the current one.
    QAction *second = menu->actions().last();
    // The entry's data is the id of its track, which is what the player reports once the switch
    // has happened. The menu is not opened in between, so the action is still the one triggered.
    second->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(player->currentAudioTrack(), second->data().toInt(), 10'000);
}

void VLCPlayerViewTest::loadedSubtitleBecomesCurrent()
{
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    VlcPlayer *player = view->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->subtitleTracks().size() == 2, 30'000);

    // Returns with the dialog open instead of waiting for an answer, which is why the test can go
    // on and find it among the window's children.
    view->loadSubtitleFile();
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shown.window->findChild<QFileDialog *>()) && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // Compared as canonical paths, so a temporary directory reached through a link still matches.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
    dialog->selectFile(path(u"subs.srt"_s));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides the public slot

    // A third entry, and the current one.
    QTRY_VERIFY_WITH_TIMEOUT(player->subtitleTracks().size() == 3, 20'000);
    QTRY_COMPARE_WITH_TIMEOUT(player->currentSubtitle(), player->subtitleTracks().last().id,
                              20'000);
    openMenu(view->subtitlesMenu());
    // Off, the movie's own track, the loaded one, a separator and the entry for loading: five,
    // with the loaded track at index 2.
    QCOMPARE(texts(view->subtitlesMenu()).size(), 5);
    QCOMPARE(checkedText(view->subtitlesMenu()), texts(view->subtitlesMenu()).at(2));
}

void VLCPlayerViewTest::barFadesOnlyWhilePlayingAndIdle()
{
    Shown shown = showView(u"movie.mkv"_s);
    VLCPlayerView *view = shown.view;
    QTRY_VERIFY_WITH_TIMEOUT(view->player()->isPlaying(), 30'000);
    const QPoint away(20, 20);
    moveMouse(view->surface(), away);
    QCOMPARE(view->controlBarOpacity(), 1.0);
    // Covers both the hide delay and the fade that follows it.
    QTRY_COMPARE_WITH_TIMEOUT(view->controlBarOpacity(), 0.0, 15'000);
    QCOMPARE(view->cursor().shape(), Qt::BlankCursor);

    // Movement brings both back.
    moveMouse(view->surface(), away + QPoint(5, 5));
    QCOMPARE(view->controlBarOpacity(), 1.0);
    QVERIFY(view->cursor().shape() != Qt::BlankCursor);

    // Under the mouse the bar stays.
    moveMouse(view->controlBar(), view->controlBar()->rect().center());
    // The video is still playing, so the mouse resting on the bar is the one thing that holds it
    // there.
    Test::watchNothingHappens(VLCPlayerView::hideDelay + 1500);
    QCOMPARE(view->controlBarOpacity(), 1.0);

    // Paused, it stays too.
    view->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!view->player()->isPlaying(), 10'000);
    // Moved off the bar first, or the bar would stay because of the mouse and the pause would go
    // unchecked.
    moveMouse(view->surface(), away);
    Test::watchNothingHappens(VLCPlayerView::hideDelay + 1500);
    QCOMPARE(view->controlBarOpacity(), 1.0);
}

void VLCPlayerViewTest::doubleClickTogglesFullScreen()
{
    Shown shown = showView(u"clip.webm"_s);
    QTest::mouseDClick(shown.view->surface(), Qt::LeftButton, {}, QPoint(30, 30));
    // The window around the view changes its state, and the window system may take a while to do
    // it, so the state is polled.
    QTRY_VERIFY(shown.window->windowState() & Qt::WindowFullScreen);
    QTest::mouseDClick(shown.view->surface(), Qt::LeftButton, {}, QPoint(30, 30));
    QTRY_VERIFY(!(shown.window->windowState() & Qt::WindowFullScreen));
}

void VLCPlayerViewTest::destroyingAPlayingViewIsClean()
{
    // Deleted while frames arrive, with and without being stopped first: libVLC's
    // threads must never reach the view or its buffers afterwards.
    for (bool stopFirst : {false, true}) {
        Shown shown = showView(u"movie.mkv"_s);
        // A picture on the surface shows that libVLC's threads are at work when the view is taken
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.view->surface()->currentImage().isNull(), 30'000);
        if (stopFirst)
            shown.view->stopViewer();
        shown.window.reset();
        // Leaves late calls and queued events time to arrive while the test can still notice them.
        Test::watchNothingHappens(300);
    }
}

// A FIFO under a media file's name is refused before libVLC sees it, the view naming the
// file, and holds nothing up: the next file plays.
void VLCPlayerViewTest::fifoUnderAMediaNameIsRefused()
{
    const QByteArray fifo = QFile::encodeName(path(u"x.mp4"_s));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // Runs however the test ends, also when a check returns early, so the FIFO does not stay
    // behind in the shared directory.
    const auto removeFifo = qScopeGuard([&fifo] { QFile::remove(QFile::decodeName(fifo)); });
    Shown refused = showView(u"x.mp4"_s);
    // Opening a FIFO for reading normally blocks until something writes to it, so a label that
    // appears at all shows that nothing got stuck there.
    QTRY_VERIFY(refused.view->unavailableLabel() != nullptr);
    QVERIFY(refused.view->unavailableLabel()->isVisible());
    QCOMPARE(refused.view->unavailableLabel()->text(),
             u"“x.mp4” can’t be played: it isn’t a regular file."_s);
    // The view shows the player's own wording, so both must be the same text.
    QCOMPARE(refused.view->player()->refusal(), refused.view->unavailableLabel()->text());
    QCOMPARE(refused.view->player()->state(), VlcPlayer::State::error);
    QVERIFY(!refused.view->player()->isPlaying());
    // A refresh must not put a time on a player that has no media.
    refused.view->refreshPlayback();
    QCOMPARE(refused.view->remainingLabel()->text(), QString());

    Shown next = showView(u"clip.webm"_s);
    QTRY_COMPARE_WITH_TIMEOUT(next.view->surface()->videoSize(), QSize(160, 120), 30'000);
    QVERIFY(hasColour(next.view->surface()->currentImage()));
    // Takes the refused view down first, while the other still exists; left to the end of the
    // scope, they would go in the reverse order.
    refused.window.reset();
    next.window.reset();
}

// The widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(VLCPlayerViewTest)
#include "VLCPlayerViewTest.moc"
