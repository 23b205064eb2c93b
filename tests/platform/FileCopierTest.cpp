/*
 * Copies real files, folders and special items in temporary folders and compares the results
 * through system calls. The tests share a monitor that the copier reports to and asks whether to
 * stop, so it serves both to observe a copy and to cancel it from within. Covered are metadata,
 * holes in sparse files, sockets that can't be copied, destinations that already exist and
 * cancelling. Failures are checked by error code, as callers need to tell a refused item from a
 * cancelled copy.
 */
#include "platform/FileCopier.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The flag and the counters are atomic so that they can be updated and read from different
// threads. cancelAt is a plain string and therefore has to be set before the copy starts.
class CountingMonitor final : public CopyMonitor
{
public:
    bool isCancelled() override { return cancelled.load(); }
    void itemStarted(const QString &sourcePath) override
    {
        // Matches the end of the path, and an empty cancelAt must be ruled out first because every
        // string ends with the empty one. The item that triggers the cancel is still counted as
        // started.
        if (!cancelAt.isEmpty() && sourcePath.endsWith(cancelAt))
            cancelled = true;
        ++started;
    }
    void bytesCopied(qint64 bytes) override { copied += bytes; }
    void itemFinished(qint64, qint64) override {}

    QString cancelAt;
    std::atomic<bool> cancelled = false;
    std::atomic<int> started = 0;
    std::atomic<qint64> copied = 0;
};

// Looks at the item itself and not at what a link points to. The structure starts out zeroed, so a
// missing item gives mode 0 instead of random values.
struct stat lstatOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Sets access and modification time to the same value. The no-follow flag is needed for the link,
// whose target doesn't exist.
void setTimes(const QString &path, long seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
            == 0);
}

} // namespace

class FileCopierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeKeepsMetadata();
    void sparseFileKeepsHoles();
    void socketInsideAFolder_data();
    void socketInsideAFolder();
    void existingDestinationIsNeverWritten();
    void cancelStopsTheCopy();
};

void FileCopierTest::treeKeepsMetadata()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"src"_s);
    QVERIFY(Test::writeFile(source + u"/sub/data.bin"_s, QByteArray(300000, 'x')));
    QVERIFY(Test::writeFile(source + u"/plain.txt"_s, "hello"));
    QVERIFY(QFile::setPermissions(source + u"/plain.txt"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Not every file system accepts extended attributes. The result is kept so that the check
    // further down runs only where the tags could be set.
    const bool hasXattrs = Test::setTags(source + u"/plain.txt"_s, "Red,Blue");
    // The target is missing on purpose: a copier that followed the link would find nothing to
    // copy.
    QVERIFY(::symlink("missing-target", QFile::encodeName(source + u"/link"_s).constData()) == 0);
    // Opening a pipe for reading blocks until a writer appears, so the copier has to create a new
    // pipe instead of reading this one.
    QVERIFY(::mkfifo(QFile::encodeName(source + u"/pipe"_s).constData(), 0640) == 0);
    // The nanoseconds are not zero, so a copy that keeps whole seconds alone would be noticed.
    setTimes(source + u"/plain.txt"_s, 1000000000, 123456789);
    setTimes(source + u"/link"_s, 1100000000, 5);
    setTimes(source + u"/sub/data.bin"_s, 1200000000, 987654321);
    // A folder without write permission: its copy has to be filled before it gets this mode, or an
    // ordinary user could not create data.bin in it.
    QVERIFY(::chmod(QFile::encodeName(source + u"/sub"_s).constData(), 0555) == 0);
    // Folder times come after the contents exist, because adding an entry updates the modification
    // time of its folder. The copier faces the same order in the destination.
    setTimes(source + u"/sub"_s, 1300000000, 42);
    setTimes(source, 1400000000, 7);

    CountingMonitor monitor;
    const QString destination = dir.filePath(u"copy"_s);
    auto copied =
        FileCopier(monitor).copy(QFile::encodeName(source), QFile::encodeName(destination));
    if (!copied)
        QFAIL(qPrintable(copied.error().message));

    // st_mode holds the file type together with the permissions, so one comparison covers both.
    const auto same = [&](const QString &relative) {
        const struct stat a = lstatOf(source + relative);
        const struct stat b = lstatOf(destination + relative);
        QCOMPARE(b.st_mode, a.st_mode);
        QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
        QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
    };
    same(u""_s);
    same(u"/sub"_s);
    same(u"/sub/data.bin"_s);
    same(u"/plain.txt"_s);
    same(u"/link"_s);
    same(u"/pipe"_s);
    QVERIFY(S_ISLNK(lstatOf(destination + u"/link"_s).st_mode));
    // symLinkTarget() returns an absolute path even for a relative link, so only the last part is
    // compared.
    QCOMPARE(QFile::symLinkTarget(destination + u"/link"_s).section(u'/', -1), u"missing-target"_s);
    QVERIFY(S_ISFIFO(lstatOf(destination + u"/pipe"_s).st_mode));
    QFile data(destination + u"/sub/data.bin"_s);
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), QByteArray(300000, 'x'));
    if (hasXattrs) {
        char value[64] = {};
        const ssize_t n = ::lgetxattr(QFile::encodeName(destination + u"/plain.txt"_s).constData(),
                                      "user.xdg.tags", value, sizeof value);
        QCOMPARE(QByteArray(value, int(n)), QByteArray("Red,Blue"));
    }
    ::chmod(QFile::encodeName(source + u"/sub"_s).constData(), 0755);
    ::chmod(QFile::encodeName(destination + u"/sub"_s).constData(), 0755);
}

void FileCopierTest::sparseFileKeepsHoles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"sparse.img"_s);
    {
        // The inner block closes the file, so buffered data is on disk before its size and blocks
        // are examined.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("head") == 4);
        // Seeking past the end leaves a hole. 64 << 20 is 67108864 bytes (64 MiB), and with the
        // four bytes of "tail" the file's size is 67108868.
        QVERIFY(file.seek(64 << 20));
        QVERIFY(file.write("tail") == 4);
    }
    // st_blocks counts units of 512 bytes. If the space in use is not smaller than the size, the
    // source has no holes and the test could prove nothing.
    if (lstatOf(source).st_blocks * 512 >= lstatOf(source).st_size)
        QSKIP("this file system does not keep holes");
    CountingMonitor monitor;
    const QString destination = dir.filePath(u"copy.img"_s);
    QVERIFY(FileCopier(monitor)
                .copy(QFile::encodeName(source), QFile::encodeName(destination))
                .has_value());
    QCOMPARE(lstatOf(destination).st_size, lstatOf(source).st_size);
    // The eight bytes of data need a few blocks. The limit of 1 MiB leaves room for different
    // block sizes, yet is far below the 64 MiB a filled hole would take.
    QVERIFY(lstatOf(destination).st_blocks * 512 < (1 << 20));
    QFile copy(destination);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.read(4), QByteArray("head"));
    QVERIFY(copy.seek(64 << 20));
    QCOMPARE(copy.read(4), QByteArray("tail"));
}

void FileCopierTest::socketInsideAFolder_data()
{
    QTest::addColumn<bool>("leavesOut");
    // A move deletes its source afterwards, so an item left out silently would be lost. A plain
    // copy can go on without it.
    QTest::newRow("a move's copy fails") << false;
    QTest::newRow("a copy leaves it out") << true;
}

void FileCopierTest::socketInsideAFolder()
{
    QFETCH(bool, leavesOut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"src"_s);
    QVERIFY(Test::writeFile(source + u"/a.txt"_s, "a"));
    QVERIFY(Test::writeFile(source + u"/inner/b.txt"_s, "b"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(source + u"/inner/socket"_s);
    // Strictly smaller, to leave one byte for the terminating zero, which the zeroed address
    // already provides.
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket as an item in the folder. It stays there after the
    // descriptor is closed.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    CountingMonitor monitor;
    FileCopier copier(monitor);
    copier.setLeavesOutUncopyable(leavesOut);
    const QString copy = dir.filePath(u"copy"_s);
    auto copied = copier.copy(QFile::encodeName(source), QFile::encodeName(copy));
    ::close(fd);
    if (!leavesOut) {
        QVERIFY(!copied);
        QCOMPARE(copied.error().code, Error::Code::Unsupported);
        return;
    }
    QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().message));
    // Skipped items are reported with their full source path, so the user can be told what is
    // missing.
    QCOMPARE(copier.skippedItems(), QStringList{source + u"/inner/socket"_s});
    QCOMPARE(Test::readFile(copy + u"/a.txt"_s), QByteArray("a"));
    // The socket's neighbour in the same folder must arrive: leaving out one item may not end the
    // copy of its folder.
    QCOMPARE(Test::readFile(copy + u"/inner/b.txt"_s), QByteArray("b"));
    QVERIFY(!QFileInfo::exists(copy + u"/inner/socket"_s));

    // The socket alone is no copy at all.
    auto alone = copier.copy(socketPath, QFile::encodeName(dir.filePath(u"lone"_s)));
    // The copier still has leaving out switched on here. That setting covers items inside a
    // folder; for the item asked for, success would claim a copy that doesn't exist.
    QVERIFY(!alone);
    QCOMPARE(alone.error().code, Error::Code::Unsupported);
}

void FileCopierTest::existingDestinationIsNeverWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a.txt"_s), "new"));
    QVERIFY(Test::writeFile(dir.filePath(u"b.txt"_s), "old"));
    QVERIFY(::symlink("b.txt", QFile::encodeName(dir.filePath(u"link"_s)).constData()) == 0);
    CountingMonitor monitor;
    // The second target is a link to b.txt. Opening it for writing would follow the link and
    // overwrite b.txt, so the link's own name has to count as taken.
    for (const QString &target : {u"b.txt"_s, u"link"_s}) {
        auto copied = FileCopier(monitor).copy(QFile::encodeName(dir.filePath(u"a.txt"_s)),
                                               QFile::encodeName(dir.filePath(target)));
        QVERIFY(!copied);
        QCOMPARE(copied.error().code, Error::Code::FileExists);
    }
    QFile old(dir.filePath(u"b.txt"_s));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // Checked after both attempts, so it covers writing directly as well as through the link.
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void FileCopierTest::cancelStopsTheCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 40; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"src/f%1"_s.arg(i)), QByteArray(1000, 'x')));
    CountingMonitor monitor;
    // The slash makes the match exact: "/f7" fits src/f7, but not src/f17 or src/f27.
    monitor.cancelAt = u"/f7"_s;
    auto copied = FileCopier(monitor, 2)
                      .copy(QFile::encodeName(dir.filePath(u"src"_s)),
                            QFile::encodeName(dir.filePath(u"copy"_s)));
    QVERIFY(!copied);
    QCOMPARE(copied.error().code, Error::Code::UserCancelled);
    // There are 40 files, so a lower count proves that some were not begun. The exact number is
    // left open, since it depends on the order of the walk and on work already under way.
    QVERIFY(monitor.started.load() < 40);
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::FileCopierTest)
#include "FileCopierTest.moc"
