#include "model/DirectoryWatcher.h"

#include "platform/FolderWatch.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Generous: the suite runs in parallel on a busy machine.
constexpr int reportTimeout = 10'000;

QUrl folderUrl(const QString &path) { return QUrl::fromLocalFile(path); }

// A folder "watched" holding a.txt, and a folder "outside" holding b.txt.
struct Fixture
{
    QTemporaryDir root;
    QString watched = root.filePath(u"watched"_s);
    QString outside = root.filePath(u"outside"_s);

    bool make()
    {
        return root.isValid() && writeFile(watched + u"/a.txt"_s, "a")
               && writeFile(outside + u"/b.txt"_s, "b");
    }
};

} // namespace

class DirectoryWatcherTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reportsChange_data();
    void reportsChange();
    void coalescesBurst();
    void sharedFolder_data();
    void sharedFolder();
    void folderGone_data();
    void folderGone();
    void noReportAfterEnd_data();
    void noReportAfterEnd();
    void reportsDuringSteadyStream();
    void fileWritesWaitForClose();
    void namesChangedEntries();
};

void DirectoryWatcherTest::reportsChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change :
         {"file created", "file deleted", "file renamed", "moved in", "moved out", "folder created",
          "written and closed", "mode changed", "dates set", "tags set", "own mode changed",
          "folder's modification date set alone", "own modification date set alone"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// Everything a listing shows must bring a report: the entries, their size and
// dates, mode and tags.
void DirectoryWatcherTest::reportsChange()
{
    QFETCH(QString, change);
    Fixture fixture;
    QVERIFY(fixture.make());
    const QString a = fixture.watched + u"/a.txt"_s;
    const QString dated = fixture.watched + u"/dated"_s;
    QVERIFY(QDir().mkpath(dated));
    DirectoryWatcher watcher;
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);
    // As copiers and sync tools date a folder: the access time left as it is.
    const timespec modifiedOnly[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};

    if (change == u"file created") {
        QVERIFY(writeFile(fixture.watched + u"/new.txt"_s));
    } else if (change == u"file deleted") {
        QVERIFY(QFile::remove(a));
    } else if (change == u"file renamed") {
        QVERIFY(QFile::rename(a, fixture.watched + u"/renamed.txt"_s));
    } else if (change == u"moved in") {
        QVERIFY(QFile::rename(fixture.outside + u"/b.txt"_s, fixture.watched + u"/b.txt"_s));
    } else if (change == u"moved out") {
        QVERIFY(QFile::rename(a, fixture.outside + u"/a.txt"_s));
    } else if (change == u"folder created") {
        QVERIFY(QDir(fixture.watched).mkdir(u"sub"_s));
    } else if (change == u"written and closed") {
        QFile file(a);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        QVERIFY(file.write("more") == 4);
        file.close();
    } else if (change == u"mode changed") {
        QVERIFY(::chmod(QFile::encodeName(a).constData(), 0600) == 0);
    } else if (change == u"dates set") {
        // As touch does. The kernel reports a change of a file's modification date
        // alone as a write, which is not followed for files (see the watch mask).
        const timespec times[2] = {{2'000'000, 0}, {1'000'000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), times, 0) == 0);
    } else if (change == u"folder's modification date set alone") {
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(dated).constData(), modifiedOnly, 0) == 0);
    } else if (change == u"own modification date set alone") {
        QVERIFY(
            ::utimensat(AT_FDCWD, QFile::encodeName(fixture.watched).constData(), modifiedOnly, 0)
            == 0);
    } else if (change == u"tags set") {
        if (!setTags(a, "red"))
            QSKIP("no user xattrs on this file system");
    } else if (change == u"own mode changed") {
        QVERIFY(::chmod(QFile::encodeName(fixture.watched).constData(), 0750) == 0);
    }
    QVERIFY(spy.wait(reportTimeout));
}

void DirectoryWatcherTest::coalescesBurst()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    int calls = 0;
    DirectoryWatcher watcher([&calls] { ++calls; });
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);

    for (int i = 0; i < 300; ++i)
        QVERIFY(writeFile(fixture.watched + u"/file%1"_s.arg(i), "x"));
    for (int i = 0; i < 100; ++i)
        QVERIFY(QFile::rename(fixture.watched + u"/file%1"_s.arg(i),
                              fixture.watched + u"/renamed%1"_s.arg(i)));
    for (int i = 100; i < 200; ++i)
        QVERIFY(QFile::remove(fixture.watched + u"/file%1"_s.arg(i)));

    QVERIFY(spy.wait(reportTimeout));
    // Nothing changes any more, so any later report would be a second one for this burst.
    QVERIFY(!spy.wait(1000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(calls, 1);

    // The watch goes on after a report.
    QVERIFY(QFile::remove(fixture.watched + u"/a.txt"_s));
    QVERIFY(spy.wait(reportTimeout));
    QCOMPARE(calls, 2);
}

void DirectoryWatcherTest::sharedFolder_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("ending"); // how the first watcher lets go
    for (const bool link : {false, true}) {
        for (const char *ending : {"destroyed", "stopped", "watching elsewhere", "watching again"})
            QTest::addRow("%s, %s", link ? "symbolic link" : "same path", ending)
                << link << QString::fromLatin1(ending);
    }
}

// The kernel gives one watch per folder however many paths reach it; one pane
// letting go of the folder must not end another pane's watch.
void DirectoryWatcherTest::sharedFolder()
{
    QFETCH(bool, throughLink);
    QFETCH(QString, ending);
    Fixture fixture;
    QVERIFY(fixture.make());
    QString secondPath = fixture.watched;
    if (throughLink) {
        secondPath = fixture.root.filePath(u"link"_s);
        QVERIFY(QFile::link(fixture.watched, secondPath));
    }
    auto first = std::make_unique<DirectoryWatcher>();
    DirectoryWatcher second;
    QSignalSpy firstSpy(first.get(), &DirectoryWatcher::folderChanged);
    QSignalSpy secondSpy(&second, &DirectoryWatcher::folderChanged);
    first->watch(folderUrl(fixture.watched));
    second.watch(folderUrl(secondPath));
    QTRY_VERIFY_WITH_TIMEOUT(first->isWatching(), reportTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(second.isWatching(), reportTimeout);

    QVERIFY(writeFile(fixture.watched + u"/one.txt"_s));
    QVERIFY(secondSpy.wait(reportTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(firstSpy.count(), 1, reportTimeout);

    if (ending == u"destroyed")
        first.reset();
    else if (ending == u"stopped")
        first->stop();
    else if (ending == u"watching elsewhere")
        first->watch(folderUrl(fixture.outside));
    else
        first->watch(folderUrl(fixture.watched));

    // Two rounds: ending a kernel watch queues one last event for it, which
    // would pass for the first change.
    for (const QString &name : {u"two.txt"_s, u"three.txt"_s}) {
        const int before = secondSpy.count();
        QVERIFY(writeFile(fixture.watched + u'/' + name));
        QTRY_VERIFY_WITH_TIMEOUT(secondSpy.count() > before, reportTimeout);
    }
    if (ending == u"watching again")
        QTRY_VERIFY_WITH_TIMEOUT(firstSpy.count() > 1, reportTimeout);
}

void DirectoryWatcherTest::folderGone_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed with its contents") << u"removed"_s;
    QTest::newRow("moved away") << u"moved"_s;
}

// The owner reloads, finds the folder gone, and may watch a new one at the same path.
void DirectoryWatcherTest::folderGone()
{
    QFETCH(QString, how);
    Fixture fixture;
    QVERIFY(fixture.make());
    DirectoryWatcher watcher;
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);

    if (how == u"removed")
        QVERIFY(QDir(fixture.watched).removeRecursively());
    else
        QVERIFY(QFile::rename(fixture.watched, fixture.root.filePath(u"elsewhere"_s)));
    QVERIFY(spy.wait(reportTimeout));

    QVERIFY(QDir().mkpath(fixture.watched));
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);
    const int before = spy.count();
    QVERIFY(writeFile(fixture.watched + u"/new.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > before, reportTimeout);
}

void DirectoryWatcherTest::noReportAfterEnd_data()
{
    QTest::addColumn<QString>("ending");
    for (const char *ending :
         {"destroyed", "stopped", "watching another folder", "watching a missing folder"})
        QTest::newRow(ending) << QString::fromLatin1(ending);
}

// A report already scheduled when the watch ends must not arrive: the owner has
// moved on to another folder, or is gone.
void DirectoryWatcherTest::noReportAfterEnd()
{
    QFETCH(QString, ending);
    Fixture fixture;
    QVERIFY(fixture.make());
    auto calls = std::make_shared<int>(0);
    auto watcher = std::make_unique<DirectoryWatcher>([calls] { ++*calls; });
    watcher->watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher->isWatching(), reportTimeout);
    DirectoryWatcher observer;
    QSignalSpy observerSpy(&observer, &DirectoryWatcher::folderChanged);
    observer.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(observer.isWatching(), reportTimeout);

    // Subscribed after the watcher, so called after it in the same batch: when
    // the zero timer runs, the watcher's report is certainly pending.
    bool ended = false;
    const auto folderWatch = FolderWatch::shared();
    const auto probe = folderWatch->addWatch(QFile::encodeName(fixture.watched), [&] {
        QTimer::singleShot(0, [&] {
            if (ended)
                return;
            ended = true;
            if (ending == u"destroyed")
                watcher.reset();
            else if (ending == u"stopped")
                watcher->stop();
            else if (ending == u"watching another folder")
                watcher->watch(folderUrl(fixture.outside));
            else
                watcher->watch(folderUrl(fixture.root.filePath(u"missing"_s)));
        });
    });
    QVERIFY(probe.has_value());

    QVERIFY(writeFile(fixture.watched + u"/new.txt"_s));
    QVERIFY(observerSpy.wait(reportTimeout));
    QVERIFY(ended);
    Test::watchNothingHappens(2 * int(DirectoryWatcher::quietPeriod.count()));
    folderWatch->removeWatch(*probe);
    QCOMPARE(*calls, 0);
    if (ending == u"watching a missing folder")
        QVERIFY(!watcher->isWatching());
}

// A folder that never rests (a log being rotated, a download folder filling)
// is still reported: the quiet period does not postpone a report forever.
void DirectoryWatcherTest::reportsDuringSteadyStream()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    DirectoryWatcher watcher;
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);

    // From another thread, so the stream goes on however busy this loop is:
    // a new file every 20 ms, far closer together than the quiet period.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        const QByteArray folder = QFile::encodeName(fixture.watched);
        while (!stop && written < 2000) {
            const QByteArray path = folder + "/stream" + QByteArray::number(written.load());
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool reported = spy.wait(reportTimeout);
    const bool streamRanOn = !stop && written < 2000;
    stop = true;
    writer.join();
    QVERIFY(reported);
    QVERIFY2(streamRanOn, "the report came only after the changes stopped");
}

// A file being written is reported once its writer closes it, not at each write: a
// copy in progress must not keep its folder's report coming or waiting.
void DirectoryWatcherTest::fileWritesWaitForClose()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    DirectoryWatcher watcher;
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);

    QFile file(fixture.watched + u"/a.txt"_s);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    for (int i = 0; i < 200; ++i)
        QCOMPARE(file.write(QByteArray(4096, 'w')), qint64(4096));
    QVERIFY(!spy.wait(1000));
    file.close();
    QVERIFY(spy.wait(reportTimeout));
    QCOMPARE(spy.count(), 1);
}

// A report names the entries that changed, so the owner can read just those;
// the folder itself going away names none and covers everything.
void DirectoryWatcherTest::namesChangedEntries()
{
    Fixture fixture;
    QVERIFY(fixture.make());
    FolderWatch::Change reported;
    DirectoryWatcher *self = nullptr;
    DirectoryWatcher watcher([&] { reported = self->change(); });
    self = &watcher;
    QSignalSpy spy(&watcher, &DirectoryWatcher::folderChanged);
    watcher.watch(folderUrl(fixture.watched));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), reportTimeout);

    QVERIFY(writeFile(fixture.watched + u"/new.txt"_s));
    QVERIFY(QFile::remove(fixture.watched + u"/a.txt"_s));
    QVERIFY(spy.wait(reportTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(reported.names.contains("a.txt"), reportTimeout);
    QVERIFY(!reported.isComplete);
    QVERIFY(reported.names.contains("new.txt"));
    QCOMPARE(reported.names.count("new.txt"), 1); // created, written, closed: named once

    QVERIFY(QDir(fixture.watched).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(reported.isComplete, reportTimeout);
}

QTEST_GUILESS_MAIN(DirectoryWatcherTest)
#include "DirectoryWatcherTest.moc"
