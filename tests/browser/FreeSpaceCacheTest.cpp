#include "browser/FreeSpaceCache.h"

#include "platform/IoExecutor.h"
#include "support/LaneStall.h"
#include "support/Waiting.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;

class FreeSpaceCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersFromTheBackground();
    void hungReadGivesWayToAFreshOne();
    void hungReadOutlivesTheCache();
};

void FreeSpaceCacheTest::answersFromTheBackground()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    FreeSpaceCache cache;
    QSignalSpy changed(&cache, &FreeSpaceCache::changed);
    QVERIFY(!cache.text(folder)); // nothing known yet, and no waiting for it
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.first().first().toUrl(), folder);
    const std::optional<QString> text = cache.text(folder);
    QVERIFY(text && !text->isEmpty());
}

void FreeSpaceCacheTest::hungReadGivesWayToAFreshOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    FreeSpaceCache cache;
    QSignalSpy changed(&cache, &FreeSpaceCache::changed);
    LaneStall stall(IoExecutor::Lane::Metadata);
    stall.arm();
    QVERIFY(!cache.text(folder));
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 10000);
    // Something changed on the volume: the read under way is dropped, and the next
    // ask starts one of its own instead of waiting behind the hung one.
    cache.invalidate();
    stall.disarm();
    QVERIFY(!cache.text(folder));
    QVERIFY(changed.wait(10000));
    QVERIFY(cache.text(folder).has_value());
    QCOMPARE(stall.stuck(), 1);
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 0, 10000);
    Test::watchNothingHappens(50); // the abandoned read's answer, if any, would arrive now
    QCOMPARE(changed.size(), 1);
}

void FreeSpaceCacheTest::hungReadOutlivesTheCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LaneStall stall(IoExecutor::Lane::Metadata);
    stall.arm();
    {
        FreeSpaceCache cache;
        QVERIFY(!cache.text(QUrl::fromLocalFile(dir.path())));
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 10000);
    } // gone without waiting for the read
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 0, 10000);
    Test::watchNothingHappens(50); // its answer finds no cache and is dropped
}

QTEST_MAIN(FreeSpaceCacheTest)
#include "FreeSpaceCacheTest.moc"
