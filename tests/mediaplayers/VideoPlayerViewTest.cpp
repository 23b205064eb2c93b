/*
 * Drives the video player view the way a user does: playing, choosing subtitles and speed,
 * seeking, picture in picture, selecting text in a paused frame, and trimming. initTestCase makes
 * the movies and subtitle files in one folder that the tests share, so a file added beside
 * Movie.mp4 changes what later tests see. Most tests get a view from openView, fix its position
 * with pauseAt, act, and then wait with a time limit, because playback, subtitle reading and text
 * recognition finish later. The two tests about missing packages run themselves again in a child
 * process, which an environment variable tells apart from the parent.
 */
#include "mediaplayers/VideoPlayerView.h"

#include "desktop/NowPlayingService.h"
#include "media/FrameText.h"
#include "model/FileItem.h"
#include "support/HiddenFiles.h"
#include "support/MediaFixtures.h"
#include "support/PrivateBus.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "viewerui/AudioPlayerView.h"
#include "viewerui/FrameTextLayer.h"
#include "viewerui/TrimDialog.h"
#include "viewerui/TrimRangeSlider.h"
#include "viewerui/VideoSurface.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class VideoPlayerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void framesReachTheSurface();
    void sidecarsListedAndFirstLoaded();
    void cueFontFollowsThePicture();
    void speedChosenWhilePaused();
    void skipBackStopsAtStart();
    void timelineClickSeeks();
    void desktopMediaControlsSteerThePlayer();
    void pictureInPictureOpensAndCloses();
    void pausedFrameTextIsSelectable();
    void addedSidecarAppearsAtNextOpening();
    void unreadableSubtitleFileLeavesNoCues();
    void fifoSidecarLeavesNoCues();
    void stopTwiceIsHarmless();
    void trimBeepsWhileDurationUnknown();
    void missingRecognitionNamesItsPackage();
    void missingPluginNamesItsPackage_data();
    void missingPluginNamesItsPackage();
    void trimShowsCopyInBrowser();
    void trimFailureShowsSheet();
    void factoryGivesMoviesThisPlayer_data();
    void factoryGivesMoviesThisPlayer();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A view on `name`, in a shown window of its own, once the player knows the
    // file's length.
    std::unique_ptr<VideoPlayerView> openView(const QString &name, RevealItems reveal = {});
    // Pauses and waits for the position to settle at `milliseconds`.
    static bool pauseAt(VideoPlayerView &view, qint64 milliseconds);
    // Gives null when no submenu has exactly this title. Callers emit aboutToShow first, and look
    // the submenu up again after the next one instead of keeping the pointer.
    static QMenu *submenu(QMenu *menu, const QString &title);
    // Shows a separator as "-", so one list comparison covers the items, their order and the
    // dividing lines.
    static QStringList titles(QMenu *menu);
    QTemporaryDir m_dir;
    // A member, so that the bus keeps running until the test object goes and not just during
    // initTestCase.
    std::unique_ptr<Test::PrivateBus> m_bus;
};

namespace {

// The cues meet at 3.0 seconds: times such as 1.5 and 2.0 fall in the first, 3.5 in the second.
// Tests wait for a count of two to know that this file has been read.
const QString srtEnglish = u"1\n00:00:01,000 --> 00:00:03,000\nHello there\n\n"
                           "2\n00:00:03,000 --> 00:00:04,500\nSecond line\n"_s;

// What the player says where the picture would be; empty while it shows none.
QString unavailableNotice(const VideoPlayerView &view)
{
    // isVisible is also false while a parent is hidden, so the view must have been shown before
    // this can return any text.
    auto *label = view.findChild<QLabel *>(u"viewerUnavailable"_s);
    return label != nullptr && label->isVisible() ? label->text() : QString();
}

} // namespace

void VideoPlayerViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The desktop's media controls talk to the player over a bus of the test's own,
    // set before anything asks for the session bus.
    m_bus = std::make_unique<Test::PrivateBus>();
    // The address is empty when no bus could be started. The variable is then left alone, and the
    // test of the media controls skips itself.
    if (!m_bus->address().isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    // A failure here stops the whole run with this hint, before any movie is made or played.
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    // Five seconds of H.264 and AAC; a bright pattern, never black.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25"_s,
                            u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=44100"_s,
                            u"-t"_s, u"5"_s, u"-c:v"_s, u"libx264"_s, u"-g"_s, u"25"_s,
                            u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s},
                           path(u"Movie.mp4"_s)));
    // The lower-case "movie" still belongs to Movie.mp4. "movie.en.srt" sorts before "movie.srt"
    // because "e" comes before "s", which makes it the one loaded at opening.
    QVERIFY(writeFile(path(u"movie.en.srt"_s), srtEnglish.toUtf8()));
    // One cue over the full five seconds, so it is due wherever the movie is paused.
    QVERIFY(writeFile(path(u"movie.srt"_s), "1\n00:00:00,000 --> 00:00:05,000\nPlain subtitles\n"));
    // The same content under another base name, so the subtitle files above do not belong to it.
    QVERIFY(QFile::copy(path(u"Movie.mp4"_s), path(u"scene.mov"_s)));
    // A title card: dark text on white, as a paused frame with words shows it.
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"color=c=white:size=640x360:rate=25,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/"
         "DejaVuSans.ttf:text=Vorel:fontsize=96:fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2"_s,
         u"-t"_s, u"2"_s, u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s},
        path(u"title.mp4"_s)));
    QVERIFY(QFile::copy(path(u"Movie.mp4"_s), path(u"phone.3gp"_s)));
    // Text under a movie's name, for the case of a file the player cannot open.
    QVERIFY(writeFile(path(u"broken.mp4"_s), "not a movie at all"));
    QVERIFY(
        makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=2"_s, u"-c:a"_s, u"aac"_s},
                       path(u"song.m4a"_s)));
}

// Returns null if no duration arrives within 30 seconds, so callers must check the result before
// using it. Playback is not started here; framesReachTheSurface relies on the view doing that by
// itself.
std::unique_ptr<VideoPlayerView> VideoPlayerViewTest::openView(const QString &name,
                                                               RevealItems reveal)
{
    auto view =
        std::make_unique<VideoPlayerView>(QUrl::fromLocalFile(path(name)), std::move(reveal));
    view->resize(640, 480);
    view->show();
    // If the duration is already known its signal has been sent, and waiting for it would run into
    // the time limit.
    if (view->player()->duration() <= 0) {
        QSignalSpy known(view->player(), &QMediaPlayer::durationChanged);
        if (!known.wait(30'000))
            return {};
    }
    return view;
}

bool VideoPlayerViewTest::pauseAt(VideoPlayerView &view, qint64 milliseconds)
{
    view.player()->pause();
    // The seek waits until the pause holds. While playing, the position would run on and could
    // leave the narrow range accepted below.
    if (!QTest::qWaitFor(
            [&] { return view.player()->playbackState() == QMediaPlayer::PausedState; }, 20'000))
        return false;
    // A seek need not land on the exact millisecond: for 1500, positions from 1451 to 1549 count
    // as reached.
    view.player()->setPosition(milliseconds);
    return QTest::qWaitFor([&] { return std::abs(view.player()->position() - milliseconds) < 50; },
                           20'000);
}

QMenu *VideoPlayerViewTest::submenu(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        // A plain item with the same title does not match; it must open a menu.
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

QStringList VideoPlayerViewTest::titles(QMenu *menu)
{
    QStringList result;
    for (QAction *action : menu->actions())
        result << (action->isSeparator() ? u"-"_s : action->text());
    return result;
}

void VideoPlayerViewTest::framesReachTheSurface()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // The first frame comes some time after opening, so the image is null at first.
    QTRY_VERIFY_WITH_TIMEOUT(!view->surface()->currentImage().isNull(), 30'000);
    const QImage frame = view->surface()->currentImage();
    bool lit = false;
    // Looks at one pixel in eight each way and stops at the first that is brighter than 40 of 255,
    // which is enough to tell the test pattern from a black picture.
    for (int y = 0; y < frame.height() && !lit; y += 8) {
        for (int x = 0; x < frame.width() && !lit; x += 8)
            lit = qGray(frame.pixel(x, y)) > 40;
    }
    QVERIFY(lit);
    QCOMPARE(view->player()->playbackState(), QMediaPlayer::PlayingState);
    // The playing state alone does not show that time passes; a growing position does.
    QTRY_VERIFY_WITH_TIMEOUT(view->player()->position() > 200, 30'000);
    // The bar lies on top of the picture.
    QVERIFY(view->controlBar()->isVisible());
    QCOMPARE(view->controlBar()->parentWidget(), view->surface());
}

void VideoPlayerViewTest::sidecarsListedAndFirstLoaded()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    const QUrl english = QUrl::fromLocalFile(path(u"movie.en.srt"_s));
    // Listing the sidecars and reading the chosen one are separate steps, so the file is awaited
    // first and its cues after it.
    QTRY_COMPARE_WITH_TIMEOUT(view->subtitleFile(), std::optional<QUrl>(english), 20'000);
    QTRY_COMPARE_WITH_TIMEOUT(view->cues().size(), 2, 20'000);

    // The cue shows at its time while paused, without waiting for the timer.
    QVERIFY(pauseAt(*view, 1500));
    // showSubtitle takes seconds, whereas pauseAt and the player count in milliseconds.
    view->showSubtitle(1.5);
    QVERIFY(view->subtitleLabel()->isVisible());
    QCOMPARE(view->subtitleLabel()->text(), u"Hello there"_s);

    QMenu *menu = view->contextMenu();
    // Emitting the signal by hand brings the menu up to date as opening it would, without a popup
    // on the screen.
    Q_EMIT menu->aboutToShow();
    QMenu *subtitles = submenu(menu, u"Subtitles"_s);
    QVERIFY(subtitles);
    QCOMPARE(titles(subtitles), (QStringList{u"Off"_s, u"movie.en.srt"_s, u"movie.srt"_s, u"-"_s,
                                             u"Load Subtitle File…"_s}));
    // Item 0 is Off, followed by the files in their listed order, so item 1 is the sidecar loaded
    // at opening.
    QVERIFY(subtitles->actions().at(1)->isChecked());
    QVERIFY(!subtitles->actions().at(0)->isChecked());
    QCOMPARE(titles(menu), (QStringList{u"Subtitles"_s, u"Speed"_s, u"-"_s, u"Trim…"_s}));

    // "Off" hides the cue at once.
    subtitles->actions().at(0)->trigger();
    QVERIFY(!view->subtitleLabel()->isVisible());
    QVERIFY(!view->subtitleFile());
    // The check mark is read after another opening, with the submenu looked up afresh.
    Q_EMIT menu->aboutToShow();
    QVERIFY(submenu(menu, u"Subtitles"_s)->actions().at(0)->isChecked());

    // Choosing a file shows its cue for the paused position as soon as it is read.
    QSignalSpy loaded(view.get(), &VideoPlayerView::subtitlesLoaded);
    // The spy above exists before the click, so the signal cannot slip by between choosing and
    // waiting. Item 2 is movie.srt, whose single cue covers the paused position.
    submenu(menu, u"Subtitles"_s)->actions().at(2)->trigger();
    QVERIFY(loaded.wait(20'000));
    QVERIFY(view->subtitleLabel()->isVisible());
    QCOMPARE(view->subtitleLabel()->text(), u"Plain subtitles"_s);
}

void VideoPlayerViewTest::cueFontFollowsThePicture()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // Sized first: the 100 ms timer may show the cue before the test asks.
    view->resize(1440, 1080);
    // Font, width and place can be checked once the cues are read and a picture has arrived to
    // measure against.
    QTRY_COMPARE_WITH_TIMEOUT(view->cues().size(), 2, 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(!view->surface()->currentImage().isNull(), 30'000);
    QVERIFY(pauseAt(*view, 1500));

    // A 4:3 picture 1080 high gives 54 points.
    view->showSubtitle(1.5);
    QCOMPARE(view->subtitleLabel()->text(), u"Hello there"_s);
    // The size is a twentieth of the picture's height: 1080 / 20 = 54.
    QCOMPARE(view->subtitleLabel()->font().pointSizeF(), 54.0);
    // The cue may take up at most 86 percent of the width, here 1238 of 1440 pixels.
    QVERIFY(view->subtitleLabel()->width() <= int(1440 * 0.86));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The label ends 64
    // pixels above the lower edge, at 1016.
    QCOMPARE(view->subtitleLabel()->geometry().bottom() + 1, 1080 - 64);

    // The same cue across a resize keeps its font; the next cue takes the new size.
    view->resize(400, 300);
    // 2.0 is still inside the first cue. There must be no wait between these calls and their
    // checks: the timer could put back the cue of the paused position, 1.5.
    view->showSubtitle(2.0);
    QCOMPARE(view->subtitleLabel()->font().pointSizeF(), 54.0);
    view->showSubtitle(3.5);
    QCOMPARE(view->subtitleLabel()->text(), u"Second line"_s);
    // 300 / 20 = 15.
    QCOMPARE(view->subtitleLabel()->font().pointSizeF(), 15.0);

    // Small windows never go below 14 points.
    view->resize(220, 140);
    // Going back to the first cue is a change of cue again, so its font is worked out anew: 140 /
    // 20 = 7, raised to 14.
    view->showSubtitle(1.5);
    QCOMPARE(view->subtitleLabel()->font().pointSizeF(), 14.0);
    QCOMPARE(view->subtitleLabel()->font().weight(), QFont::DemiBold);
}

void VideoPlayerViewTest::speedChosenWhilePaused()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    QVERIFY(pauseAt(*view, 500));
    // Choosing a speed must not start a paused player. The state is checked at once and again
    // after 200 ms, since a start could come late.
    view->chooseSpeed(2.0f);
    QCOMPARE(view->player()->playbackState(), QMediaPlayer::PausedState);
    Test::watchNothingHappens(200);
    QCOMPARE(view->player()->playbackState(), QMediaPlayer::PausedState);

    Q_EMIT view->contextMenu()->aboutToShow();
    QMenu *speed = submenu(view->contextMenu(), u"Speed"_s);
    QVERIFY(speed);
    QCOMPARE(titles(speed), (QStringList{u"0.5×"_s, u"0.75×"_s, u"Normal"_s, u"1.25×"_s, u"1.5×"_s,
                                         u"2×"_s, u"3×"_s}));
    QStringList checked;
    QList<int> tags;
    for (QAction *action : speed->actions()) {
        // An item carries its speed in hundredths, so 0.75× is 75 and the values compare as whole
        // numbers.
        tags << action->data().toInt();
        if (action->isChecked())
            checked << action->text();
    }
    // Exactly one item is checked, and it is the speed chosen while paused, before the player has
    // run at it.
    QCOMPARE(checked, QStringList{u"2×"_s});
    QCOMPARE(tags, (QList<int>{50, 75, 100, 125, 150, 200, 300}));

    view->togglePlayPause();
    QTRY_COMPARE_WITH_TIMEOUT(view->player()->playbackState(), QMediaPlayer::PlayingState, 20'000);
    // The speed chosen during the pause takes effect with playing.
    QCOMPARE(view->player()->playbackRate(), 2.0);

    // While playing, a choice applies at once; the menu item carries it as its tag.
    speed->actions().at(0)->trigger();
    QCOMPARE(view->player()->playbackRate(), 0.5);
    // The choice is also remembered as the default rate, not just set on the running player.
    QCOMPARE(view->defaultRate(), 0.5f);
}

void VideoPlayerViewTest::skipBackStopsAtStart()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    QVERIFY(pauseAt(*view, 3000));
    // 3000 ms less 10 seconds would be -7000, so the skip has to end at 0.
    view->skipSeconds(-10);
    QTRY_COMPARE_WITH_TIMEOUT(view->player()->position(), qint64(0), 20'000);
    // Skips from the start just reached; the wait before it makes 2000 the place to expect.
    view->skipSeconds(2);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(view->player()->position() - 2000) < 50, 20'000);
}

// A click on the timeline's groove goes to the clicked place, not a page towards it.
void VideoPlayerViewTest::timelineClickSeeks()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // Paused at the start, so a later move can come from the click alone.
    QVERIFY(pauseAt(*view, 0));
    QSlider *timeline = view->positionSlider();
    // The slider has no range until the duration reaches it, and a click could not be turned into
    // a time before that.
    QTRY_VERIFY_WITH_TIMEOUT(timeline->maximum() > 0, 20'000);
    // The bar fades in when the pointer moves over the view.
    QTest::mouseMove(view.get(), QPoint(320, 440));
    QTRY_VERIFY(timeline->isVisible());
    const QPoint threeQuarters(timeline->width() * 3 / 4, timeline->height() / 2);
    QTest::mouseClick(timeline, Qt::LeftButton, {}, threeQuarters);
    // For about 5000 ms the click means 3750. A tenth of the duration is allowed either way,
    // roughly 3250 to 4250, as a pixel stands for many milliseconds.
    const qint64 duration = view->player()->duration();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::abs(view->player()->position() - duration * 3 / 4) < duration / 10, 20'000);
}

// What the desktop's play and pause keys send reaches the player that plays.
void VideoPlayerViewTest::desktopMediaControlsSteerThePlayer()
{
    if (!m_bus || m_bus->address().isEmpty())
        QSKIP("no private bus: dbus-daemon is missing");
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->player()->playbackState(), QMediaPlayer::PlayingState, 20'000);
    // A second connection to the same bus plays the part of the desktop, so the calls really
    // travel over the bus.
    QDBusConnection desktop = QDBusConnection::connectToBus(m_bus->address(), u"desktop"_s);
    // The service takes its name on the bus some time after playback begins; calls sent earlier
    // would find nobody.
    QTRY_VERIFY_WITH_TIMEOUT(
        desktop.interface()->isServiceRegistered(QString(NowPlayingService::serviceName)), 20'000);
    // The calls do not wait for a reply. The service answers from this same process, and a
    // blocking call could hold up the event loop that has to deliver it. The waits after each call
    // run that loop.
    const auto send = [&desktop](const QString &method) {
        desktop.asyncCall(QDBusMessage::createMethodCall(
            QString(NowPlayingService::serviceName), QString(NowPlayingService::objectPath),
            u"org.mpris.MediaPlayer2.Player"_s, method));
    };
    send(u"Pause"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view->player()->playbackState(), QMediaPlayer::PausedState, 20'000);
    // PlayPause toggles, so it resumes only because the pause before it has been awaited.
    send(u"PlayPause"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view->player()->playbackState(), QMediaPlayer::PlayingState, 20'000);
    QCOMPARE(NowPlayingService::shared().state().title, u"Movie.mp4"_s);
    // A view that goes must give up the controls, or the desktop's keys would still point at a
    // player that is gone.
    view.reset();
    QVERIFY(!NowPlayingService::shared().owner());
    // Named connections stay in a table for the whole process until they are dropped by name.
    QDBusConnection::disconnectFromBus(u"desktop"_s);
}

void VideoPlayerViewTest::pictureInPictureOpensAndCloses()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // One and the same surface moves between the windows, so its window() tells where the picture
    // is.
    VideoSurface *surface = view->findChild<VideoSurface *>();
    QVERIFY(surface);
    view->togglePictureInPicture();
    QVERIFY(view->isInPictureInPicture());
    QWidget *small = surface->window();
    QCOMPARE(small->objectName(), u"pictureInPicture"_s);
    QVERIFY(small->isVisible());
    QVERIFY(small->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(small->windowFlags() & Qt::FramelessWindowHint);
    // The small window has to be narrower than the 640 pixels of the viewer.
    QVERIFY(small->width() < view->width());
    // Its close button brings the picture back into the viewer.
    auto *back = small->findChild<QToolButton *>(u"pictureInPictureBack"_s);
    QVERIFY(back);
    // The QPointer turns null when the window is deleted. That may happen after click() returns,
    // hence the wait.
    const QPointer<QWidget> gone(small);
    back->click();
    QTRY_VERIFY(gone.isNull());
    QVERIFY(!view->isInPictureInPicture());
    QCOMPARE(surface->window(), view.get());
    QVERIFY(surface->isVisible());
    // Opened again and the view closed meanwhile: nothing is left behind.
    view->togglePictureInPicture();
    // Must be a separate window again; otherwise its end would merely be the end of the view.
    const QPointer<QWidget> second(surface->window());
    QVERIFY(second != view.get());
    view.reset();
    QTRY_VERIFY(second.isNull());
}

// A paused frame's words can be selected and copied, as text on a page can.
void VideoPlayerViewTest::pausedFrameTextIsSelectable()
{
    auto view = openView(u"title.mp4"_s);
    QVERIFY(view);
    QVERIFY(pauseAt(*view, 1000));
    FrameTextLayer *layer = view->frameText();
    // The words are read in the background after the pause, which can take long on a slow machine,
    // so the limit is a minute.
    QTRY_VERIFY_WITH_TIMEOUT(!layer->words().isEmpty(), 60'000);
    QCOMPARE(wordsText(layer->words()), u"Vorel"_s);
    // Playing again takes the words away; pausing reads them again.
    view->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(layer->words().isEmpty(), 20'000);
    // Another position than before, so the words come from a newly paused frame.
    QVERIFY(pauseAt(*view, 500));
    QTRY_VERIFY_WITH_TIMEOUT(!layer->words().isEmpty(), 60'000);
    // A drag across the word selects it; Ctrl+C copies it.
    VideoSurface *surface = view->findChild<VideoSurface *>();
    // A word's box is in pixels of the frame, and the mouse needs widget positions. The two pixels
    // taken off at the corners below keep the press and the release inside the word.
    const QRect word = surface->widgetRectOfFrame(layer->words().first().box).toRect();
    QTest::mousePress(layer, Qt::LeftButton, {}, word.topLeft() + QPoint(2, 2));
    QTest::mouseMove(layer, word.bottomRight() - QPoint(2, 2));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, word.bottomRight() - QPoint(2, 2));
    QCOMPARE(layer->selectedText(), u"Vorel"_s);
    // Emptied first, so text left from earlier cannot make the check pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(layer, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"Vorel"_s);
}

void VideoPlayerViewTest::addedSidecarAppearsAtNextOpening()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    QMenu *menu = view->contextMenu();
    // This opening gives the list of two files known before the new one is written.
    Q_EMIT menu->aboutToShow();
    QTRY_COMPARE_WITH_TIMEOUT(view->sidecarFiles().size(), 2, 20'000);

    QVERIFY(writeFile(path(u"movie.zz.vtt"_s), "WEBVTT\n\n00:01.000 --> 00:02.000\nLater\n"));
    // An opening starts a new listing in the background, so the file appears in the menu at the
    // opening after that. The spy is made first so as not to miss the end of the listing.
    QSignalSpy listed(view.get(), &VideoPlayerView::sidecarsListed);
    Q_EMIT menu->aboutToShow();
    QVERIFY(listed.wait(20'000));
    Q_EMIT menu->aboutToShow();
    QVERIFY(titles(submenu(menu, u"Subtitles"_s)).contains(u"movie.zz.vtt"_s));
    // Other tests expect exactly two sidecars beside Movie.mp4.
    QVERIFY(QFile::remove(path(u"movie.zz.vtt"_s)));
}

void VideoPlayerViewTest::unreadableSubtitleFileLeavesNoCues()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // Waits for the sidecar loaded at opening. The empty list below then shows that cues were
    // cleared, and the spy cannot mistake that earlier load for this one.
    QTRY_COMPARE_WITH_TIMEOUT(view->cues().size(), 2, 20'000);
    const QUrl missing = QUrl::fromLocalFile(path(u"gone.srt"_s));
    QSignalSpy loaded(view.get(), &VideoPlayerView::subtitlesLoaded);
    view->chooseSubtitles(missing);
    QVERIFY(loaded.wait(20'000));
    QVERIFY(view->cues().isEmpty());
    QVERIFY(!view->subtitleLabel()->isVisible());
    // The file stays chosen although nothing could be read from it.
    QCOMPARE(view->subtitleFile(), std::optional<QUrl>(missing));
}

void VideoPlayerViewTest::fifoSidecarLeavesNoCues()
{
    // A FIFO named like a sidecar is picked by its name; reading it must fail at once
    // rather than wait for a writer that never comes.
    QVERIFY(QFile::copy(path(u"Movie.mp4"_s), path(u"piped.mp4"_s)));
    QVERIFY(::mkfifo(QFile::encodeName(path(u"piped.srt"_s)).constData(), 0600) == 0);
    // The view is made here rather than by openView, whose wait for the duration could let the
    // signal pass before the spy exists.
    auto view =
        std::make_unique<VideoPlayerView>(QUrl::fromLocalFile(path(u"piped.mp4"_s)), RevealItems());
    QSignalSpy loaded(view.get(), &VideoPlayerView::subtitlesLoaded);
    view->resize(640, 480);
    view->show();
    QVERIFY(loaded.wait(20'000));
    // Checked along with the empty cues, so the test cannot pass because the FIFO was simply not
    // picked.
    QCOMPARE(view->subtitleFile(), std::optional(QUrl::fromLocalFile(path(u"piped.srt"_s))));
    QVERIFY(view->cues().isEmpty());
}

void VideoPlayerViewTest::stopTwiceIsHarmless()
{
    auto view = openView(u"Movie.mp4"_s);
    QVERIFY(view);
    // The second call finds the view already stopped and must change nothing.
    view->stopViewer();
    view->stopViewer();
    // The player may take a moment to leave the playing state, whereas isStopped belongs to the
    // view itself.
    QTRY_VERIFY_WITH_TIMEOUT(view->player()->playbackState() != QMediaPlayer::PlayingState, 20'000);
    QVERIFY(view->isStopped());
}

void VideoPlayerViewTest::trimBeepsWhileDurationUnknown()
{
    // A file the player cannot open says so where the picture would be, not a black
    // area at 0:00 with live controls; Trim has no range to offer.
    VideoPlayerView view(QUrl::fromLocalFile(path(u"broken.mp4"_s)));
    // openView cannot be used here: it waits for a duration, which this file never gets.
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto notice = [&view] { return unavailableNotice(view); };
    // The sentence stands alone, with no package named after it: the file is at fault here, not a
    // missing plug-in.
    QTRY_COMPARE_WITH_TIMEOUT(notice(), u"This file can\u2019t be played."_s, 30'000);
    QVERIFY(!view.controlBar()->isVisible());
    view.trim();
    // The dialog would be a child of the view, so finding none means that trim() ended without
    // opening it.
    QVERIFY(!view.findChild<TrimDialog *>());
}

// Without the text recognition library (a Recommends of the package), a paused picture
// says above it which package to install, and that its text can't be selected. The
// library is hidden in a child run's own mount namespace.
void VideoPlayerViewTest::missingRecognitionNamesItsPackage()
{
    // This function runs twice. The parent run skips this block, finds the library and starts a
    // child with the variable set; the child comes in here and finds the library hidden.
    if (qEnvironmentVariableIsSet("VOREL_RECOGNITION_HIDDEN")) {
        auto view = openView(u"title.mp4"_s);
        QVERIFY(view);
        QVERIFY(pauseAt(*view, 1000));
        const auto notice = [&view] {
            auto *label = view->findChild<QLabel *>(u"frameTextNotice"_s);
            return label != nullptr && label->isVisible() ? label->text() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(notice(),
                                  u"Text in the picture can\u2019t be selected. Install the "
                                  u"package \u201clibtesseract5\u201d, which provides "
                                  u"libtesseract.so.5."_s,
                                  60'000);
        QVERIFY(view->frameText()->words().isEmpty());
        // Playing again takes the notice away with the words.
        view->togglePlayPause();
        QTRY_COMPARE_WITH_TIMEOUT(notice(), QString(), 20'000);
        // The child must end here, or it would try to start a child of its own.
        return;
    }
    // Read here first: the library to hide is the one this system opens.
    QImage blank(64, 32, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Recognising an empty white picture gives no words, but it makes this process open the
    // library, which mappedFiles can then find.
    QVERIFY(recognizeWords(blank).isEmpty());
    QCOMPARE(missingRecognitionMessage(), QString());
    const QStringList library = Test::mappedFiles("/libtesseract.so");
    // Exactly one file must match. With none, nothing would be hidden and the child would test the
    // normal case.
    QCOMPARE(library.size(), 1);
    // The child gets the name of the running test, so it goes through this function and not the
    // whole suite.
    const Test::HiddenRun run =
        Test::runWithFilesHidden(library, {}, QString::fromLatin1(QTest::currentTestFunction()),
                                 u"VOREL_RECOGNITION_HIDDEN"_s, u"1"_s);
    if (!run.isPossible)
        QSKIP("Hiding the library needs a user namespace (unshare -rm)");
    // The child's output is passed on, as its own failed check is the useful message.
    QVERIFY2(run.passed, run.output.constData());
}

// Where the media stack's plug-ins for MP4 (Recommends of the package) are missing, the
// notice says which package to install. They are hidden in a child run's own mount
// namespace, with a plug-in registry of its own.
void VideoPlayerViewTest::missingPluginNamesItsPackage_data()
{
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QString>("message");
    const QString unplayable = u"This file can\u2019t be played. "_s;
    const QString good = u"Install the package \u201cgstreamer1.0-plugins-good\u201d."_s;
    const QString codecs = u"Install the package \u201cgstreamer1.0-libav\u201d."_s;
    // The message names one package per missing part, the demuxer's before the codecs'. The first
    // text ends with a blank, so the next row has to add one only between the two packages.
    QTest::newRow("demuxer") << QStringList{u"libgstisomp4.so"_s} << unplayable + good;
    QTest::newRow("demuxer and codecs") << QStringList{u"libgstisomp4.so"_s, u"libgstlibav.so"_s}
                                        << unplayable + good + u' ' + codecs;
}

void VideoPlayerViewTest::missingPluginNamesItsPackage()
{
    QFETCH(QStringList, hidden);
    QFETCH(QString, message);
    if (qEnvironmentVariableIsSet("VOREL_PLAYER_PLUGINS_HIDDEN")) {
        // GStreamer remembers its plug-ins in a registry file. A new one keeps the child from
        // relying on an older list and from changing the user's. It has to be set before the first
        // player is made.
        qputenv("GST_REGISTRY", QFile::encodeName(path(u"registry.bin"_s)));
        VideoPlayerView view(QUrl::fromLocalFile(path(u"Movie.mp4"_s)));
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto notice = [&view] { return unavailableNotice(view); };
        QTRY_COMPARE_WITH_TIMEOUT(notice(), message, 30'000);
        return;
    }
    // The plug-ins this system's media stack loads from.
    {
        // Opening a movie makes the media stack load its plug-ins. They stay mapped after the view
        // goes at the end of this block, and the search below relies on that.
        auto view = openView(u"Movie.mp4"_s);
        QVERIFY(view);
    }
    QStringList files;
    for (const QString &name : std::as_const(hidden)) {
        // The folder is part of the pattern, so a library of the same name elsewhere does not
        // match.
        const QStringList mapped = Test::mappedFiles(u"/gstreamer-1.0/"_s.toUtf8() + name.toUtf8());
        QCOMPARE(mapped.size(), 1);
        files += mapped;
    }
    // The row's tag goes to the child too, so it runs this row alone and expects the message that
    // fits the hidden files.
    const Test::HiddenRun run = Test::runWithFilesHidden(
        files, {}, QString::fromLatin1(QTest::currentTestFunction()),
        u"VOREL_PLAYER_PLUGINS_HIDDEN"_s, u"1"_s, QString::fromLatin1(QTest::currentDataTag()));
    if (!run.isPossible)
        QSKIP("Hiding the plug-ins needs a user namespace (unshare -rm)");
    QVERIFY2(run.passed, run.output.constData());
}

void VideoPlayerViewTest::trimShowsCopyInBrowser()
{
    QUrl revealedFolder;
    QSet<QUrl> revealedItems;
    int reveals = 0;
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path(u"scene.mov"_s)));
    item.name = u"scene.mov"_s;
    item.setContentType(u"video/quicktime"_s);
    ViewerContext context;
    // The callback writes to locals by reference. They are declared before the viewer and so
    // outlive it.
    context.revealItems = [&](const QUrl &folder, const QSet<QUrl> &items) {
        revealedFolder = folder;
        revealedItems = items;
        ++reveals;
    };
    // Made by the factory rather than directly, to show that the callback in the context reaches
    // the player.
    std::unique_ptr<QWidget> made(makeViewer(item, ViewerKind::media, context));
    auto *view = qobject_cast<VideoPlayerView *>(made.get());
    QVERIFY(view);
    view->resize(640, 480);
    view->show();
    // Trimming needs a known duration; without one no dialog opens.
    QTRY_VERIFY_WITH_TIMEOUT(view->player()->duration() > 0, 30'000);

    view->trim();
    auto *dialog = view->findChild<TrimDialog *>();
    QVERIFY(dialog);
    // The slider counts in milliseconds and the dialog answers in seconds: 1000 becomes 1.0.
    dialog->rangeSlider()->setRange(1000, 3000);
    QCOMPARE(dialog->start(), 1.0);
    QCOMPARE(dialog->end(), 3.0);
    QSignalSpy finished(view, &VideoPlayerView::trimFinished);
    dialog->accept();
    QVERIFY(finished.wait(60'000));
    // The copy goes beside the original, with the suffix in front of the extension.
    const QUrl copy = QUrl::fromLocalFile(path(u"scene (trimmed).mov"_s));
    QCOMPARE(finished.first().first().toUrl(), copy);
    QVERIFY(QFile::exists(copy.toLocalFile()));
    // One reveal, with the folder and the copy as the single item to select.
    QCOMPARE(reveals, 1);
    QCOMPARE(revealedFolder, QUrl::fromLocalFile(m_dir.path()));
    QCOMPARE(revealedItems, QSet<QUrl>{copy});
    // Leaves the shared folder as it was found.
    QVERIFY(QFile::remove(copy.toLocalFile()));
}

void VideoPlayerViewTest::trimFailureShowsSheet()
{
    int reveals = 0;
    auto view = openView(u"phone.3gp"_s, [&](const QUrl &, const QSet<QUrl> &) { ++reveals; });
    QVERIFY(view);
    // Listed before trimming, so that a half-written copy left behind would show up as a
    // difference.
    const QStringList before = entryNames(m_dir.path());
    view->trim();
    auto *dialog = view->findChild<TrimDialog *>();
    QVERIFY(dialog);
    QSignalSpy finished(view.get(), &VideoPlayerView::trimFinished);
    dialog->accept();
    QVERIFY(finished.wait(60'000));
    // A failed trim still sends trimFinished, with an empty URL in place of the copy's.
    QVERIFY(finished.first().first().toUrl().isEmpty());
    QCOMPARE(reveals, 0);
    QCOMPARE(entryNames(m_dir.path()), before);
    QMessageBox *alert = nullptr;
    // The message may open after the signal, so it is looked up again until it exists; the
    // assignment keeps the pointer for the checks below.
    QTRY_VERIFY((alert = view->findChild<QMessageBox *>()) != nullptr);
    // Only the beginning is fixed; the reason follows the colon and has to mention the file by
    // name.
    QVERIFY2(alert->text().startsWith(u"The trimmed copy couldn’t be saved: "_s),
             qPrintable(alert->text()));
    QVERIFY(alert->text().contains(u"phone.3gp"_s));
    // Blocks the viewer's own window and leaves the others usable.
    QCOMPARE(alert->windowModality(), Qt::WindowModal);
    alert->close();
}

void VideoPlayerViewTest::factoryGivesMoviesThisPlayer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("video");
    QTest::newRow("mov") << u"scene.mov"_s << u"video/quicktime"_s << true;
    QTest::newRow("mp4") << u"Movie.mp4"_s << u"video/mp4"_s << true;
    // Shares its container with MP4 movies, so the content type has to decide, not the format of
    // the file.
    QTest::newRow("m4a goes to the audio player") << u"song.m4a"_s << u"audio/mp4"_s << false;
}

void VideoPlayerViewTest::factoryGivesMoviesThisPlayer()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(bool, video);
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path(name)));
    item.name = name;
    item.setContentType(type);
    std::unique_ptr<QWidget> view(makeViewer(item, ViewerKind::media, ViewerContext{}));
    QVERIFY(view);
    // Both casts are checked, so a viewer of some third kind fails in either case.
    QCOMPARE(qobject_cast<VideoPlayerView *>(view.get()) != nullptr, video);
    QCOMPARE(qobject_cast<AudioPlayerView *>(view.get()) != nullptr, !video);
}

// Widgets need a full QApplication, so unlike a test without a GUI this one needs a display
// platform.
QTEST_MAIN(VideoPlayerViewTest)
#include "VideoPlayerViewTest.moc"
