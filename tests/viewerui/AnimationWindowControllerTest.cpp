/*
 * Drives the animation windows from outside: files are written into a temporary folder, handed to
 * playAnimation, and the window its callback delivers is checked for size, title, frame and
 * playback. The answer can come later through the event loop, so a test has to wait for the
 * callback before it uses the pointer. Open windows are kept in one list for the whole process,
 * reached through static functions, so cleanup empties it between tests. The HEIF rows build their
 * pictures at run time and are skipped where they cannot be encoded.
 */
#include "viewerui/AnimationWindowController.h"

#include "media/AnimatedImage.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"
#include "viewerui/AnimationPlayerView.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class AnimationWindowControllerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void contentSize_data();
    void contentSize();
    void oneWindowPerFile();
    void reopenedWindowStartsAtFrameZero();
    void notAnAnimation();
    void heifPhotosOpenAsAnimations_data();
    void heifPhotosOpenAsAnimations();

private:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }
    QTemporaryDir m_dir;
};

void AnimationWindowControllerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeAnimation(m_dir.filePath(u"one.gif"_s), 12));
    // Has the size of the "height past 240" row, so oneWindowPerFile can expect a 500 by 351
    // window.
    QVERIFY(makeAnimation(m_dir.filePath(u"two.png"_s), 6, u"500x241"_s));
    // Begins with a GIF signature but holds no picture, so a look at the first bytes is not enough
    // to refuse it.
    QVERIFY(writeFile(m_dir.filePath(u"broken.gif"_s), "GIF89a nothing more"));
}

void AnimationWindowControllerTest::cleanup()
{
    for (AnimationWindowController *window : AnimationWindowController::openWindows())
        window->close();
    // Waits instead of checking once, because a window may leave the list through the event loop.
    // Later tests count open windows and rely on starting from none.
    QTRY_VERIFY(AnimationWindowController::openWindows().isEmpty());
}

void AnimationWindowControllerTest::contentSize_data()
{
    QTest::addColumn<QSizeF>("pixels");
    QTest::addColumn<QSize>("content");
    // The rows fit a rule that treats the sides separately: width is held between 360 and 1200,
    // height between 240 and 800 with 110 added. So 241 gives 351, and 1000 gives 800 + 110 = 910.
    // The picture's proportions play no part.
    QTest::newRow("small") << QSizeF(100, 100) << QSize(360, 350);
    QTest::newRow("large") << QSizeF(2000, 1000) << QSize(1200, 910);
    QTest::newRow("height at 240") << QSizeF(500, 240) << QSize(500, 350);
    QTest::newRow("height past 240") << QSizeF(500, 241) << QSize(500, 351);
    QTest::newRow("tall") << QSizeF(500, 900) << QSize(500, 910);
    // A picture without a size gets the smallest window, not an empty one.
    QTest::newRow("unstated") << QSizeF(0, 0) << QSize(360, 350);
}

void AnimationWindowControllerTest::contentSize()
{
    QFETCH(QSizeF, pixels);
    QFETCH(QSize, content);
    QCOMPARE(AnimationWindowController::contentSize(pixels), content);
}

void AnimationWindowControllerTest::oneWindowPerFile()
{
    QList<AnimationWindowController *> given;
    const auto collect = [&given](AnimationWindowController *window) { given.append(window); };
    AnimationWindowController::playAnimation(url(u"one.gif"_s), collect);
    // Asked for again before the event loop has run, so the second request meets a window that is
    // still on its way. Both callbacks have to receive the same one.
    AnimationWindowController::playAnimation(url(u"one.gif"_s), collect);
    QTRY_COMPARE_WITH_TIMEOUT(given.size(), 2, 10000);
    // Checked first because two null answers would also compare equal.
    QVERIFY(given.at(0));
    QCOMPARE(given.at(0), given.at(1));
    AnimationWindowController::playAnimation(url(u"one.gif"_s), collect);
    QCOMPARE(given.size(), 3); // already open: answered at once
    QCOMPARE(given.at(2), given.at(0));

    AnimationWindowController::playAnimation(url(u"two.png"_s), collect);
    QTRY_COMPARE_WITH_TIMEOUT(given.size(), 4, 10000);
    QVERIFY(given.at(3) && given.at(3) != given.at(0));
    QCOMPARE(AnimationWindowController::openWindows().size(), 2);
    QCOMPARE(given.at(0)->windowTitle(), u"one.gif"_s);
    QCOMPARE(given.at(3)->windowTitle(), u"two.png"_s);
    QVERIFY(given.at(0)->isVisible());
    QVERIFY(given.at(0)->player()->isPlaying());
    // The player sits 12 pixels inside a content area of the size the table gives.
    QCOMPARE(given.at(3)->size(), QSize(500, 351));
    // 500 - 2 × 12 = 476 wide and 351 - 2 × 12 = 327 high.
    QCOMPARE(given.at(3)->player()->geometry(), QRect(12, 12, 476, 327));
}

void AnimationWindowControllerTest::reopenedWindowStartsAtFrameZero()
{
    AnimationWindowController *first = nullptr;
    AnimationWindowController::playAnimation(
        url(u"one.gif"_s), [&first](AnimationWindowController *window) { first = window; });
    QTRY_VERIFY_WITH_TIMEOUT(first, 10000);
    // Becomes null when the window is destroyed, which shows that closing also deletes it.
    QPointer<AnimationWindowController> closing(first);
    // Leaves frame zero, so a position carried over to the next window would show.
    first->player()->selectFrame(5);
    first->close();
    // The closed window is still read here, so its destruction has to wait for the event loop.
    // Keep this check ahead of the wait below.
    QVERIFY(!first->player()->isPlaying());
    // A closing window no longer counts as the file's window, even while the object exists.
    // Otherwise a quick reopen would be given a window about to vanish.
    QCOMPARE(AnimationWindowController::openWindow(url(u"one.gif"_s)), nullptr);
    QTRY_VERIFY(closing.isNull());

    AnimationWindowController *second = nullptr;
    AnimationWindowController::playAnimation(url(u"one.gif"_s),
                                             [&second](AnimationWindowController *window) {
                                                 // Set before the comparison, which leaves the lambda
                                                 // when it fails; the wait below then still ends. The
                                                 // frame is compared inside the callback because
                                                 // playback would have moved on by the time the wait
                                                 // returns.
                                                 second = window;
                                                 QCOMPARE(window->player()->currentFrame(), 0);
                                             });
    QTRY_VERIFY_WITH_TIMEOUT(second, 10000);
    QCOMPARE(AnimationWindowController::openWindows().size(), 1);
}

void AnimationWindowControllerTest::notAnAnimation()
{
    // A flag of its own is needed: the expected answer is null, which a pointer alone could not
    // tell from no answer yet.
    bool answered = false;
    AnimationWindowController::playAnimation(url(u"broken.gif"_s),
                                             [&answered](AnimationWindowController *window) {
                                                 answered = true;
                                                 QCOMPARE(window, nullptr);
                                             });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(AnimationWindowController::openWindows().isEmpty());
}

void AnimationWindowControllerTest::heifPhotosOpenAsAnimations_data()
{
    QTest::addColumn<int>("images");         // top-level images
    QTest::addColumn<int>("sequenceFrames"); // frames of an image sequence track; 0: none
    QTest::addColumn<int>("frames");
    QTest::newRow("one photo, one frame") << 1 << 0 << 1;
    QTest::newRow("two top-level images, two frames") << 2 << 0 << 2;
    // The track wins over the still pictures: one cover and five track frames give 5, not 6.
    QTest::newRow("a burst behind its cover plays its track") << 1 << 5 << 5;
    QTest::newRow("a burst without a cover plays its track") << 0 << 5 << 5;
}

// Play Animation on a HEIF photo opens its window, as on a one-frame PNG; on a HEIF
// burst, its window plays the burst.
void AnimationWindowControllerTest::heifPhotosOpenAsAnimations()
{
    QFETCH(int, images);
    QFETCH(int, sequenceFrames);
    QFETCH(int, frames);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // Both counts go into the name, so the rows write different files, such as photo1-0.heic and
    // photo1-5.heic, and no row finds the window of another.
    const QString name = u"photo%1-%2.heic"_s.arg(images).arg(sequenceFrames);
    // The list holds the picture as many times as the row says; zero gives an empty list, which is
    // the burst without a cover.
    const QByteArray bytes = sequenceFrames > 0
                                 ? heifSequenceBytes(sequenceFrames, 4, QList<QImage>(images, picture))
                                 : heicBytes(QList<QImage>(images, picture));
    if (bytes.isEmpty())
        QSKIP("ffmpeg or libheif has no HEVC encoder here");
    QVERIFY(writeFile(m_dir.filePath(name), bytes));
    AnimationWindowController *window = nullptr;
    bool answered = false;
    AnimationWindowController::playAnimation(url(name),
                                             [&](AnimationWindowController *opened) {
                                                 answered = true;
                                                 window = opened;
                                             });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    // An answer of null ends the wait too, so the window is checked separately.
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->player()->animation()->frameCount(), frames);
}

QTEST_MAIN(AnimationWindowControllerTest)
#include "AnimationWindowControllerTest.moc"
