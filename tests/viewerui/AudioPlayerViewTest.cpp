/*
 * Plays real sounds through the audio view and checks its clock, labels, progress line, ring and
 * menus. ffmpeg makes the shared files once, and openView hands out a view whose opening has
 * ended: with a player, or with a video player in its place when the audio engine refused the
 * file. The first show starts playback, and the periodic refresh runs while the view is visible
 * and playing, so hidden or paused views are redrawn through explicit calls. A sound server has to
 * be given in the environment; the last tests also go through the viewer factory and the viewer
 * window.
 */
#include "viewerui/AudioPlayerView.h"

#include "mediaplayers/VideoPlayerView.h"
#include "support/HiddenFiles.h"
#include "support/MediaFixtures.h"
#include "support/SoundTestMain.h"
#include "support/TestFiles.h"
#include "viewerui/ViewerWindowController.h"
#include "viewerui/ProgressLine.h"
#include "viewerui/RingView.h"
#include "viewerui/ViewerFactory.h"

#include <QComboBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// Plays into the private sound server the test run starts; PULSE_SERVER points at it.
class AudioPlayerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void speedMenu();
    void missingSpectrumLibraryNamesItsPackage();
    void timesBeforePlaying_data();
    void timesBeforePlaying();
    void clickOnTheProgressLineSeeks();
    void skipsClampIntoTheFile();
    void playbackStartsOnTheFirstShowOnly();
    void pausedPlayerLeavesTheProcessAsleep();
    void columnWidth_data();
    void columnWidth();
    void tagsAndCover();
    void factoryGivesAudioItsPlayer_data();
    void factoryGivesAudioItsPlayer();
    void stopEndsPlaybackForGood();
    void refusedFileGoesToTheVideoPlayer();
    void corruptFileSaysItCannotBePlayed();

private:
    FileItem item(const QString &name) const;
    // A view whose file has been opened.
    std::unique_ptr<AudioPlayerView> openView(const QString &name) const;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

// Mono at 8 kHz: long files stay small.
bool makeTone(const QString &output, double seconds)
{
    return makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                           u"sine=frequency=440:sample_rate=8000:duration=%1"_s.arg(seconds),
                           u"-ac"_s, u"1"_s},
                          output);
}

} // namespace

// If a step here fails, Qt Test skips the other tests, so a missing encoder or sound server shows
// up once, with its cause.
void AudioPlayerViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    // The lengths give easy numbers: 42 s reads as -0:42, and three quarters of 200 s is 150 s.
    QVERIFY(makeTone(path(u"forty-two.wav"_s), 42));
    QVERIFY(makeTone(path(u"two-hundred.wav"_s), 200));
    // Zero audio frames give a valid file of no length, the edge case for the times and the
    // progress line.
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-frames:a"_s, u"0"_s},
        path(u"empty.wav"_s)));
    // Has to exist before the tagged file below, which takes it in as its cover. The plain red is
    // looked for later in the middle of the ring.
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:s=32x32"_s, u"-frames:v"_s, u"1"_s},
        path(u"cover.png"_s)));
    // The sound comes from the first input and the picture from the second, marked as an attached
    // picture and not as a video track. Two channels give "Stereo" in the format line, and the
    // title differs from the file name so the change can be seen.
    QVERIFY(makeWithFfmpeg({u"-f"_s,
                            u"lavfi"_s,
                            u"-i"_s,
                            u"sine=frequency=440:duration=3"_s,
                            u"-i"_s,
                            path(u"cover.png"_s),
                            u"-map"_s,
                            u"0"_s,
                            u"-map"_s,
                            u"1"_s,
                            u"-ac"_s,
                            u"2"_s,
                            u"-c:a"_s,
                            u"libmp3lame"_s,
                            u"-b:a"_s,
                            u"128k"_s,
                            u"-c:v"_s,
                            u"png"_s,
                            u"-disposition:v"_s,
                            u"attached_pic"_s,
                            u"-id3v2_version"_s,
                            u"3"_s,
                            u"-metadata"_s,
                            u"title=Night Walk"_s,
                            u"-metadata"_s,
                            u"artist=The Quiet"_s,
                            u"-metadata"_s,
                            u"album=Late Hours"_s},
                           path(u"tagged.mp3"_s)));
    // Audio by its extension alone, which no player can open.
    QVERIFY(writeFile(path(u"text.mp3"_s), "not audio at all"));
    // Sound together with pictures: a movie, which must not get the audio player.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=32x24:rate=5"_s, u"-f"_s,
                            u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s, u"-t"_s, u"1"_s, u"-c:v"_s,
                            u"mpeg4"_s, u"-c:a"_s, u"aac"_s},
                           path(u"movie.mp4"_s)));
    // Sound alone, but in a Matroska container, which goes to another player.
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s, u"-c:a"_s, u"libvorbis"_s},
        path(u"song.mka"_s)));
}

// Without the transform library (a Recommends of the package) the ring shows no spectrum
// and a line under the format says which package to install; the sound still plays. The
// library is hidden in a child run's own mount namespace.
void AudioPlayerViewTest::missingSpectrumLibraryNamesItsPackage()
{
    // The child run enters this same function with the variable set. It has to return from this
    // branch, or it would go on to start a child of its own.
    if (qEnvironmentVariableIsSet("VOREL_SPECTRUM_HIDDEN")) {
        auto view = openView(u"forty-two.wav"_s);
        QVERIFY(view);
        QVERIFY(view->hasPlayer());
        QVERIFY(!view->spectrumNotice()->isHidden());
        QCOMPARE(view->spectrumNotice()->text(),
                 u"The spectrum isn\u2019t shown. Install the package \u201clibfftw3-single3\u201d, "
                 u"which provides libfftw3f.so.3."_s);
        return;
    }
    {
        // The ordinary case first: with the library in place there is no notice.
        auto view = openView(u"forty-two.wav"_s);
        QVERIFY(view);
        QVERIFY(view->spectrumNotice()->isHidden());
    }
    const QStringList library = Test::mappedFiles("/libfftw3f.so");
    // Exactly one path is expected. With none, nothing would be hidden and the child would only
    // repeat the ordinary case.
    QCOMPARE(library.size(), 1);
    // Passes on the name of this test function and the variable that sends the child into the
    // branch above.
    const Test::HiddenRun run =
        Test::runWithFilesHidden(library, {}, QString::fromLatin1(QTest::currentTestFunction()),
                                 u"VOREL_SPECTRUM_HIDDEN"_s, u"1"_s);
    // A system that does not allow the hiding skips the test; a child that ran and failed prints
    // its own output below.
    if (!run.isPossible)
        QSKIP("Hiding the library needs a user namespace (unshare -rm)");
    QVERIFY2(run.passed, run.output.constData());
}

// A file that cannot be read gives an empty item, so the failure shows up in the test that uses
// it.
FileItem AudioPlayerViewTest::item(const QString &name) const
{
    const auto read = readFileItem(QUrl::fromLocalFile(path(name)));
    return read ? *read : FileItem{};
}

// Gives null after 20 seconds without an answer, so callers check the pointer first. A refused
// file counts as opened too, which is why they also ask hasPlayer.
std::unique_ptr<AudioPlayerView> AudioPlayerViewTest::openView(const QString &name) const
{
    auto view = std::make_unique<AudioPlayerView>(item(name), nullptr);
    // A view that is already done sends no further signal, and waiting for one would run into the
    // timeout. While it is still opening, the spy is in place before the event loop runs.
    if (view->isOpening()) {
        QSignalSpy opened(view.get(), &AudioPlayerView::opened);
        if (!opened.wait(20'000))
            return {};
    }
    return view;
}

void AudioPlayerViewTest::speedMenu()
{
    auto view = openView(u"forty-two.wav"_s);
    QVERIFY(view && view->hasPlayer());
    QStringList titles;
    for (int i = 0; i < view->speedMenu()->count(); ++i)
        titles << view->speedMenu()->itemText(i);
    QCOMPARE(titles, (QStringList{u"0.5×"_s, u"0.75×"_s, u"1×"_s, u"1.25×"_s, u"1.5×"_s, u"2×"_s,
                                  u"3×"_s}));
    QCOMPARE(view->speedMenu()->currentText(), u"1×"_s);
    QCOMPARE(view->playback()->rate(), 1.0);

    // Setting the index from code does not emit activated, which a combo box sends for a user's
    // choice, so the test sends it itself. Index 5 is 2×.
    view->speedMenu()->setCurrentIndex(5);
    Q_EMIT view->speedMenu()->activated(5);
    QCOMPARE(view->playback()->rate(), 2.0);
}

void AudioPlayerViewTest::timesBeforePlaying_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("remaining");
    QTest::newRow("42 s") << u"forty-two.wav"_s << u"-0:42"_s;
    // Dividing the elapsed time by this length would be 0/0, which is not a number and would fail
    // the comparison with 0.0.
    QTest::newRow("empty") << u"empty.wav"_s << u"-0:00"_s;
}

void AudioPlayerViewTest::timesBeforePlaying()
{
    QFETCH(QString, name);
    QFETCH(QString, remaining);
    auto view = openView(name);
    QVERIFY(view && view->hasPlayer());
    QCOMPARE(view->elapsedLabel()->text(), u"0:00"_s);
    QCOMPARE(view->remainingLabel()->text(), remaining);
    // The view has not been shown, and showing is what starts playback.
    QVERIFY(!view->playback()->isPlaying());
    // Refreshes the view by hand, since no periodic refresh runs before the first show.
    view->tick();
    // A file of zero length divides by no zero.
    QCOMPARE(view->progressLine()->progress(), 0.0);
    QCOMPARE(view->remainingLabel()->text(), remaining);
}

void AudioPlayerViewTest::clickOnTheProgressLineSeeks()
{
    auto view = openView(u"two-hundred.wav"_s);
    QVERIFY(view && view->hasPlayer());
    QCOMPARE(view->playback()->duration(), 200.0);
    view->resize(900, 700);
    view->show(); // lays the view out, and starts playback
    QVERIFY(view->playback()->isPlaying());
    // Paused first, so the clock stands still and can be compared exactly after the click.
    view->togglePlayPause();
    const int width = view->progressLine()->width();
    QCOMPARE(width, AudioPlayerView::maxColumnWidth);
    QTest::mouseClick(view->progressLine(), Qt::LeftButton, {}, QPoint(width * 3 / 4, 8));
    QCOMPARE(view->playback()->currentTime(), 150.0);
    QVERIFY(!view->playback()->isPlaying()); // paused stays paused
    view->tick();
    // 150 s is 2:30, which leaves 50 s.
    QCOMPARE(view->elapsedLabel()->text(), u"2:30"_s);
    QCOMPARE(view->remainingLabel()->text(), u"-0:50"_s);

    // Playing stays playing, from the new place.
    view->togglePlayPause();
    QTest::mouseClick(view->progressLine(), Qt::LeftButton, {}, QPoint(width / 4, 8));
    QVERIFY(view->playback()->isPlaying());
    // A quarter of 200 s is 50. Going past 50.05 shows that the sound runs on, and staying under
    // 52 that it set off from the clicked place.
    QTRY_VERIFY_WITH_TIMEOUT(view->playback()->currentTime() > 50.05, 10'000);
    QVERIFY(view->playback()->currentTime() < 52);
}

void AudioPlayerViewTest::skipsClampIntoTheFile()
{
    auto view = openView(u"two-hundred.wav"_s);
    QVERIFY(view && view->hasPlayer());
    AudioPlayback &playback = *view->playback();
    playback.seek(10);
    // 10 - 15 would be -5, so the position stops at 0.
    view->back15();
    QCOMPARE(playback.currentTime(), 0.0);
    view->skipSeconds(5);
    QCOMPARE(playback.currentTime(), 5.0);
    // Forward within the last 15 s while paused lands on the end, and the next play
    // starts from the beginning.
    playback.seek(190);
    view->forward15();
    // 190 + 15 would be 205, so the position stops at the end.
    QCOMPARE(playback.currentTime(), 200.0);
    view->togglePlayPause();
    QVERIFY(playback.isPlaying());
    // Past 0.1 and below 5 together prove a fresh start; a player left at the end would read 200.
    QTRY_VERIFY_WITH_TIMEOUT(playback.currentTime() > 0.1, 10'000);
    QVERIFY(playback.currentTime() < 5);
}

void AudioPlayerViewTest::playbackStartsOnTheFirstShowOnly()
{
    auto view = openView(u"forty-two.wav"_s);
    QVERIFY(view && view->hasPlayer());
    QVERIFY(!view->isRefreshing());
    view->resize(800, 700);
    view->show();
    QVERIFY(view->playback()->isPlaying());
    QVERIFY(view->isRefreshing());
    QCOMPARE(view->playButton()->toolTip(), u"Pause (Space)"_s);
    // First the clock has to move, then the view has to draw it. The label changes after a whole
    // second and the progress line sooner, so either one will do.
    QTRY_VERIFY_WITH_TIMEOUT(view->playback()->currentTime() > 0.2, 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(
        view->elapsedLabel()->text() != u"0:00"_s || view->progressLine()->progress() > 0, 10'000);

    view->togglePlayPause();
    QVERIFY(!view->playback()->isPlaying());
    // Hiding has to leave the refresh stopped as well.
    view->hide();
    QVERIFY(!view->isRefreshing());
    // Another window and back: not started again.
    QWidget window;
    // Changing the parent hides a widget, so it needs a show of its own afterwards. That makes two
    // further shows, and neither may undo the pause.
    view->setParent(&window);
    window.show();
    view->show();
    // Taken out of the window before the function ends. The window is destroyed before the view's
    // smart pointer and would delete a child that the pointer also owns.
    view->setParent(nullptr);
    view->show();
    QVERIFY(!view->playback()->isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(view->playButton()->toolTip(), u"Play (Space)"_s, 5'000);
}

// A paused window draws its player once, where it stopped, and refreshes no more (sixty
// refreshes a second kept a core busy); playing again, and a skip, bring it back.
void AudioPlayerViewTest::pausedPlayerLeavesTheProcessAsleep()
{
    auto view = openView(u"forty-two.wav"_s);
    QVERIFY(view && view->hasPlayer());
    view->resize(800, 700);
    view->show();
    QVERIFY(view->isRefreshing());
    QTRY_VERIFY_WITH_TIMEOUT(view->playback()->currentTime() > 0.2, 10'000);
    view->togglePlayPause();
    QVERIFY(!view->playback()->isPlaying());
    // Checked without a wait: the pause itself stops the refresh.
    QVERIFY(!view->isRefreshing());
    QCOMPARE(view->playButton()->toolTip(), u"Play (Space)"_s);
    const QString pausedAt = view->elapsedLabel()->text();
    // A skip while paused draws the new place once but must not set the refresh going again.
    view->skipSeconds(10);
    QVERIFY(!view->isRefreshing());
    QCOMPARE_NE(view->elapsedLabel()->text(), pausedAt); // drawn once at the new place
    view->togglePlayPause();
    QVERIFY(view->isRefreshing());
}

void AudioPlayerViewTest::columnWidth_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<int>("columnWidth");
    // 500 leaves 96 pixels beside the column, 48 on either side. At 1000 the same margins would
    // give 904, so the upper limit of 640 applies.
    QTest::newRow("narrow") << 500 << 404;
    QTest::newRow("wide") << 1000 << 640;
}

void AudioPlayerViewTest::columnWidth()
{
    QFETCH(int, viewWidth);
    QFETCH(int, columnWidth);
    auto view = openView(u"forty-two.wav"_s);
    QVERIFY(view && view->hasPlayer());
    view->resize(viewWidth, 760);
    view->show();
    QCOMPARE(view->mainColumn()->width(), columnWidth);
    // The column stays centred, whether the margins or the limit decide its width.
    QCOMPARE(view->mainColumn()->geometry().center().x(), view->rect().center().x());
    QCOMPARE(view->ring()->width(), columnWidth);
    // The ring follows the column in width only; its height stays at 300.
    QCOMPARE(view->ring()->height(), 300);
    QCOMPARE(view->progressLine()->width(), columnWidth);
}

void AudioPlayerViewTest::tagsAndCover()
{
    // Built directly and not through openView, which runs the event loop: the tags could arrive
    // there, before the first title is read and the spy is set.
    auto view = std::make_unique<AudioPlayerView>(item(u"tagged.mp3"_s), nullptr);
    QCOMPARE(view->titleLabel()->text(), u"tagged"_s); // the file name until the tags come
    QSignalSpy tags(view.get(), &AudioPlayerView::tagsShown);
    QVERIFY(tags.wait(20'000));
    QCOMPARE(view->titleLabel()->text(), u"Night Walk"_s);
    QCOMPARE(view->detailLabel()->text(), u"The Quiet · Late Hours"_s);
    view->resize(800, 760);
    // Tags and player arrive independently, so having the one does not mean having the other.
    QTRY_VERIFY_WITH_TIMEOUT(view->hasPlayer(), 20'000);
    // The start and end are compared, and the sample rate between them is left open.
    QVERIFY(view->formatLabel()->text().startsWith(u"MP3 · "_s));
    QVERIFY(view->formatLabel()->text().endsWith(u" kHz · Stereo"_s));
    // The red cover fills the disc's middle.
    const QImage ring = view->ring()->grab().toImage();
    const QColor middle = ring.pixelColor(ring.width() / 2, ring.height() / 2);
    QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
}

void AudioPlayerViewTest::factoryGivesAudioItsPlayer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("player");
    QTest::newRow("wav") << u"forty-two.wav"_s << true;
    QTest::newRow("mp3") << u"tagged.mp3"_s << true;
    QTest::newRow("movie") << u"movie.mp4"_s << false;
    // A sound without pictures, yet its container sends it to a different player.
    QTest::newRow("other player's container") << u"song.mka"_s << false;
}

void AudioPlayerViewTest::factoryGivesAudioItsPlayer()
{
    QFETCH(QString, name);
    QFETCH(bool, player);
    std::unique_ptr<QWidget> view(makeViewer(item(name), ViewerKind::media, {}));
    QVERIFY(view);
    // The cast gives null for any other kind of view, so it tells whether the audio player was
    // chosen.
    QCOMPARE(qobject_cast<AudioPlayerView *>(view.get()) != nullptr, player);
    // Media the audio player does not take plays in another player.
    QVERIFY(findMediaPlayer(view.get()) != nullptr);
}

void AudioPlayerViewTest::stopEndsPlaybackForGood()
{
    // A file the audio engine refuses goes to the platform's player in its place,
    // which the stop reaches too.
    auto broken = openView(u"text.mp3"_s);
    // The view itself opened; what is missing is its player, and the fallback stands in for it.
    QVERIFY(broken);
    QVERIFY(!broken->hasPlayer());
    auto *fallback = qobject_cast<VideoPlayerView *>(broken->videoFallback());
    QVERIFY(fallback);
    broken->stopViewer();
    // Compares with playing and not with stopped, because a file that cannot be played need not
    // have reached any particular state.
    QVERIFY(fallback->player()->playbackState() != QMediaPlayer::PlayingState);

    auto view = openView(u"forty-two.wav"_s);
    QVERIFY(view && view->hasPlayer());
    view->show();
    QVERIFY(view->playback()->isPlaying());
    view->stopViewer();
    QVERIFY(!view->playback()->isPlaying());
    QVERIFY(!view->isRefreshing());
    // After a stop the play button must not bring the sound back, unlike after a pause.
    view->togglePlayPause();
    QVERIFY(!view->playback()->isPlaying());
}

// Audio by its name that the audio engine cannot open (a movie's picture track alone,
// named .mp3) plays in the video player, where the arrows seek instead of stepping.
void AudioPlayerViewTest::refusedFileGoesToTheVideoPlayer()
{
    // Twenty seconds long, so the seek to 7 s below stays inside the file.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10"_s,
                            u"-t"_s, u"20"_s, u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s,
                            u"yuv420p"_s, u"-f"_s, u"mp4"_s},
                           path(u"picture only.mp3"_s)));
    // Gives the right arrow a file to step to. Without a second one, staying on the first would
    // prove nothing.
    QVERIFY(makeTone(path(u"next.wav"_s), 2));
    const QList<FileItem> items{item(u"picture only.mp3"_s), item(u"next.wav"_s)};
    // The type follows the name and not the contents, which is why the audio view gets this file
    // at all.
    QCOMPARE(items[0].contentType().value_or(QString()), u"audio/mpeg"_s);
    auto *window = new ViewerWindowController(items, {ViewerKind::media, ViewerKind::media}, 0);
    window->show();
    auto *audio = qobject_cast<AudioPlayerView *>(window->current());
    QVERIFY(audio);
    // The fallback appears after the audio engine has given up, which happens through the event
    // loop.
    QTRY_VERIFY_WITH_TIMEOUT(audio->videoFallback(), 20'000);
    auto *fallback = qobject_cast<VideoPlayerView *>(audio->videoFallback());
    QVERIFY(fallback);
    QMediaPlayer *player = fallback->player();
    // A known length shows that the file is loaded, before a position is set.
    QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 30'000);
    // Paused so the position stands still and can be checked to within 100 ms.
    player->pause();
    player->setPosition(2'000);
    // The seek has to arrive before the key is pressed, because the key moves on from the current
    // position: 2000 + 5000 = 7000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - 2'000) < 100, 20'000);
    QTest::keyClick(window, Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - 7'000) < 100, 20'000);
    QCOMPARE(window->current(), audio); // still the same file
    window->close();
}

// A corrupt sound goes to the video player like any refused file, which says it can't
// play it rather than showing a black area at 0:00.
void AudioPlayerViewTest::corruptFileSaysItCannotBePlayed()
{
    std::unique_ptr<QWidget> view(makeViewer(item(u"text.mp3"_s), ViewerKind::media, {}));
    QVERIFY(view);
    // The view has to be shown, since a label inside a hidden view does not count as visible.
    view->resize(480, 320);
    view->show();
    auto *audio = qobject_cast<AudioPlayerView *>(view.get());
    QVERIFY(audio);
    QTRY_VERIFY_WITH_TIMEOUT(audio->videoFallback(), 20'000);
    // Gives an empty text while the label is absent or hidden, so the wait below goes on until the
    // message can really be seen. The fallback is asked anew on each try.
    const auto notice = [&audio] {
        auto *label = audio->videoFallback()->findChild<QLabel *>(u"viewerUnavailable"_s);
        return label != nullptr && label->isVisible() ? label->text() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(notice(), u"This file can\u2019t be played."_s, 30'000);
}

VOREL_SOUND_TEST_MAIN(AudioPlayerViewTest, QApplication)
#include "AudioPlayerViewTest.moc"
