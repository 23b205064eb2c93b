#include "platform/FolderWatch.h"

#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

constexpr int eventTimeout = 10'000;

} // namespace

class FolderWatchTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatIsNoFolder_data();
    void refusesWhatIsNoFolder();
    void callbackMayRemoveSubscriptions();
    void lostEventsReachEveryone();
};

void FolderWatchTest::refusesWhatIsNoFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("file") << u"file.txt"_s;
    QTest::newRow("empty path") << QString();
}

void FolderWatchTest::refusesWhatIsNoFolder()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"file.txt"_s)));
    const auto folderWatch = FolderWatch::shared();
    const auto id =
        folderWatch->addWatch(QFile::encodeName(name.isEmpty() ? name : dir.filePath(name)), [] {});
    QVERIFY(!id.has_value());
    QVERIFY(!id.error().message.isEmpty());
}

// Subscribers of one folder are called in one pass; one that ends another's
// subscription (or its own) must not get the other called afterwards.
void FolderWatchTest::callbackMayRemoveSubscriptions()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto folderWatch = FolderWatch::shared();
    int firstCalls = 0;
    int secondCalls = 0;
    FolderWatch::WatchId first = 0;
    FolderWatch::WatchId second = 0;
    const auto firstId = folderWatch->addWatch(QFile::encodeName(dir.path()), [&] {
        ++firstCalls;
        folderWatch->removeWatch(second);
        folderWatch->removeWatch(first);
    });
    const auto secondId =
        folderWatch->addWatch(QFile::encodeName(dir.path()), [&] { ++secondCalls; });
    QVERIFY(firstId && secondId);
    first = *firstId;
    second = *secondId;
    int thirdCalls = 0;
    const auto third = folderWatch->addWatch(QFile::encodeName(dir.path()), [&] { ++thirdCalls; });
    QVERIFY(third);

    QVERIFY(writeFile(dir.filePath(u"one"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(thirdCalls > 0, eventTimeout);
    QCOMPARE(firstCalls, 1);
    QCOMPARE(secondCalls, 0);

    // The kernel watch is still held by the third subscriber.
    QVERIFY(writeFile(dir.filePath(u"two"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(thirdCalls > 1, eventTimeout);
    QCOMPARE(firstCalls, 1);
    folderWatch->removeWatch(*third);
}

// When the kernel's event queue overflows, events of any folder may be lost,
// so every subscriber must hear of it, not only those whose events got through.
void FolderWatchTest::lostEventsReachEveryone()
{
    QFile limitFile(u"/proc/sys/fs/inotify/max_queued_events"_s);
    if (!limitFile.open(QIODevice::ReadOnly))
        QSKIP("the event queue limit is unknown");
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 1'000'000)
        QSKIP("the event queue is too long to fill in a test");

    QTemporaryDir dir;
    const QString quiet = dir.filePath(u"quiet"_s);
    const QString busy = dir.filePath(u"busy"_s);
    QVERIFY(writeFile(quiet + u"/q"_s) && writeFile(busy + u"/a"_s) && writeFile(busy + u"/b"_s));
    const auto folderWatch = FolderWatch::shared();
    bool quietCalled = false;
    const auto quietId =
        folderWatch->addWatch(QFile::encodeName(quiet), [&] { quietCalled = true; });
    const auto busyId = folderWatch->addWatch(QFile::encodeName(busy), [] {});
    QVERIFY(quietId && busyId);

    // Mode changes on two files in turn: the kernel merges only identical
    // consecutive events. Nothing is read until the event loop runs again.
    const QByteArray a = QFile::encodeName(busy + u"/a"_s);
    const QByteArray b = QFile::encodeName(busy + u"/b"_s);
    for (int i = 0; i <= limit; ++i) {
        const mode_t mode = (i / 2) % 2 ? 0600 : 0644;
        QVERIFY(::chmod((i % 2 ? a : b).constData(), mode) == 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(quietCalled, eventTimeout);
    folderWatch->removeWatch(*quietId);
    folderWatch->removeWatch(*busyId);
}

QTEST_GUILESS_MAIN(FolderWatchTest)
#include "FolderWatchTest.moc"
