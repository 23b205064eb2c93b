/*
 * Checks, with real image files in a temporary folder, that a preview builds its player through
 * the factory it is given when the file has several frames, and builds none for a single frame.
 * The file is read on a worker, so the first case polls for the player, while the second, which
 * expects nothing, has to make sure the answer was delivered before it looks.
 */
#include "info/PreviewThumbnail.h"

#include "platform/IoExecutor.h"
#include "support/MediaFixtures.h"
#include "viewerui/AnimationPlayerView.h"
#include "viewerui/FrameStripView.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

QWidget *makePlayer(std::shared_ptr<const AnimatedImage> animation, QWidget *parent)
{
    return new AnimationPlayerView(std::move(animation), false, parent);
}

} // namespace

class PreviewThumbnailTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void animationPlaysWithoutStrip();
    void stillImageGetsNoPlayer();
};

void PreviewThumbnailTest::animationPlaysWithoutStrip()
{
    QTemporaryDir dir;
    QVERIFY(makeAnimation(dir.filePath(u"anim.gif"_s), 6));
    const auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(u"anim.gif"_s)));
    QVERIFY(item);
    PreviewThumbnail preview(*item, nullptr, makePlayer);
    preview.resize(300, 200);
    preview.show();
    // No player exists until the worker's answer has been handled, so the cast below must wait for
    // this.
    QTRY_VERIFY_WITH_TIMEOUT(preview.player(), 10000);
    auto *player = qobject_cast<AnimationPlayerView *>(preview.player());
    QVERIFY(player);
    QVERIFY(player->frameStrip()->isHidden());
    QVERIFY(!player->bottomArea()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
}

void PreviewThumbnailTest::stillImageGetsNoPlayer()
{
    QTemporaryDir dir;
    QVERIFY(makeAnimation(dir.filePath(u"still.png"_s), 1));
    const auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(u"still.png"_s)));
    QVERIFY(item);
    PreviewThumbnail preview(*item, nullptr, makePlayer);
    preview.show();
    // The file is read on a worker: once it is done, its answer is the next event.
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 10000));
    // Draining ends only the worker's part. Without this delivery the check below could pass
    // merely by looking too early.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!preview.player());
}

QTEST_MAIN(PreviewThumbnailTest)
#include "PreviewThumbnailTest.moc"
