#include "platform/FolderWatch.h"

#include "platform/IoExecutor.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

constexpr int eventTimeout = 10'000;

// The inotify descriptors this process holds.
int inotifyDescriptors()
{
    int count = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == "anon_inode:inotify")
            ++count;
    }
    return count;
}

} // namespace

class FolderWatchTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatIsNoFolder_data();
    void refusesWhatIsNoFolder();
    void callbackMayRemoveSubscriptions();
    void lostEventsReachEveryone();
    void lastHolderMayLetGoOnAWorker();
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

// The last holder of the watch may let go of it on a worker, as a callback dropped
// with its request does. Its notifier must still end on the main thread: ended on the
// worker, it stays in the main thread's event loop, whose next poll finds its closed
// descriptor, or a new watch's under the same number, and calls the freed notifier.
void FolderWatchTest::lastHolderMayLetGoOnAWorker()
{
    QTest::failOnWarning(QRegularExpression(u"QSocketNotifier"_s));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int before = inotifyDescriptors();
    auto folderWatch = FolderWatch::shared();
    const auto id = folderWatch->addWatch(QFile::encodeName(dir.path()), [] {});
    QVERIFY(id.has_value());
    QCOMPARE(inotifyDescriptors(), before + 1);
    folderWatch->removeWatch(*id);

    std::atomic<bool> letGo{false};
    IoExecutor::shared().post(IoExecutor::Lane::Metadata,
                              [held = std::move(folderWatch), &letGo]() mutable {
                                  held.reset();
                                  letGo = true;
                              });
    QTRY_VERIFY_WITH_TIMEOUT(letGo.load(), eventTimeout);
    // Closed once the main thread has ended it.
    QTRY_COMPARE_WITH_TIMEOUT(inotifyDescriptors(), before, eventTimeout);

    // A new watch, likely under the number just freed, hears its folder.
    const auto fresh = FolderWatch::shared();
    bool called = false;
    const auto freshId =
        fresh->addWatch(QFile::encodeName(dir.path()), [&called] { called = true; });
    QVERIFY(freshId.has_value());
    QVERIFY(writeFile(dir.filePath(u"new.txt"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(called, eventTimeout);
    fresh->removeWatch(*freshId);
}

QTEST_GUILESS_MAIN(FolderWatchTest)
#include "FolderWatchTest.moc"
