/*
 * Runs FolderSizeCalculator on real temporary folders and checks who hears about a scan and what
 * its cache holds afterwards. Requests for a folder come from calculateSize, outcomes arrive as
 * signals on the request object, and the stored sizes are read back with cachedEntry. Each test
 * builds its own calculator over a hand-driven clock, so entries age only when the test moves the
 * time. Signal spies are attached after calculateSize returns but before the event loop is next
 * entered, so the tests rely on results being delivered through that loop.
 */
#include "model/FolderSizeCalculator.h"

#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace std::chrono_literals;

namespace {

// Milliseconds, as an upper bound for a hang: the waits return as soon as their condition holds.
constexpr int Timeout = 30000;

// A tree with subfolders, so every scan makes at least one progress report.
bool buildTree(const QString &root)
{
    // After the first failed write the && skips the remaining ones, and the caller's QVERIFY stops
    // the test. Each round adds four items (f3, g, h and file, for example), so the whole tree
    // counts 12 * 4 + 1 = 49. File sizes run from 0 bytes for f0 to 11000 for f11.
    bool ok = true;
    for (int i = 0; i < 12; ++i)
        ok = ok && Test::writeFile(root + u"/f%1/g/h/file"_s.arg(i), QByteArray(1000 * i, 'x'));
    return ok && Test::writeFile(root + u"/top.txt"_s, QByteArray(10, 't'));
}

QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

} // namespace

// Qt Test runs every slot on one instance, so m_now carries over from test to test. Expected times
// are therefore taken relative to its current value, not to the initial one.
class FolderSizeCalculatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callersShareOneScan();
    void leavingCallers_data();
    void leavingCallers();
    void cacheAge();
    void childEntries();
    void clearAfterTransfer();
    void folderThatCannotBeExamined_data();
    void folderThatCannotBeExamined();
    void destroyedWhileScanning();

private:
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point(100000s);
    // The lambda reads m_now at each call through this, so assigning m_now moves the time of a
    // calculator that already exists. The calculators are locals of the test methods and so do not
    // outlive the object captured here.
    FolderSizeCalculator::Clock clock()
    {
        return [this] { return m_now; };
    }
};

void FolderSizeCalculatorTest::callersShareOneScan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path()));
    FolderSizeCalculator calculator(clock());

    auto first = calculator.calculateSize(urlOf(dir.path()));
    auto second = calculator.calculateSize(urlOf(dir.path()));
    // Two requests, one job: the second call joined the scan that the first had started.
    QCOMPARE(calculator.runningScanCount(), 1);
    QSignalSpy firstProgress(first.get(), &FolderSizeRequest::progressed);
    QSignalSpy secondProgress(second.get(), &FolderSizeRequest::progressed);
    QSignalSpy firstDone(first.get(), &FolderSizeRequest::finished);
    QSignalSpy secondDone(second.get(), &FolderSizeRequest::finished);

    // Only the second caller is waited for. The count for the first is then compared without
    // another wait, so both must have been told by the time the loop hands control back.
    QTRY_COMPARE_WITH_TIMEOUT(secondDone.count(), 1, Timeout);
    QCOMPARE(firstDone.count(), 1);
    QCOMPARE(calculator.runningScanCount(), 0);
    const auto result = firstDone.first().first().value<FolderScanner::Result>();
    const auto other = secondDone.first().first().value<FolderScanner::Result>();
    QCOMPARE(other.total, result.total);
    QCOMPARE(other.itemCount, result.itemCount);
    QCOMPARE(result.itemCount, 12 * 4 + 1);
    // Both callers were there before the first report, so both hear every one.
    QVERIFY(firstProgress.count() >= 1);
    QCOMPARE(secondProgress.count(), firstProgress.count());

    const auto entry = calculator.cachedEntry(urlOf(dir.path()));
    QVERIFY(entry);
    QCOMPARE(entry->size, result.total);
    QCOMPARE(entry->logicalSize, result.logicalTotal);
    QCOMPARE(entry->itemCount, result.itemCount);
    // Exact equality works because the clock stood still during the scan.
    QCOMPARE(entry->computed, m_now);
}

void FolderSizeCalculatorTest::leavingCallers_data()
{
    QTest::addColumn<bool>("otherStays");
    QTest::newRow("one of two leaves") << true;
    QTest::newRow("the only caller leaves") << false;
}

void FolderSizeCalculatorTest::leavingCallers()
{
    QFETCH(bool, otherStays);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path()));
    FolderSizeCalculator calculator(clock());

    auto leaving = calculator.calculateSize(urlOf(dir.path()));
    QSignalSpy leavingProgress(leaving.get(), &FolderSizeRequest::progressed);
    QSignalSpy leavingDone(leaving.get(), &FolderSizeRequest::finished);
    // Stays null in the row where the only caller leaves, and is used only under otherStays.
    std::unique_ptr<FolderSizeRequest> staying;
    if (otherStays)
        staying = calculator.calculateSize(urlOf(dir.path()));
    // Cancelling keeps the request object alive, so its two spies can still record a signal that
    // arrives too late. Resetting the pointer would leave nothing to observe.
    leaving->cancel();

    if (otherStays) {
        QSignalSpy done(staying.get(), &FolderSizeRequest::finished);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
        QCOMPARE(done.first().first().value<FolderScanner::Result>().itemCount, 12 * 4 + 1);
        QVERIFY(calculator.cachedEntry(urlOf(dir.path())));
    } else {
        // The scan stops and stores nothing, even if it had already read everything.
        QTRY_COMPARE_WITH_TIMEOUT(calculator.runningScanCount(), 0, Timeout);
        QVERIFY(!calculator.cachedEntry(urlOf(dir.path())));
    }
    // Checked only after the scan has ended in either row, when reports from it had their chance
    // to arrive. The caller that left must have heard neither progress nor a result.
    QCOMPARE(leavingProgress.count(), 0);
    QCOMPARE(leavingDone.count(), 0);

    // A caller arriving after everyone left starts a new scan; the old job's end
    // must not disturb it.
    auto again = calculator.calculateSize(urlOf(dir.path()));
    auto late = calculator.calculateSize(urlOf(dir.path()));
    // Dropping a request without cancel() counts as leaving too, and must not stop the scan that
    // again is waiting for.
    late.reset();
    QSignalSpy againDone(again.get(), &FolderSizeRequest::finished);
    QTRY_COMPARE_WITH_TIMEOUT(againDone.count(), 1, Timeout);
    QCOMPARE(calculator.runningScanCount(), 0);
    QVERIFY(calculator.cachedEntry(urlOf(dir.path())));
}

void FolderSizeCalculatorTest::cacheAge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path()));
    FolderSizeCalculator calculator(clock());
    // Copied because m_now moves below; both ages are measured from this moment.
    const auto stored = m_now;
    auto request = calculator.calculateSize(urlOf(dir.path()));
    QSignalSpy done(request.get(), &FolderSizeRequest::finished);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);

    const QUrl child = urlOf(dir.filePath(u"top.txt"_s));
    // An entry lives for ten minutes with the end excluded: at 599 s it is still returned, at 600
    // s it is gone. The child was stored by the same scan of its parent, so it expires at the same
    // moment.
    m_now = stored + 599s;
    QVERIFY(calculator.cachedEntry(urlOf(dir.path())));
    QVERIFY(calculator.cachedEntry(child));
    m_now = stored + 600s;
    QVERIFY(!calculator.cachedEntry(urlOf(dir.path())));
    QVERIFY(!calculator.cachedEntry(child));
}

void FolderSizeCalculatorTest::childEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"sub/a"_s), QByteArray(3000, 'a')));
    QVERIFY(Test::writeFile(dir.filePath(u"sub/b"_s), QByteArray(5000, 'b')));
    QVERIFY(Test::writeFile(dir.filePath(u"file"_s), QByteArray(7000, 'f')));
    FolderSizeCalculator calculator(clock());
    // The wait has to happen inside the lambda: request is destroyed on return, and a scan whose
    // only caller is gone stores nothing. Gives false if no result comes within the timeout.
    const auto scan = [&](const QString &path) {
        auto request = calculator.calculateSize(urlOf(path));
        QSignalSpy done(request.get(), &FolderSizeRequest::finished);
        return QTest::qWaitFor([&] { return done.count() == 1; }, Timeout);
    };
    const QUrl sub = urlOf(dir.filePath(u"sub"_s));

    QVERIFY(scan(sub.toLocalFile()));
    const auto subEntry = calculator.cachedEntry(sub);
    // Scanned directly, the folder gets a full entry, here with its two files a and b counted.
    QVERIFY(subEntry && subEntry->itemCount == 2);

    // The parent's scan agrees on the subfolder's size: its fuller entry stays.
    m_now += 10s;
    QVERIFY(scan(dir.path()));
    auto kept = calculator.cachedEntry(sub);
    QVERIFY(kept);
    QCOMPARE(kept->itemCount, 2);
    QCOMPARE(kept->logicalSize, subEntry->logicalSize);
    // The clock moved 10 s between the scans, so an equal time shows that the old entry was left
    // alone and not stamped afresh.
    QCOMPARE(kept->computed, subEntry->computed);
    const auto file = calculator.cachedEntry(urlOf(dir.filePath(u"file"_s)));
    QVERIFY(file);
    // A parent's scan leaves only the space on disk for its children, which is rounded up to whole
    // blocks: 7000 bytes take 8192 with 4 KiB blocks. Hence the lower bound, and the unset count
    // and logical size below.
    QVERIFY(file->size >= 7000);
    QVERIFY(!file->itemCount);
    QVERIFY(!file->logicalSize);

    // Once the sizes differ, the subfolder's entry is the parent's, size only.
    QVERIFY(Test::writeFile(dir.filePath(u"sub/c"_s), QByteArray(64 * 1024, 'c')));
    m_now += 10s;
    QVERIFY(scan(dir.path()));
    const auto replaced = calculator.cachedEntry(sub);
    QVERIFY(replaced);
    QVERIFY(replaced->size > subEntry->size);
    QVERIFY(!replaced->itemCount);
    QCOMPARE(replaced->computed, m_now);
}

void FolderSizeCalculatorTest::clearAfterTransfer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path()));
    FolderSizeCalculator calculator(clock());
    auto request = calculator.calculateSize(urlOf(dir.path()));
    QSignalSpy done(request.get(), &FolderSizeRequest::finished);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
    QVERIFY(calculator.cachedEntry(urlOf(dir.path())));

    calculator.clearCache();
    QVERIFY(!calculator.cachedEntry(urlOf(dir.path())));
    // Clearing takes the children's entries along with that of the scanned folder.
    QVERIFY(!calculator.cachedEntry(urlOf(dir.filePath(u"f1"_s))));
    QVERIFY(!calculator.cachedEntry(urlOf(dir.filePath(u"top.txt"_s))));

    // A scan under way when the cache is cleared still stores its result.
    auto running = calculator.calculateSize(urlOf(dir.path()));
    QSignalSpy runningDone(running.get(), &FolderSizeRequest::finished);
    // The cache is empty from here on, so the entry found at the end can only come from the
    // running scan.
    calculator.clearCache();
    QTRY_COMPARE_WITH_TIMEOUT(runningDone.count(), 1, Timeout);
    QVERIFY(calculator.cachedEntry(urlOf(dir.path())));
}

void FolderSizeCalculatorTest::folderThatCannotBeExamined_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("removed after it was sized") << u"removed"_s;
    QTest::newRow("no permission") << u"locked"_s;
    QTest::newRow("not a local folder") << u"remote"_s;
}

void FolderSizeCalculatorTest::folderThatCannotBeExamined()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"target"_s);
    QUrl url = urlOf(path);
    FolderSizeCalculator calculator(clock());
    // Gives access back so that QTemporaryDir can delete the tree. Declared after dir, it runs
    // before dir's destructor, also when a failed check or a skip returns early. Where the path
    // does not exist, chmod merely fails.
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(path).constData(), 0755); });

    if (how == u"removed") {
        QVERIFY(buildTree(path));
        auto request = calculator.calculateSize(url);
        QSignalSpy done(request.get(), &FolderSizeRequest::finished);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, Timeout);
        // The entry must exist first, and the clock is not moved afterwards. Its absence at the
        // end then shows that the failed scan dropped it, not that it aged out.
        QVERIFY(calculator.cachedEntry(url));
        QVERIFY(QDir(path).removeRecursively());
    } else if (how == u"locked") {
        QVERIFY(buildTree(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        // Mode 0 does not stop a process with permission overrides, so the folder is opened to
        // find out, rather than judging by the user id.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::close(fd);
            QSKIP("this process may read any folder (root or CAP_DAC_OVERRIDE); "
                  "an unreadable folder cannot be made here");
        }
    } else if (how == u"remote") {
        url = QUrl(u"sftp://example.invalid/home"_s);
    }

    auto request = calculator.calculateSize(url);
    // Connected only after the call, so even a URL refused at once, like the remote one, has to
    // report its failure later and not from within calculateSize.
    QSignalSpy failed(request.get(), &FolderSizeRequest::failed);
    QSignalSpy finished(request.get(), &FolderSizeRequest::finished);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, Timeout);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!failed.first().first().value<Error>().message.isEmpty());
    // No size at all, rather than zero bytes handed out for ten minutes.
    QVERIFY(!calculator.cachedEntry(url));
    QCOMPARE(calculator.runningScanCount(), 0);
}

void FolderSizeCalculatorTest::destroyedWhileScanning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path()));
    // Held by pointer so that it can be destroyed before the request it handed out.
    auto calculator = std::make_unique<FolderSizeCalculator>(clock());
    auto request = calculator->calculateSize(urlOf(dir.path()));
    QSignalSpy progress(request.get(), &FolderSizeRequest::progressed);
    QSignalSpy finished(request.get(), &FolderSizeRequest::finished);
    // Gone while its scan runs: the scan's reports and end must reach nothing,
    // and the caller may still drop its request afterwards.
    calculator.reset();
    Test::watchNothingHappens(300);
    QCOMPARE(progress.count(), 0);
    QCOMPARE(finished.count(), 0);
    request.reset();
}

// Creates a QCoreApplication, which supplies the event loop the signals need without requiring a
// display.
QTEST_GUILESS_MAIN(FolderSizeCalculatorTest)
#include "FolderSizeCalculatorTest.moc"
