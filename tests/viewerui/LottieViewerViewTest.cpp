/*
 * Opens small generated Lottie files in a LottieViewerView and checks what it reports: playing
 * state, current frame, counter, scrubber, message and drawn pixels. Each test writes its file to
 * a fresh temporary folder and waits for the view's loaded or frameShown signal, then drives the
 * view by keys, child widgets or direct calls. Playback state and the frame number are compared
 * right after an action, while the counter, the play button's name and the slider's new position
 * are compared after a call to refresh(). The animation from lottieJson() without arguments runs
 * from frame 0 to 90, which is where the 90 in the expectations comes from.
 */
#include "viewerui/LottieViewerView.h"

#include "media/LottieAnimation.h"
#include "support/HiddenFiles.h"
#include "support/LottieFixtures.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds. Only an upper bound, since the waits that use it end as soon as the signal
// arrives.
constexpr int loadTimeout = 20000;

// A view of `name` holding `contents` in `dir`, loaded.
std::unique_ptr<LottieViewerView>
openView(const QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    // A null result means that the file was not written or that loading did not finish in time;
    // callers check it before use. A file that can't be read as an animation still gives a view.
    const QString path = dir.filePath(name);
    if (!writeFile(path, contents))
        return nullptr;
    auto view = std::make_unique<LottieViewerView>(QUrl::fromLocalFile(path));
    // The spy counts only signals sent after it is attached, so loaded has to come from the event
    // loop that wait() runs, not from inside the constructor.
    QSignalSpy loaded(view.get(), &LottieViewerView::loaded);
    if (!loaded.wait(loadTimeout))
        return nullptr;
    return view;
}

// Frames a second the view's clock advances over about 0.6 s of the test's own clock,
// each read right beside the other, so that a loaded machine only lengthens the span.
// The animation must be long enough not to loop meanwhile.
double measuredRate(const LottieViewerView &view)
{
    // If the frame goes from 3 to 21 while 0.6 s pass, the result is 18 / 0.6 = 30. A loop in
    // between would make the last frame smaller than it should be and the rate too low or even
    // negative.
    QElapsedTimer clock;
    clock.start();
    // Both readings take the frame first and the clock second, so the small delay within each pair
    // largely cancels out.
    const double first = view.currentFrame();
    const qint64 start = clock.nsecsElapsed();
    Test::letTimePass(600);
    const double last = view.currentFrame();
    const qint64 end = clock.nsecsElapsed();
    return (last - first) / (double(end - start) / 1e9);
}

} // namespace

// Qt Test runs each private slot as a test, and runs a slot once for each row that the slot of the
// same name ending in _data adds. The class has no fields, so no test depends on what another left
// behind.
class LottieViewerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Name and contents vary separately because the file name decides how the contents are read.
    // Valid contents under the other kind's name must fail, and the upper case row shows that the
    // suffix is matched regardless of case.
    void opensByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("plays");
        QTest::newRow("JSON") << u"box.json"_s << lottieJson() << true;
        QTest::newRow("container") << u"box.lottie"_s << lottieContainer(lottieJson()) << true;
        QTest::newRow("container, upper case")
            << u"BOX.LOTTIE"_s << lottieContainer(lottieJson()) << true;
        QTest::newRow("broken JSON") << u"box.json"_s << QByteArray("{\"layers\": [") << false;
        QTest::newRow("container named JSON")
            << u"box.json"_s << lottieContainer(lottieJson()) << false;
        QTest::newRow("JSON named container") << u"box.lottie"_s << lottieJson() << false;
    }
    void opensByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(bool, plays);
        QTemporaryDir dir;
        auto view = openView(dir, name, contents);
        // Holds for the unreadable rows too: loaded is sent when loading ends, whether or not it
        // gave an animation.
        QVERIFY(view);
        QCOMPARE(view->hasAnimation(), plays);
        QCOMPARE(view->isPlaying(), plays);
        QCOMPARE(view->counter()->text(), plays ? u"0 / 90"_s : u"0 / 0"_s);
        QCOMPARE(view->scrubber()->minimum(), 0);
        // Without an animation the slider still has the range 0 to 1, although the counter says 0
        // / 0.
        QCOMPARE(view->scrubber()->maximum(), plays ? 90 : 1);
        QCOMPARE(view->speedMenu()->currentText(), u"1\u00D7"_s);
        // Only a container that could be read has a folder: box.json plays without one, and
        // box.lottie holding bare JSON leaves the path empty.
        QCOMPARE(!view->unpackFolder().isEmpty(), plays && LottieAnimation::isContainerName(name));
        const auto *message = view->stage()->findChild<QLabel *>(u"lottieMessage"_s);
        // The view is never shown in this test, so isVisible() would be false in every row.
        // isVisibleTo() tells whether the label would appear if the view were shown.
        QCOMPARE(message != nullptr && message->isVisibleTo(view.get()), !plays);
        if (!plays) {
            // Said where the animation would be: which file, and why.
            QVERIFY2(view->message().startsWith(u"The animation \u201c%1\u201d couldn\u2019t be read.\n"_s.arg(name)),
                     qPrintable(view->message()));
            // The message contains the file name, so plain text keeps markup characters in a name
            // from being interpreted. The pointer can be used here because the check above has
            // already ended the test if the label is missing.
            QCOMPARE(message->textFormat(), Qt::PlainText);
            // Nothing to play: the keys change nothing.
            QTest::keyClick(view.get(), 'k');
            QTest::keyClick(view.get(), ',');
            QVERIFY(!view->isPlaying());
            QCOMPARE(view->currentFrame(), 0.0);
            view->refresh();
            QCOMPARE(view->counter()->text(), u"0 / 0"_s);
        }
    }

    // Without the library that draws animations, the stage names the package to install.
    void missingLibraryNamesItsPackage()
    {
        QTemporaryDir dir;
        // This test runs in two roles. The ordinary run goes past this block and starts the same
        // test again with the library hidden and this variable set; that second run takes this
        // branch and makes the real checks.
        if (qEnvironmentVariableIsSet("VOREL_LOTTIE_LIBRARY_HIDDEN")) {
            auto view = openView(dir, u"box.json"_s, lottieJson());
            QVERIFY(view);
            view->resize(500, 400);
            // Needed for the isVisible() check below, which is true only when the label and its
            // parents are all shown.
            view->show();
            QVERIFY(!view->hasAnimation());
            QCOMPARE(view->message(),
                     u"The animation \u201cbox.json\u201d couldn\u2019t be read.\n"
                     u"The library that draws animations is missing. Install the package "
                     u"\u201clibrlottie0-1\u201d, which provides librlottie.so.0-1."_s);
            const auto *message = view->stage()->findChild<QLabel *>(u"lottieMessage"_s);
            QVERIFY(message != nullptr && message->isVisible());
            return;
        }
        // Loaded here first: the library to hide is the one this system opens.
        auto view = openView(dir, u"box.json"_s, lottieJson());
        QVERIFY(view && view->hasAnimation());
        QCOMPARE(view->message(), QString());
        const QStringList library = mappedFiles("/librlottie.so");
        // An empty list would leave nothing to hide, and the second run would then find the
        // library as usual.
        QCOMPARE(library.size(), 1);
        const HiddenRun run =
            runWithFilesHidden(library, {}, QString::fromLatin1(QTest::currentTestFunction()),
                               u"VOREL_LOTTIE_LIBRARY_HIDDEN"_s, u"1"_s);
        // Being unable to hide files says nothing about the view, so the test is skipped rather
        // than failed.
        if (!run.isPossible)
            QSKIP("Hiding the library needs a user namespace (unshare -rm)");
        QVERIFY2(run.passed, run.output.constData());
    }

    // Both 0 and 90 are frames that can be shown, so stepping back from 0 gives 90, not 89, and
    // stepping on from 90 gives 0.
    void stepsWrapAtBothEnds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<char>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("comma at the start") << 0 << ',' << 90;
        QTest::newRow("period at the end") << 90 << '.' << 0;
        QTest::newRow("comma") << 44 << ',' << 43;
        QTest::newRow("period") << 44 << '.' << 45;
    }
    void stepsWrapAtBothEnds()
    {
        QFETCH(int, start);
        QFETCH(char, key);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto view = openView(dir, u"box.json"_s, lottieJson());
        QVERIFY(view);
        // A slider reports a change only when its value differs. Going to 45 first, which no row
        // starts from, makes the next call a real change even for start 0, where the slider may
        // already be.
        view->scrubber()->setValue(45);
        view->scrubber()->setValue(start);
        QCOMPARE(view->currentFrame(), double(start));
        QTest::keyClick(view.get(), key);
        QVERIFY(!view->isPlaying());
        QCOMPARE(view->currentFrame(), double(expected));
        view->refresh();
        QCOMPARE(view->counter()->text(), u"%1 / 90"_s.arg(expected));
        QCOMPARE(view->scrubber()->value(), expected);
    }

    void playKeys()
    {
        QTemporaryDir dir;
        auto view = openView(dir, u"box.json"_s, lottieJson());
        QVERIFY(view);
        QVERIFY(view->isPlaying());
        QTest::keyClick(view.get(), 'k');
        QVERIFY(!view->isPlaying());
        view->refresh();
        // The button is named after what a click would do, so it says Play while paused.
        QCOMPARE(view->playButton()->accessibleName(), u"Play"_s);
        QTest::keyClick(view.get(), 'K');
        QVERIFY(view->isPlaying());
        view->refresh();
        QCOMPARE(view->playButton()->accessibleName(), u"Pause"_s);
        QTest::keyClick(view.get(), ' ');
        QVERIFY(!view->isPlaying());
        // Stepping pauses; playing goes on from the frame stepped to.
        view->togglePlay();
        QTest::keyClick(view.get(), '.');
        QVERIFY(!view->isPlaying());
        const double frame = view->currentFrame();
        view->togglePlay();
        QTRY_VERIFY_WITH_TIMEOUT(view->currentFrame() > frame, 5000);
    }

    void scrubbingPausesOnWholeFrames()
    {
        QTemporaryDir dir;
        auto view = openView(dir, u"box.json"_s, lottieJson());
        QVERIFY(view);
        QVERIFY(view->isPlaying());
        // Setting the value from code acts on the view as a scrub does: it pauses and jumps to
        // that frame.
        view->scrubber()->setValue(45);
        QVERIFY(!view->isPlaying());
        QCOMPARE(view->currentFrame(), 45.0);
        view->refresh();
        QCOMPARE(view->counter()->text(), u"45 / 90"_s);
        // A clock that was still running would move the frame off 45 during this wait.
        Test::watchNothingHappens(100);
        QCOMPARE(view->currentFrame(), 45.0);
    }

    void doubleSpeedDoublesTheRate()
    {
        QTemporaryDir dir;
        // Five minutes at 30 frames a second: no loop while measuring.
        auto view = openView(dir, u"box.json"_s, lottieJson(0, 9000, 30));
        QVERIFY(view);
        const double normal = measuredRate(*view);
        // Allows a fifth either way around the file's 30 frames a second.
        QVERIFY2(normal > 24 && normal < 36, qPrintable(QString::number(normal)));
        // Entry 4 of the speed menu is 2.0 and entry 0, used below, is 0.25.
        view->speedMenu()->setCurrentIndex(4);
        QCOMPARE(view->speed(), 2.0);
        const double doubled = measuredRate(*view);
        // Compared with the measured rate rather than a fixed 60: a normal rate of 30 accepts 52.5
        // to 67.5.
        QVERIFY2(doubled > 1.75 * normal && doubled < 2.25 * normal,
                 qPrintable(u"%1 against %2"_s.arg(doubled).arg(normal)));
        // Changing speed while paused keeps the frame.
        view->togglePlay();
        const double frame = view->currentFrame();
        // The position must not be scaled again with the new speed: going from 2.0 to 0.25 that
        // way would turn frame 80 into frame 10.
        view->setSpeedIndex(0);
        QCOMPARE(view->currentFrame(), frame);
        QCOMPARE(view->speed(), 0.25);
    }

    void stopViewerFreezesEverything_data()
    {
        QTest::addColumn<bool>("afterLoading");
        QTest::newRow("playing") << true;
        QTest::newRow("still loading") << false;
    }
    void stopViewerFreezesEverything()
    {
        QFETCH(bool, afterLoading);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"box.json"_s);
        QVERIFY(writeFile(path, lottieJson()));
        LottieViewerView view(QUrl::fromLocalFile(path));
        QSignalSpy loaded(&view, &LottieViewerView::loaded);
        if (afterLoading) {
            QVERIFY(loaded.wait(loadTimeout));
            QVERIFY(view.isPlaying());
        }
        // In the row that is still loading, no events have been processed since the view was
        // built, so the stop comes before loaded could be delivered.
        view.stopViewer();
        QVERIFY(view.isStopped());
        QVERIFY(!view.isRefreshing());
        QVERIFY(!view.isPlaying());
        const double frame = view.currentFrame();
        const QString counter = view.counter()->text();
        // After a stop, asking to play must have no effect.
        view.togglePlay();
        Test::watchNothingHappens(300);
        QVERIFY(!view.isPlaying());
        QCOMPARE(view.currentFrame(), frame);
        QCOMPARE(view.counter()->text(), counter);
        if (!afterLoading)
            QCOMPARE(loaded.count(), 0);
    }

    void pausesWhileTheApplicationIsInactive()
    {
        QTemporaryDir dir;
        auto view = openView(dir, u"box.json"_s, lottieJson());
        QVERIFY(view);
        QVERIFY(view->isPlaying());
        // Sending the signal by hand does not change the application's real state, so the view has
        // to go by the state passed with it.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!view->isPlaying());
        const double frame = view->currentFrame();
        Test::watchNothingHappens(100);
        QCOMPARE(view->currentFrame(), frame);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(view->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(view->currentFrame() > frame, 5000);

        // Paused by the user: coming back does not start it.
        view->togglePlay();
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!view->isPlaying());
    }

    void containerFolderGoesWithTheView()
    {
        QTemporaryDir dir;
        auto view = openView(dir, u"box.lottie"_s,
                             lottieContainer(lottieJson(0, 90, 30, "/images/", "blue.png"),
                                             {{"images/blue.png", solidPng(16, 0x0000ff)}}));
        QVERIFY(view);
        // Copied out because the view no longer exists when the folder is looked for again.
        const QString folder = view->unpackFolder();
        QVERIFY(QFileInfo::exists(folder + u"/images/blue.png"_s));
        view->stopViewer();
        view.reset();
        // A frame being drawn holds the animation until it is done.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 10000);
    }

    void stageBackgrounds_data()
    {
        QTest::addColumn<int>("background");
        QTest::addColumn<QList<QColor>>("corners"); // two neighbouring 8-pixel squares
        // As drawn: the white levels in 8 bits.
        const auto grey = [](float level) {
            // QColor stores and compares 16 bits a channel, while a pixel read from the grabbed
            // image has 8. Going through rgb() gives the expected colour the same precision, so
            // that equality can hold.
            return QColor(QColor::fromRgbF(level, level, level).rgb());
        };
        QTest::newRow("light") << int(LottieViewerView::Background::light)
                               << QList<QColor>{grey(1), grey(1)};
        QTest::newRow("dark") << int(LottieViewerView::Background::dark)
                              << QList<QColor>{grey(0.1f), grey(0.1f)};
        QTest::newRow("checks") << int(LottieViewerView::Background::checks)
                                << QList<QColor>{grey(0.94f), grey(0.84f)};
    }
    void stageBackgrounds()
    {
        QFETCH(int, background);
        QFETCH(QList<QColor>, corners);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"box.json"_s);
        QVERIFY(writeFile(path, lottieJson()));
        LottieViewerView view(QUrl::fromLocalFile(path));
        view.resize(480, 360);
        // Attached before show() so that the first frame can't be missed; shownImage() below needs
        // a frame to have arrived.
        QSignalSpy shown(&view, &LottieViewerView::frameShown);
        view.show();
        QVERIFY(shown.wait(loadTimeout));
        view.setBackground(LottieViewerView::Background(background));
        QCOMPARE(int(view.background()), background);
        const QImage stage = view.stage()->grab().toImage();
        // With squares of 8 pixels, x = 2 falls in the first and x = 10 in the second, both in the
        // top row. Only the checks give them different colours.
        QCOMPARE(stage.pixelColor(2, 2), corners[0]);
        QCOMPARE(stage.pixelColor(10, 2), corners[1]);
        // The frame is drawn inside the stage's margins, the red square on it.
        const QImage frame = view.shownImage();
        QVERIFY(!frame.isNull());
        bool hasRed = false;
        for (int y = 0; y < frame.height() && !hasRed; ++y) {
            for (int x = 0; x < frame.width() && !hasRed; ++x) {
                const QColor colour = frame.pixelColor(x, y);
                // The limits leave room for blending and rounding. One matching pixel is enough,
                // and hasRed ends both loops.
                hasRed = colour.alpha() > 200 && colour.red() > 200 && colour.green() < 60;
            }
        }
        QVERIFY(hasRed);
        // The margins take 48 pixels off each dimension: a stage 480 wide allows a frame of at
        // most 432.
        QVERIFY(frame.width() <= view.stage()->width() - 48);
        QVERIFY(frame.height() <= view.stage()->height() - 48);
    }
};

// The class is defined in a source file, so the moc output has to be included here, after the
// definition.
QTEST_MAIN(LottieViewerViewTest)
#include "LottieViewerViewTest.moc"
