#include "info/PreviewThumbnail.h"

#include "support/MediaFixtures.h"
#include "viewerui/FrameStripView.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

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
    PreviewThumbnail preview(*item, nullptr);
    preview.resize(300, 200);
    preview.show();
    QTRY_VERIFY_WITH_TIMEOUT(preview.player(), 10000);
    QVERIFY(preview.player()->frameStrip()->isHidden());
    QVERIFY(!preview.player()->bottomArea()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(preview.isPlaying(), 10000);
}

void PreviewThumbnailTest::stillImageGetsNoPlayer()
{
    QTemporaryDir dir;
    QVERIFY(makeAnimation(dir.filePath(u"still.png"_s), 1));
    const auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(u"still.png"_s)));
    QVERIFY(item);
    PreviewThumbnail preview(*item, nullptr);
    preview.show();
    // The file is read on a worker; give it the time a player would take to appear.
    QTest::qWait(500);
    QVERIFY(!preview.player());
    QVERIFY(!preview.isPlaying());
}

QTEST_MAIN(PreviewThumbnailTest)
#include "PreviewThumbnailTest.moc"
