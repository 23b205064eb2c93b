/*
 * Checks reading a folder's entries in bulk against real files in temporary folders. Each test
 * builds its own tree, reads it with readBulkEntries and compares names, kinds and sizes with what
 * was written or with what lstat reports. The device set passed along limits which folders may be
 * read: the tests take it from the starting folder, or pass an empty one where no limit is wanted.
 * Refusal shows as an empty list from readBulkEntries and as a false result from Folder::open.
 */
#include "model/DirectoryReader.h"

#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::DirectoryReader;

namespace {

// Uses lstat, so a link gives the device it lies on itself, not its target's. Returns 0 if the
// path cannot be examined.
quint64 deviceOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_dev);
}

// st_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks make 4096
// bytes. The -1 on failure cannot pass for a real size.
qint64 allocatedOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_blocks) * 512;
}

// The pointer leads into the caller's list, so it holds only while that list lives unchanged. Null
// means that no entry has the name.
const Entry *findEntry(const QList<Entry> &entries, const QString &name)
{
    for (const Entry &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace

class DirectoryReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entriesAndSizes();
    void moreEntriesThanOneBatch();
    void refusedFolders_data();
    void refusedFolders();
    void mountPointIsListedButNotRead();
};

void DirectoryReaderTest::entriesAndSizes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"ten"_s), QByteArray(10, 'x')));
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    QVERIFY(QFile::link(dir.filePath(u"sub"_s), dir.filePath(u"link"_s)));
    const DeviceSet devices = sameVolumeDevices(deviceOf(dir.path()));

    const QList<Entry> entries = readBulkEntries(QFile::encodeName(dir.path()), devices);
    QCOMPARE(entries.size(), 3);
    const Entry *ten = findEntry(entries, u"ten"_s);
    QVERIFY(ten);
    QVERIFY(!ten->isDirectory);
    QCOMPARE(ten->logicalSize, 10);
    // Compared with lstat, as the space taken by ten bytes differs between file systems.
    QCOMPARE(ten->allocatedSize, allocatedOf(dir.filePath(u"ten"_s)));
    const Entry *sub = findEntry(entries, u"sub"_s);
    QVERIFY(sub);
    QVERIFY(sub->isDirectory);
    // Folders carry no size of their own here, even where lstat would report one.
    QCOMPARE(sub->logicalSize, 0);
    // A link to a folder is not a folder of the walk: its own size, the target's length.
    const Entry *link = findEntry(entries, u"link"_s);
    QVERIFY(link);
    QVERIFY(!link->isDirectory);
    QCOMPARE(link->logicalSize, qint64(QFile::encodeName(dir.filePath(u"sub"_s)).size()));
    QCOMPARE(link->allocatedSize, allocatedOf(dir.filePath(u"link"_s)));

    // A name walk asks for no sizes.
    const QList<Entry> names = readBulkEntries(QFile::encodeName(dir.path()), devices, Sizes::Skip);
    QCOMPARE(names.size(), 3);
    for (const Entry &entry : names) {
        QCOMPARE(entry.logicalSize, 0);
        QCOMPARE(entry.allocatedSize, 0);
    }
    QVERIFY(findEntry(names, u"sub"_s)->isDirectory);
    QVERIFY(!findEntry(names, u"link"_s)->isDirectory);
}

void DirectoryReaderTest::moreEntriesThanOneBatch()
{
    // Long names make each kernel record ~230 bytes, so 2000 of them need
    // several 128 KiB reads.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString padding(200, u'n');
    constexpr int Count = 2000;
    // Names reach 204 bytes, within the usual limit of 255. At about 230 bytes each, 2000 records
    // take some 460,000 bytes, more than three buffers of 131,072.
    for (int i = 0; i < Count; ++i)
        QVERIFY(Test::writeFile(dir.filePath(padding + QString::number(i)), "a"));

    const QList<Entry> entries = readBulkEntries(QFile::encodeName(dir.path()), {});
    QCOMPARE(entries.size(), Count);
    QSet<QString> names;
    for (const Entry &entry : entries) {
        QCOMPARE(entry.logicalSize, 1);
        names.insert(entry.name);
    }
    // The list's size alone would miss one entry lost and another read twice: still 2000 entries,
    // but only 1999 distinct names.
    QCOMPARE(names.size(), Count);
    QVERIFY(names.contains(padding + u"0"_s));
    QVERIFY(names.contains(padding + QString::number(Count - 1)));
}

void DirectoryReaderTest::refusedFolders_data()
{
    QTest::addColumn<QString>("target"); // relative to the fixture
    QTest::newRow("link to a folder") << u"link"_s;
    QTest::newRow("file") << u"full/file"_s;
    QTest::newRow("missing") << u"missing"_s;
}

void DirectoryReaderTest::refusedFolders()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"full/file"_s), "data"));
    QVERIFY(QFile::link(dir.filePath(u"full"_s), dir.filePath(u"link"_s)));
    // The real folder reads with one entry, so an empty result below comes from the target, not
    // from a broken fixture.
    QCOMPARE(readBulkEntries(QFile::encodeName(dir.filePath(u"full"_s)), {}).size(), 1);

    QVERIFY(readBulkEntries(QFile::encodeName(dir.filePath(target)), {}).isEmpty());
    // An empty list would also fit a folder without entries; failing to open tells refusal apart
    // from that.
    QVERIFY(!Folder::open(QFile::encodeName(dir.filePath(target)), {}));
}

void DirectoryReaderTest::mountPointIsListedButNotRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"mnt"_s));
    // Declared after dir, so it is destroyed before dir removes the tree.
    Test::TmpfsMount mount(dir.filePath(u"mnt"_s));
    if (!mount.isMounted())
        QSKIP(qPrintable(u"cannot mount a tmpfs here (needs root): "_s + mount.failure()));
    // With a file inside, an empty result for the mount point can only mean that it was not read.
    QVERIFY(Test::writeFile(dir.filePath(u"mnt/inside"_s), "data"));
    const DeviceSet devices = sameVolumeDevices(deviceOf(dir.path()));

    const QList<Entry> entries = readBulkEntries(QFile::encodeName(dir.path()), devices);
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries.first().isDirectory);
    QCOMPARE(entries.first().name, u"mnt"_s);
    // Another device: refused for this walk, readable for one started there.
    QVERIFY(readBulkEntries(QFile::encodeName(dir.filePath(u"mnt"_s)), devices).isEmpty());
    // The empty device set sets no limit, so the same folder now yields its one file.
    QCOMPARE(readBulkEntries(QFile::encodeName(dir.filePath(u"mnt"_s)), {}).size(), 1);
    const auto opened = Folder::open(QFile::encodeName(dir.filePath(u"mnt"_s)), devices);
    QVERIFY(!opened);
}

QTEST_GUILESS_MAIN(DirectoryReaderTest)
#include "DirectoryReaderTest.moc"
