/*
 * Drives the animation player as a user would, with keys, clicks, hiding and showing, and checks
 * its frame, timer, cache, export and save behaviour. The set-up step writes three sample files
 * into a temporary folder, and tests open them through one helper that returns a player not yet
 * shown. Showing a player with several frames starts it. The current frame changes at once while
 * its picture arrives later from the decoder, so tests compare the first directly and wait for the
 * second. Message boxes left open are closed after each test.
 */
#include "viewerui/AnimationPlayerView.h"

#include "media/AnimatedImage.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"
#include "support/Waiting.h"
#include "viewerui/FrameStripView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Looks through the application's top-level windows, because the player gives the test no handle
// to the alerts it opens. Hidden boxes do not count.
QList<QMessageBox *> openAlerts()
{
    QList<QMessageBox *> alerts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            alerts.append(box);
    }
    return alerts;
}

void closeAlerts()
{
    // Works on the list collected beforehand, so closing a box cannot disturb the walk over the
    // windows.
    for (QMessageBox *box : openAlerts())
        box->done(QMessageBox::Ok);
}

} // namespace

class AnimationPlayerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void oneFrameImageNeverPlays();
    void stepping_data();
    void stepping();
    void frameLabel();
    void framesLeaveTheWindowLayoutAlone();
    void speedWhilePlayingAndPaused();
    void hidingStopsAndShowingResumes();
    void stoppedPlayerStaysStopped();
    void clickOnPictureToggles();
    void cacheLimit_data();
    void cacheLimit();
    void cacheHoldsFramesByBytes();
    void exportIntoTakenName();
    void exportFailureShowsOneAlert();
    void saveDialogProposesName();

private:
    // Returns null if the file does not open, which callers check with QVERIFY. The second
    // argument says whether the player gets a frame strip.
    std::unique_ptr<AnimationPlayerView> player(const QString &name, bool strip = true);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void AnimationPlayerViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The frame counts matter: stepping wraps between 0 and 23 here, the still has nothing to
    // play, and the 100 frames of the clip give long playback and three-digit export names.
    QVERIFY(makeAnimation(path(u"anim.gif"_s), 24));
    QVERIFY(makeAnimation(path(u"still.png"_s), 1));
    QVERIFY(makeAnimation(path(u"clip.gif"_s), 100));
}

// Qt Test runs this after each test and each data row, failed ones too, so an alert from one
// cannot be counted by the next.
void AnimationPlayerViewTest::cleanup() { closeAlerts(); }

std::unique_ptr<AnimationPlayerView> AnimationPlayerViewTest::player(const QString &name,
                                                                     bool strip)
{
    const auto animation = AnimatedImage::open(QUrl::fromLocalFile(path(name)));
    if (!animation)
        return nullptr;
    auto view = std::make_unique<AnimationPlayerView>(animation, strip);
    // A fixed size, so that clicks meet the same geometry in each test.
    view->resize(480, 360);
    return view;
}

void AnimationPlayerViewTest::oneFrameImageNeverPlays()
{
    auto view = player(u"still.png"_s);
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // With one frame there is nothing to control, so both the controls and the strip are hidden.
    QVERIFY(view->bottomArea()->isHidden());
    QVERIFY(view->frameStrip()->isHidden());
    QVERIFY(!view->isPlaying());
    // Playing is refused however it is asked for, here by the method and below by a click.
    view->togglePlay();
    QVERIFY(!view->isPlaying());
    QTest::mouseClick(view->pictureView(), Qt::LeftButton);
    QVERIFY(!view->isPlaying());
    // Stepping back from the only frame wraps to that same frame, and so does stepping forward.
    QTest::keyClick(view.get(), Qt::Key_Comma);
    QCOMPARE(view->currentFrame(), 0);
    QTest::keyClick(view.get(), Qt::Key_Period);
    QCOMPARE(view->currentFrame(), 0);
    // The picture is decoded after the window appears, so it has to be waited for before the image
    // is checked.
    QTRY_COMPARE_WITH_TIMEOUT(view->shownFrame(), 0, 10000);
    QVERIFY(!view->shownImage().isNull());
}

void AnimationPlayerViewTest::stepping_data()
{
    // Frames run from 0 to 23: one back from 0 is 23, one on from 23 is 0.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("comma wraps back") << 0 << int(Qt::Key_Comma) << 23;
    QTest::newRow("left arrow wraps back") << 0 << int(Qt::Key_Left) << 23;
    QTest::newRow("period wraps forward") << 23 << int(Qt::Key_Period) << 0;
    QTest::newRow("right arrow wraps forward") << 23 << int(Qt::Key_Right) << 0;
    QTest::newRow("period steps") << 4 << int(Qt::Key_Period) << 5;
}

void AnimationPlayerViewTest::stepping()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Showing has already started playback. Selecting a frame pauses it, which is why the toggle
    // below starts it again instead of stopping it.
    view->selectFrame(start);
    view->togglePlay();
    QVERIFY(view->isPlaying());
    // No events are handled since the toggle, so the timer cannot have moved the frame yet.
    QCOMPARE(view->currentFrame(), start);
    QTest::keyClick(view.get(), Qt::Key(key));
    QCOMPARE(view->currentFrame(), expected);
    QVERIFY(!view->isPlaying());
    // A step also ends playback; -1 means that no next frame is scheduled.
    QCOMPARE(view->pendingInterval(), -1);
    QCOMPARE(view->scrubber()->value(), expected);
    // The picture follows once decoded, wherever the decoder's cursor was.
    QTRY_COMPARE_WITH_TIMEOUT(view->shownFrame(), qint64(expected), 10000);
}

void AnimationPlayerViewTest::frameLabel()
{
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    // The label counts from 1 while frames count from 0, and the time is where the frame begins.
    // Index 10 follows ten frames of 0.1 s, hence "11/24  1.00s". The player is never shown, so it
    // does not move on by itself.
    QCOMPARE(view->frameLabelText(), u"1/24  0.00s"_s);
    view->selectFrame(10);
    QCOMPARE(view->frameLabelText(), u"11/24  1.00s"_s);
}

namespace {

// Counts the requests to lay a window out again.
class LayoutRequestCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // The base class returns false, so the event still reaches the window: requests are
        // counted, not blocked.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void AnimationPlayerViewTest::framesLeaveTheWindowLayoutAlone()
{
    // A window with a player in a layout, as the preview column and the viewer have it.
    QWidget window;
    auto *box = new QVBoxLayout(&window);
    // The layout makes the window this player's parent, though the pointer owns it. Declared after
    // the window, it is destroyed first and leaves the window's children, so it is not deleted
    // twice.
    auto view = player(u"clip.gif"_s);
    QVERIFY(view);
    QSignalSpy changed(view.get(), &AnimationPlayerView::frameChanged);
    box->addWidget(view.get());
    window.resize(480, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Showing the window causes layout requests of its own. Three frame changes let them pass
    // before counting starts.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 3, 10000);
    LayoutRequestCounter counter;
    window.installEventFilter(&counter);
    // Past the tenth frame and the first second: the frame text grows by a digit.
    QTRY_VERIFY_WITH_TIMEOUT(view->currentFrame() >= 12, 10000);
    QVERIFY(view->isPlaying());
    // A single request would mean that a growing label makes the whole window lay itself out again
    // while playing.
    QCOMPARE(counter.count, 0);
    view->hide();
}

void AnimationPlayerViewTest::speedWhilePlayingAndPaused()
{
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    QCOMPARE(view->speedMenu()->count(), 5);
    QCOMPARE(view->speedMenu()->currentText(), u"1×"_s);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QVERIFY(view->isPlaying());
    // The frame delay of 100 ms divided by the speed: 100 at 1×, 50 at 2× and 200 at 0.5×.
    QCOMPARE(view->pendingInterval(), 100);
    view->setSpeed(2.0);
    // A new speed applies to the frame already waiting, not just to the one after it.
    QCOMPARE(view->pendingInterval(), 50);
    QCOMPARE(view->speedMenu()->currentText(), u"2×"_s);

    view->togglePlay();
    view->setSpeed(0.5);
    // Changing the speed while paused stores it without starting the timer. It takes effect at the
    // next toggle, which schedules 200 ms.
    QCOMPARE(view->pendingInterval(), -1);
    QVERIFY(!view->isPlaying());
    QCOMPARE(view->speed(), 0.5);
    view->togglePlay();
    QCOMPARE(view->pendingInterval(), 200);
}

void AnimationPlayerViewTest::hidingStopsAndShowingResumes()
{
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    QSignalSpy changed(view.get(), &AnimationPlayerView::frameChanged);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 3, 10000);
    view->hide();
    QVERIFY(!view->isPlaying());
    QCOMPARE(view->pendingInterval(), -1);
    // Remembered while hidden, to show below that playback goes on from this frame and not from
    // the first.
    const qint64 frame = view->currentFrame();
    changed.clear();
    // Long enough for three frames of 100 ms, so a timer still running would show up in the count.
    Test::watchNothingHappens(300);
    QCOMPARE(changed.count(), 0);
    view->show();
    QVERIFY(view->isPlaying());
    QCOMPARE(view->currentFrame(), frame);
    // The frame starts over with its full delay. Delays are in seconds, so 0.1 becomes 100 ms;
    // rounding keeps a value just below a whole number from losing a millisecond.
    QCOMPARE(view->pendingInterval(),
             int(std::lround(view->animation()->delays().at(frame) * 1000)));
}

void AnimationPlayerViewTest::stoppedPlayerStaysStopped()
{
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    view->show();
    QVERIFY(view->isPlaying());
    // Unlike hiding, this is final for showing: the hide and show below do not bring playback
    // back.
    view->stopViewer();
    QVERIFY(!view->isPlaying());
    view->hide();
    view->show();
    QVERIFY(!view->isPlaying());
}

void AnimationPlayerViewTest::clickOnPictureToggles()
{
    auto view = player(u"anim.gif"_s);
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QVERIFY(view->isPlaying());
    // Each click flips the state, so the first pauses what showing had started and the second
    // resumes it.
    QTest::mouseClick(view->pictureView(), Qt::LeftButton);
    QVERIFY(!view->isPlaying());
    QTest::mouseClick(view->pictureView(), Qt::LeftButton);
    QVERIFY(view->isPlaying());
    // "K" with Shift plays and pauses like "k".
    QTest::keyClick(view.get(), Qt::Key_K, Qt::ShiftModifier);
    QVERIFY(!view->isPlaying());
    QTest::keyClick(view.get(), Qt::Key_K);
    QVERIFY(view->isPlaying());
    // A press on the controls is not a press on the picture.
    QTest::mouseClick(view->bottomArea(), Qt::LeftButton);
    QVERIFY(view->isPlaying());
}

void AnimationPlayerViewTest::cacheLimit_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qint64>("limit");
    // At 4 bytes a pixel a frame takes 8,294,400 bytes, and 300,000,000 hold 36 of them.
    QTest::newRow("1920 × 1080 keeps 36 frames") << QSizeF(1920, 1080) << qint64(300'000'000);
    // A frame takes 48,000,000 bytes, so 300,000,000 would hold just 6. The limit rises to eight
    // frames, 384,000,000.
    QTest::newRow("4000 × 3000 keeps 8 frames") << QSizeF(4000, 3000) << qint64(384'000'000);
    QTest::newRow("unstated size") << QSizeF(0, 0) << qint64(300'000'000);
    // Eight such frames come to about 3.2e25 bytes, far above what a qint64 holds, so the limit
    // stops at its maximum.
    QTest::newRow("beyond any frame") << QSizeF(1e12, 1e12) << std::numeric_limits<qint64>::max();
}

void AnimationPlayerViewTest::cacheLimit()
{
    QFETCH(QSizeF, size);
    QFETCH(qint64, limit);
    QCOMPARE(AnimationPlayerView::frameCacheLimit(size), limit);
}

void AnimationPlayerViewTest::cacheHoldsFramesByBytes()
{
    // 1920 × 1080 frames are 8,294,400 bytes: 36 of them fit in the 300 MB.
    QVERIFY(makeAnimation(path(u"large.gif"_s), 40, u"1920x1080"_s));
    auto view = player(u"large.gif"_s, false);
    QVERIFY(view);
    QCOMPARE(view->cacheLimit(), 300'000'000);
    // Waits for each picture before going on, so that every frame is really decoded and offered to
    // the cache; quick steps could skip some.
    for (qint64 frame = 1; frame < 40; ++frame) {
        view->selectFrame(frame);
        QTRY_COMPARE_WITH_TIMEOUT(view->shownFrame(), frame, 20000);
    }
    // 40 frames were shown and 36 stay: they take 298,598,400 bytes, and a 37th would make
    // 306,892,800.
    QCOMPARE(view->cachedFrameCount(), 36);
    QVERIFY(view->cachedBytes() <= 300'000'000);

    // A file that states no size keeps frames within the same bound.
    QVERIFY(writeFile(path(u"nosize.gif"_s), gifBytes({5, 5}, 0, 0)));
    auto unstated = player(u"nosize.gif"_s, false);
    QVERIFY(unstated);
    QCOMPARE(unstated->cacheLimit(), 300'000'000);
}

void AnimationPlayerViewTest::exportIntoTakenName()
{
    QTemporaryDir destination;
    QVERIFY(destination.isValid());
    // Takes the name the export would use first, so it has to move on to "clip frames 2".
    QVERIFY(QDir(destination.path()).mkdir(u"clip frames"_s));
    auto view = player(u"clip.gif"_s);
    QVERIFY(view);
    QSignalSpy finished(view.get(), &AnimationPlayerView::exportFinished);
    view->exportFrames(QUrl::fromLocalFile(destination.path()));
    QVERIFY(finished.wait(60000));
    QVERIFY(openAlerts().isEmpty());
    // The folder that was already there is neither filled nor replaced.
    QVERIFY(QDir(destination.filePath(u"clip frames"_s)).isEmpty());
    const QDir made(destination.filePath(u"clip frames 2"_s));
    QVERIFY(made.exists());
    const QStringList files = made.entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 100);
    // Numbers start at 1 and are padded to three digits for 100 frames, so sorting by name gives
    // the frame order.
    QCOMPARE(files.first(), u"clip 001.png"_s);
    QCOMPARE(files.last(), u"clip 100.png"_s);
    const QImage last(made.filePath(u"clip 100.png"_s));
    // The size of the animation itself, not of the 480 × 360 player.
    QCOMPARE(last.size(), QSize(32, 24));
}

void AnimationPlayerViewTest::exportFailureShowsOneAlert()
{
    QTemporaryDir destination;
    QVERIFY(destination.isValid());
    TmpfsMount mount(destination.path());
    // Mounting needs rights that not every machine grants, so the test is skipped there instead of
    // failing.
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Cannot mount a read-only folder here: "_s + mount.failure()));
    // A read-only mount refuses writes even to root, whom folder permissions would not stop.
    QVERIFY(mount.remountReadOnly());
    auto view = player(u"clip.gif"_s);
    QVERIFY(view);
    QSignalSpy finished(view.get(), &AnimationPlayerView::exportFinished);
    view->exportFrames(QUrl::fromLocalFile(destination.path()));
    // The signal comes after a failed export as well, so waiting for it works in both cases.
    QVERIFY(finished.wait(60000));
    // One alert for the whole export, not one for each of the 100 frames.
    QCOMPARE(openAlerts().size(), 1);
    QVERIFY(QDir(destination.path()).isEmpty());
}

void AnimationPlayerViewTest::saveDialogProposesName()
{
    auto view = player(u"clip.gif"_s);
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Also pauses playback, so the frame cannot change while the dialog is open.
    view->selectFrame(0);
    QTRY_COMPARE_WITH_TIMEOUT(view->shownFrame(), 0, 10000);
    view->saveFrame();
    // Found right after the call, so saveFrame has to return with the dialog open instead of
    // waiting for the user.
    auto *dialog = view->findChild<QFileDialog *>();
    QVERIFY(dialog);
    // The proposal counts from 1 without padding, unlike exported names, and lies in the folder of
    // the animation.
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), u"clip frame 1.png"_s);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).absolutePath(),
             QFileInfo(path(u"clip.gif"_s)).absolutePath());

    // Saving writes that frame as a PNG there.
    dialog->selectFile(path(u"saved.png"_s));
    // Called by name because accept is protected in QFileDialog.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"saved.png"_s)), 10000);
    QCOMPARE(QImage(path(u"saved.png"_s)).size(), QSize(32, 24));
}

// Widgets need a full QApplication, unlike a test of plain logic.
QTEST_MAIN(AnimationPlayerViewTest)
#include "AnimationPlayerViewTest.moc"
