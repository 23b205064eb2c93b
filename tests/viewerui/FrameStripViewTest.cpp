/*
 * Checks the strip of frame thumbnails on a GIF of 120 frames, which initTestCase() writes once
 * for the tests that follow. The strip is tested alone for its labels, for asking for thumbnails
 * as items come into view and for ignoring selectFrame() while hidden. Inside an
 * AnimationPlayerView it is tested for the traffic both ways: a click reaches the player through
 * onSelect, and the player marks its current frame in the strip without onSelect being called.
 */
#include "viewerui/FrameStripView.h"

#include "media/AnimatedImage.h"
#include "support/MediaFixtures.h"
#include "support/Waiting.h"
#include "viewerui/AnimationPlayerView.h"

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class FrameStripViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void labelsStartAtOne();
    void thumbnailsOnlyForItemsSeen();
    void clickCallsOnSelectOnce();
    void hiddenStripIgnoresSelectFrame();

private:
    // Opens the file anew at each call, so the tests share the GIF on disk but not the opened
    // object.
    std::shared_ptr<const AnimatedImage> animation() const
    {
        return AnimatedImage::open(QUrl::fromLocalFile(m_dir.filePath(u"long.gif"_s)));
    }
    QTemporaryDir m_dir;
};

void FrameStripViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeAnimation(m_dir.filePath(u"long.gif"_s), 120));
}

void FrameStripViewTest::labelsStartAtOne()
{
    FrameStripView strip(animation());
    FrameStripModel *model = strip.model();
    QCOMPARE(model->rowCount(), 120);
    QCOMPARE(model->index(0).data(Qt::DisplayRole).toString(), u"1"_s);
    QCOMPARE(model->index(119).data(Qt::DisplayRole).toString(), u"120"_s);
}

void FrameStripViewTest::thumbnailsOnlyForItemsSeen()
{
    FrameStripView strip(animation());
    // Narrow enough that a small part of the 120 items fits; the strip keeps its own height.
    strip.resize(400, strip.height());
    // Both spies are connected before show(), since the first painting may already ask for
    // thumbnails.
    QSignalSpy asked(strip.model(), &FrameStripModel::thumbnailRequested);
    QSignalSpy arrived(strip.model(), &FrameStripModel::dataChanged);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 10000);
    // Waits until there are as many answers as requests, so that the count read next has settled.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), asked.count(), 20000);
    const int firstScreen = int(asked.count());
    QVERIFY2(firstScreen < 20, qPrintable(QString::number(firstScreen)));
    QVERIFY(!strip.model()->index(0).data(Qt::DecorationRole).value<QImage>().isNull());

    QScrollBar *bar = strip.listView()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(asked.count() > firstScreen, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), asked.count(), 20000);
    const int afterScroll = int(asked.count());
    // Jumping to the end may cost about one more screenful, not the items passed over: with 6
    // requests at first, the total has to stay below 16.
    QVERIFY(afterScroll < 2 * firstScreen + 4);

    bar->setValue(0);
    // Paints the first items again at once; their thumbnails have to come from what the model
    // holds, so neither count may rise during the wait.
    strip.listView()->viewport()->repaint();
    Test::watchNothingHappens(200);
    QCOMPARE(asked.count(), afterScroll);
    QCOMPARE(strip.model()->requestCount(), afterScroll);
}

void FrameStripViewTest::clickCallsOnSelectOnce()
{
    AnimationPlayerView player(animation(), true);
    player.resize(500, 360);
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    FrameStripView *strip = player.frameStrip();
    QList<qint64> picked;
    // The player's own handler is kept and called from the new one, because it is what moves the
    // player; a handler that merely recorded the index would leave currentFrame() unchanged.
    const auto original = strip->onSelect;
    strip->onSelect = [&picked, original](qint64 index) {
        picked.append(index);
        original(index);
    };
    QListView *list = strip->listView();
    // visualRect() is in viewport coordinates, so the click has to be sent to the viewport and not
    // to the list.
    const QRect item = list->visualRect(strip->model()->index(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(picked, QList<qint64>{3});
    QCOMPARE(player.currentFrame(), 3);
    QVERIFY(!player.isPlaying());

    // The player marks the frames it shows without reporting them back.
    player.stepForward();
    QCOMPARE(list->selectionModel()->selectedIndexes().value(0).row(), 4);
    player.togglePlay();
    Test::watchNothingHappens(300);
    // Still the one click: neither the step to frame 4 nor 300 ms of playing came back through
    // onSelect.
    QCOMPARE(picked, QList<qint64>{3});
}

void FrameStripViewTest::hiddenStripIgnoresSelectFrame()
{
    FrameStripView strip(animation());
    strip.resize(300, strip.height());
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    strip.hide();
    const int scroll = strip.listView()->horizontalScrollBar()->value();
    strip.selectFrame(100);
    QVERIFY(strip.listView()->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(strip.listView()->horizontalScrollBar()->value(), scroll);

    strip.show();
    // The same call works once the strip is visible again, which shows that hiding was the reason
    // it did nothing.
    strip.selectFrame(100);
    QCOMPARE(strip.listView()->selectionModel()->selectedIndexes().value(0).row(), 100);
    QVERIFY(strip.listView()->horizontalScrollBar()->value() > scroll);
}

QTEST_MAIN(FrameStripViewTest)
#include "FrameStripViewTest.moc"
