#include "model/FolderScanner.h"

#include "model/FolderListing.h"
#include "platform/IoExecutor.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::FolderScanner;
using ScanResult = Vorel::FolderScanner::Result;

namespace {

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// du's first field, or -1 when du failed.
qint64 duBytes(const QStringList &options, const QString &path)
{
    const QString out = runTool(u"/usr/bin/du"_s, options + QStringList{path});
    bool ok = false;
    const qint64 bytes = out.section(u'\t', 0, 0).toLongLong(&ok);
    return ok ? bytes : -1;
}

qint64 findCount(const QString &path)
{
    return runTool(u"/usr/bin/find"_s, {path, u"-xdev"_s, u"-mindepth"_s, u"1"_s}).count(u'\n');
}

bool makeSparse(const QString &path, qint64 length, qint64 dataAt)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(length) || !file.seek(dataAt))
        return false;
    return file.write(QByteArray(4096, 'd')) == 4096;
}

// Files of every kind the sums must treat right: sparse, hard-linked within and
// across subfolders, symbolic links to a folder and to nothing, a FIFO, empty
// and nested folders.
bool buildFixture(const QString &root)
{
    QDir dir(root);
    bool ok = Test::writeFile(dir.filePath(u"ten"_s), QByteArray(10, 'x'))
              && makeSparse(dir.filePath(u"sparse"_s), 10 * 1024 * 1024, 1024 * 1024)
              && Test::writeFile(dir.filePath(u"docs/a.txt"_s), QByteArray(5000, 'a'))
              && Test::writeFile(dir.filePath(u"docs/deeper/b.bin"_s), QByteArray(20000, 'b'))
              && Test::writeFile(dir.filePath(u"docs/deeper/empty"_s))
              && Test::writeFile(dir.filePath(u"other/c.txt"_s), QByteArray(9000, 'c'))
              && dir.mkpath(u"emptyFolder"_s)
              && QFile::link(dir.filePath(u"docs"_s), dir.filePath(u"toDocs"_s))
              && QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"dangling"_s));
    const auto link = [&](const QString &from, const QString &to) {
        return ::link(QFile::encodeName(dir.filePath(from)).constData(),
                      QFile::encodeName(dir.filePath(to)).constData())
               == 0;
    };
    ok = ok && link(u"docs/a.txt"_s, u"docs/a-again.txt"_s)
         && link(u"docs/a.txt"_s, u"other/a-elsewhere.txt"_s)
         && link(u"other/c.txt"_s, u"c-at-top.txt"_s);
    return ok && ::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0644) == 0;
}

// Creates `levels` nested folders with long names below `root` through
// descriptors, since their full paths outgrow PATH_MAX; returns the path length.
qsizetype makeDeepTree(const QString &root, int levels, const QByteArray &name)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    qsizetype length = root.size();
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, name.constData(), 0755) != 0) {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        length += name.size() + 1;
    }
    if (fd < 0)
        return -1;
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    const bool written = file >= 0 && ::write(file, "bottom", 6) == 6;
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return written ? length : -1;
}

} // namespace

class FolderScannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void totalsMatchDu_data();
    void totalsMatchDu();
    void mountPointCountsAsOneItem();
    void treeDeeperThanPathMax();
    void nothingToWalk_data();
    void nothingToWalk();
    void folderThatCannotBeExamined_data();
    void folderThatCannotBeExamined();
    void progressSnapshots();
    void cancellation_data();
    void cancellation();
    void childrenByTheirListedNames_data();
    void childrenByTheirListedNames();
    void workersAsTheTreeNeedsThem_data();
    void workersAsTheTreeNeedsThem();
};

void FolderScannerTest::totalsMatchDu_data()
{
    QTest::addColumn<HardLinks>("hardLinks");
    QTest::addColumn<QStringList>("duOnDisk");
    QTest::addColumn<QStringList>("duLogical");
    QTest::newRow("every link counts")
        << HardLinks::CountEach << QStringList{u"-sxl"_s, u"-B1"_s} << QStringList{u"-sxlb"_s};
    QTest::newRow("links counted once")
        << HardLinks::CountOnce << QStringList{u"-sx"_s, u"-B1"_s} << QStringList{u"-sxb"_s};
}

void FolderScannerTest::totalsMatchDu()
{
    QFETCH(HardLinks, hardLinks);
    QFETCH(QStringList, duOnDisk);
    QFETCH(QStringList, duLogical);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildFixture(dir.path()));
    // With a mount point inside when we may make one; its contents must not count.
    QVERIFY(QDir(dir.path()).mkdir(u"mnt"_s));
    Test::TmpfsMount mount(dir.filePath(u"mnt"_s));
    if (mount.isMounted())
        QVERIFY(Test::writeFile(dir.filePath(u"mnt/inside"_s), QByteArray(50000, 'm')));

    const Cancellation cancellation;
    const auto result = scanFolderSize(QFile::encodeName(dir.path()), cancellation, {}, hardLinks);
    QVERIFY(result);
    QCOMPARE(result->total, duBytes(duOnDisk, dir.path()));
    QCOMPARE(result->logicalTotal, duBytes(duLogical, dir.path()));
    QCOMPARE(result->itemCount, findCount(dir.path()));

    const QStringList top =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(result->children.size(), top.size());
    if (hardLinks == HardLinks::CountEach) {
        // Each entry's own share is what du says of it alone, but a mount point
        // adds nothing to the tree it sits in.
        for (const QString &name : top) {
            const qint64 expected =
                name == u"mnt"_s && mount.isMounted() ? 0 : duBytes(duOnDisk, dir.filePath(name));
            QVERIFY2(result->children.value(name, -1) == expected, qPrintable(name));
        }
    }
}

void FolderScannerTest::mountPointCountsAsOneItem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(u"sub/mnt"_s));
    QVERIFY(Test::writeFile(dir.filePath(u"sub/file"_s), QByteArray(100, 'f')));
    const Cancellation cancellation;
    const auto before = scanFolderSize(QFile::encodeName(dir.path()), cancellation);
    QVERIFY(before);
    struct stat covered;
    QVERIFY(::lstat(QFile::encodeName(dir.filePath(u"sub/mnt"_s)).constData(), &covered) == 0);
    const qint64 coveredSize = qint64(covered.st_blocks) * 512;

    Test::TmpfsMount mount(dir.filePath(u"sub/mnt"_s));
    if (!mount.isMounted())
        QSKIP(qPrintable(u"cannot mount a tmpfs here (needs root): "_s + mount.failure()));
    QVERIFY(Test::writeFile(dir.filePath(u"sub/mnt/x"_s), QByteArray(100000, 'x')));
    QVERIFY(QDir(dir.filePath(u"sub/mnt"_s)).mkpath(u"deeper/still"_s));

    const auto after = scanFolderSize(QFile::encodeName(dir.path()), cancellation);
    QVERIFY(after);
    // The mount point is an entry of its parent; its device's folder adds nothing,
    // not even its own size (the folder under the mount no longer shows).
    QCOMPARE(after->itemCount, before->itemCount);
    QCOMPARE(after->total, before->total - coveredSize);
    QCOMPARE(after->children.value(u"sub"_s), before->children.value(u"sub"_s) - coveredSize);
    QCOMPARE(after->children.keys(), before->children.keys());

    // Started on the mount itself, the walk covers it.
    const auto inside = scanFolderSize(QFile::encodeName(dir.filePath(u"sub/mnt"_s)), cancellation);
    QVERIFY(inside);
    QCOMPARE(inside->itemCount, 3);
    QVERIFY(inside->logicalTotal >= 100000);
}

void FolderScannerTest::treeDeeperThanPathMax()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int levels = 50;
    const qsizetype length = makeDeepTree(dir.path(), levels, QByteArray(100, 'd'));
    // rm walks by descriptor too, where QDir::removeRecursively cannot reach.
    const auto cleanup = qScopeGuard([&] {
        runTool(u"/usr/bin/rm"_s, {u"-rf"_s, u"--"_s, dir.filePath(QString(100, u'd'))});
    });
    QVERIFY(length > PATH_MAX);

    const Cancellation cancellation;
    const auto result =
        scanFolderSize(QFile::encodeName(dir.path()), cancellation, {}, HardLinks::CountEach);
    QVERIFY(result);
    QCOMPARE(result->itemCount, levels + 1);
    QCOMPARE(result->logicalTotal, duBytes({u"-sxlb"_s}, dir.path()));
    QCOMPARE(result->total, duBytes({u"-sxl"_s, u"-B1"_s}, dir.path()));
}

void FolderScannerTest::nothingToWalk_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("items");
    QTest::newRow("link to a folder") << u"link"_s << qint64(0);
    QTest::newRow("file") << u"full/file"_s << qint64(0);
    QTest::newRow("empty folder") << u"empty"_s << qint64(0);
    QTest::newRow("files only") << u"full"_s << qint64(1);
}

void FolderScannerTest::nothingToWalk()
{
    QFETCH(QString, target);
    QFETCH(qint64, items);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"full/file"_s), "data"));
    QVERIFY(QDir(dir.path()).mkdir(u"empty"_s));
    QVERIFY(QFile::link(dir.filePath(u"full"_s), dir.filePath(u"link"_s)));

    int progressCalls = 0;
    const Cancellation cancellation;
    const auto result = scanFolderSize(QFile::encodeName(dir.filePath(target)), cancellation,
                                       [&](const ScanResult &) { ++progressCalls; });
    QVERIFY(result);
    QCOMPARE(result->itemCount, items);
    QCOMPARE(result->children.size(), items);
    if (items == 0 && target != u"empty"_s) {
        // A link is not followed and a file has no entries.
        QCOMPARE(result->total, 0);
        QCOMPARE(result->logicalTotal, 0);
    }
    // No subfolder, so no worker ever merges anything to report.
    QCOMPARE(progressCalls, 0);
}

void FolderScannerTest::folderThatCannotBeExamined_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("revokeAccess");
    QTest::newRow("missing") << u"missing"_s << false;
    QTest::newRow("below a file") << u"file/sub"_s << false;
    QTest::newRow("no permission") << u"locked"_s << true;
}

void FolderScannerTest::folderThatCannotBeExamined()
{
    QFETCH(QString, target);
    QFETCH(bool, revokeAccess);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"file"_s), "data"));
    QVERIFY(Test::writeFile(dir.filePath(u"locked/inside"_s), "data"));
    const QString path = dir.filePath(target);
    const QByteArray encoded = QFile::encodeName(path);
    const auto restore = qScopeGuard([&] { ::chmod(encoded.constData(), 0755); });
    if (revokeAccess)
        QVERIFY(::chmod(encoded.constData(), 0) == 0);

    // The folder itself is examined on the calling thread. Root reads any folder,
    // so there the scan runs on a thread whose file-system user is nobody: the
    // kernel then drops that thread's permission overrides.
    bool blocked = !revokeAccess;
    std::optional<Vorel::Result<ScanResult>> result;
    std::thread caller([&] {
        if (revokeAccess && ::geteuid() == 0)
            ::setfsuid(65534);
        if (revokeAccess) {
            const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY);
            blocked = fd < 0;
            if (fd >= 0)
                ::close(fd);
        }
        const Cancellation cancellation;
        result = scanFolderSize(QFile::encodeName(path), cancellation);
    });
    caller.join();
    if (!blocked)
        QSKIP("the folder stays readable to this process; no unreadable folder can be made here");

    // A failure must not pass for an empty folder of zero bytes.
    QVERIFY(result && !*result);
    QVERIFY(result->error().code != Error::Code::UserCancelled);
    QVERIFY(!result->error().message.isEmpty());
}

void FolderScannerTest::progressSnapshots()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 40; ++i) {
        QVERIFY(Test::writeFile(dir.filePath(u"f%1/g/file"_s.arg(i)), QByteArray(i * 100, 'p')));
        QVERIFY(Test::writeFile(dir.filePath(u"top%1"_s.arg(i)), "t"));
    }

    QMutex mutex;
    QList<ScanResult> snapshots;
    const Cancellation cancellation;
    const auto result = scanFolderSize(QFile::encodeName(dir.path()), cancellation,
                                       [&](const ScanResult &snapshot) {
                                           const QMutexLocker locker(&mutex);
                                           snapshots.append(snapshot);
                                       });
    QVERIFY(result);
    QCOMPARE(result->itemCount, 40 * 4);
    QCOMPARE(result->children.size(), 80);
    // The first merged folder always reports; later ones at most every 0.2 s.
    QVERIFY(!snapshots.isEmpty());
    for (const ScanResult &snapshot : std::as_const(snapshots)) {
        QVERIFY(snapshot.itemCount <= result->itemCount);
        QVERIFY(snapshot.total <= result->total);
        QVERIFY(snapshot.logicalTotal <= result->logicalTotal);
        // Only complete entries, with their final sizes.
        for (auto it = snapshot.children.cbegin(); it != snapshot.children.cend(); ++it)
            QCOMPARE(it.value(), result->children.value(it.key(), -1));
    }
}

void FolderScannerTest::cancellation_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("before the workers start") << true;
    QTest::newRow("while the scan runs") << false;
}

void FolderScannerTest::cancellation()
{
    QFETCH(bool, beforeStart);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 20; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"d%1/e/f/file"_s.arg(i)), "x"));

    Cancellation cancellation;
    if (beforeStart)
        cancellation.cancel();
    std::atomic<int> progressCalls = 0;
    // Cancelled from the first report: even a scan that then reads the rest of
    // the tree gives nothing back.
    const auto result =
        scanFolderSize(QFile::encodeName(dir.path()), cancellation, [&](const ScanResult &) {
            ++progressCalls;
            cancellation.cancel();
        });
    QVERIFY(!result);
    QCOMPARE(result.error().code, Error::Code::UserCancelled);
    QCOMPARE(progressCalls > 0, !beforeStart);
}

void FolderScannerTest::childrenByTheirListedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("Photos");
    QTest::newRow("UTF-8") << QByteArray("Fotos \xc3\xa9t\xc3\xa9");
    QTest::newRow("not UTF-8") << QByteArray("Fotos \xe9t\xe9");
    QTest::newRow("a lone byte") << QByteArray("\xff");
}

// Each sub-folder's size is found under the name the listing gives it, whatever bytes
// the name holds: the pane looks sizes up by that name.
void FolderScannerTest::childrenByTheirListedNames()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + '/' + name;
    const QByteArray file = folder + "/data";
    // QTemporaryDir removes by QString names, which cannot spell a name that is not
    // UTF-8; the test removes what it made by its bytes.
    const auto removeMade = qScopeGuard([&] {
        ::unlink(file.constData());
        ::rmdir(folder.constData());
    });
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray data(20000, 'd');
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);

    const auto listed = readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(listed && listed->size() == 1);
    const QString shown = listed->first().name;
    const Cancellation cancellation;
    const auto result = scanFolderSize(root, cancellation, {}, HardLinks::CountEach);
    QVERIFY(result);
    QCOMPARE(result->children.keys(), QList<QString>{shown});
    QVERIFY(result->children.value(shown) >= 20000);
}

QTEST_GUILESS_MAIN(FolderScannerTest)
void FolderScannerTest::workersAsTheTreeNeedsThem_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("posted"); // workers beside the calling thread
    QTest::newRow("one chain of folders") << QStringList{u"a/b/c/d/e"_s} << 0;
    QTest::newRow("three empty folders") << QStringList{u"a"_s, u"b"_s, u"c"_s} << 2;
    QStringList wide;
    QStringList deepWide;
    for (int i = 0; i < 20; ++i) {
        wide.append(u"f%1"_s.arg(i));
        deepWide.append(u"one/f%1"_s.arg(i));
    }
    QTest::newRow("twenty folders") << wide << 7;
    QTest::newRow("twenty folders in one") << deepWide << 7;
}

// The calling thread reads too; more workers are posted as the folders waiting to be
// read outnumber the idle ones, never more than eight in all; the sums come out the same
// whatever their number.
void FolderScannerTest::workersAsTheTreeNeedsThem()
{
    QFETCH(QStringList, folders);
    QFETCH(int, posted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &folder : std::as_const(folders))
        QVERIFY(Test::writeFile(dir.filePath(folder + u"/file"_s), QByteArray(3000, 'w')));

    auto started = std::make_shared<std::atomic<int>>(0);
    IoExecutor::shared().setInterposer([started](IoExecutor::Lane lane, const IoExecutor::Token &) {
        if (lane == IoExecutor::Lane::ScanWorkers)
            ++*started;
    });
    const Cancellation cancellation;
    const auto result = scanFolderSize(QFile::encodeName(dir.path()), cancellation, {});
    IoExecutor::shared().setInterposer({});
    QVERIFY(result);
    QCOMPARE(started->load(), posted);
    QCOMPARE(result->logicalTotal, duBytes({u"-sxlb"_s}, dir.path()));
    QCOMPARE(result->itemCount, findCount(dir.path()));
}

#include "FolderScannerTest.moc"
