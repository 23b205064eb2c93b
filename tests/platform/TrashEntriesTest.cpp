/*
 * Checks how trash entries are listed and erased, on real files in temporary directories and,
 * where a second volume is needed, on a tmpfs mounted over one. The listing tests put items into a
 * trash through Trash::moveToTrash or by hand, call listTrashEntries and compare what comes back,
 * narrowed by entriesUnder when the machine's own trashes may be in it. The erase tests remove an
 * item or a whole tree, then look at what is left, including a file outside that a link in the
 * tree leads to. Fixtures are local to each test, so none depends on another having run.
 */
#include "platform/TrashEntries.h"

#include "platform/Trash.h"
#include "platform/TrashContents.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The listed entries below `root`: the machine's own trashes are listed too.
QList<TrashEntry> entriesUnder(const TrashEntryListing &listing, const QString &root)
{
    QList<TrashEntry> entries;
    // The closing slash keeps a sibling out: with root /tmp/a the prefix is /tmp/a/, which
    // /tmp/ab/files/x does not start with.
    const QByteArray prefix = QFile::encodeName(root) + '/';
    for (const TrashEntry &entry : listing.entries) {
        // Matched by where the item lies now, not by originalPath, which is empty when a record is
        // refused.
        if (entry.trashedPath.startsWith(prefix))
            entries.append(entry);
    }
    return entries;
}

// Paths are compared as bytes, so expected values written as text are encoded first.
QByteArray path(const QString &text) { return QFile::encodeName(text); }

} // namespace

class TrashEntriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void homeAndVolumeTrashesAreListed();
    void untrustedSharedTrashIsNotListed_data();
    void untrustedSharedTrashIsNotListed();
    void hostileRecords_data();
    void hostileRecords();
    void eraseRemovesItemAndRecordOnly();
    void deepTreeIsRemovedWithFewDescriptors();
};

// Trashes a file from the home and a folder from a mounted volume, then expects one call of
// listTrashEntries to find each in its own trash.
void TrashEntriesTest::homeAndVolumeTrashesAreListed()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    // Declared after the volume, so it is destroyed before the directory it is mounted on.
    Test::TmpfsMount mount(volume.path());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    QVERIFY(Test::writeFile(home.filePath(u"notes.txt"_s), "n"));
    QVERIFY(QDir().mkpath(volume.filePath(u"photos/2026"_s)));
    QVERIFY(Test::writeFile(volume.filePath(u"photos/2026/beach.jpg"_s), "b"));
    QVERIFY(Trash::moveToTrash(path(home.filePath(u"notes.txt"_s))));
    // The trashed folder is photos/2026, not photos: the entry must carry the whole path, while
    // originalName gives just the last part, 2026.
    QVERIFY(Trash::moveToTrash(path(volume.filePath(u"photos/2026"_s))));

    const TrashEntryListing listing = listTrashEntries();
    const QList<TrashEntry> inHome = entriesUnder(listing, home.dataHome());
    QCOMPARE(inHome.size(), 1);
    QCOMPARE(inHome[0].originalPath, path(home.filePath(u"notes.txt"_s)));
    QVERIFY(!inHome[0].isFolder);
    QCOMPARE(inHome[0].size, std::optional<qint64>(1));
    QVERIFY(inHome[0].deletedAt);
    // The deletion time is set while the test runs, so it is compared with the present, within 120
    // seconds either way.
    QVERIFY(qAbs(inHome[0].deletedAt->secsTo(QDateTime::currentDateTime())) < 120);

    const QList<TrashEntry> onVolume = entriesUnder(listing, volume.path());
    QCOMPARE(onVolume.size(), 1);
    QCOMPARE(onVolume[0].trash, path(volume.filePath(u".Trash-%1"_s.arg(::getuid()))));
    QCOMPARE(onVolume[0].originalPath, path(volume.filePath(u"photos/2026"_s)));
    QCOMPARE(onVolume[0].originalName(), QByteArray("2026"));
    QVERIFY(onVolume[0].isFolder);
}

// Only the first row is a trash that gets listed. Each other row changes one property of it, so a
// failing row names the check at fault.
void TrashEntriesTest::untrustedSharedTrashIsNotListed_data()
{
    QTest::addColumn<int>("mode");     // of .Trash
    QTest::addColumn<uid_t>("owner");  // of .Trash
    QTest::addColumn<bool>("isLink");  // .Trash a link to a good-looking one
    QTest::newRow("root's and sticky") << 01777 << uid_t(0) << false;
    QTest::newRow("another user's") << 01777 << uid_t(4242) << false;
    QTest::newRow("not sticky") << 0777 << uid_t(0) << false;
    QTest::newRow("a link") << 01777 << uid_t(0) << true;
}

void TrashEntriesTest::untrustedSharedTrashIsNotListed()
{
    QFETCH(int, mode);
    QFETCH(uid_t, owner);
    QFETCH(bool, isLink);
    if (::geteuid() != 0)
        QSKIP("Owning a folder by root or another user needs root");
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    Test::TmpfsMount mount(volume.path());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    const QByteArray top = path(volume.path());
    // In the link row the same tree is built at elsewhere and .Trash becomes a link to it. Owner
    // and mode are then right, and the link alone is the reason to leave it out.
    const QByteArray shared = isLink ? top + "/elsewhere" : top + "/.Trash";
    const QByteArray uid = QByteArray::number(::getuid());
    QVERIFY(Test::writeFile(QFile::decodeName(shared + '/' + uid + "/files/planted"), "p"));
    QVERIFY(Test::writeFile(QFile::decodeName(shared + '/' + uid + "/info/planted.trashinfo"),
                            "[Trash Info]\nPath=planted\n"));
    // Owner and mode are set on the shared folder alone; the $uid folder inside keeps the owner it
    // was made with.
    QVERIFY(::chown(shared.constData(), owner, owner) == 0);
    QVERIFY(::chmod(shared.constData(), mode_t(mode)) == 0);
    if (isLink)
        QVERIFY(::symlink(shared.constData(), (top + "/.Trash").constData()) == 0);

    const bool trusted = owner == 0 && mode == 01777 && !isLink;
    const QList<TrashEntry> entries = entriesUnder(listTrashEntries(), volume.path());
    QCOMPARE(entries.size(), trusted ? 1 : 0);
    // Path=planted is relative and is resolved from the volume's top, not from .Trash/$uid where
    // the record lies.
    if (trusted)
        QCOMPARE(entries[0].originalPath, top + "/planted");
}

// A refused path does not cost the entry its date: the rows that climb out, are absolute or hold a
// NUL expect no original path but still a date.
void TrashEntriesTest::hostileRecords_data()
{
    // Records in a volume's trash, which whoever made the disk wrote.
    QTest::addColumn<QByteArray>("record"); // null: no record; "FIFO": a FIFO
    QTest::addColumn<QByteArray>("original"); // relative to the volume; empty: refused
    QTest::addColumn<bool>("hasDate");
    const QByteArray date = "\nDeletionDate=2026-03-04T05:06:07\n";
    QTest::newRow("plain") << QByteArray("[Trash Info]\nPath=a%20b.txt" + date)
                           << QByteArray("a b.txt") << true;
    // %FF%FE decodes to two bytes that are not valid UTF-8, so the path has to stay a byte array;
    // a trip through QString would lose them.
    QTest::newRow("bytes no encoding reads") << QByteArray("[Trash Info]\nPath=%FF%FE.txt" + date)
                                             << QByteArray("\xFF\xFE.txt") << true;
    QTest::newRow("climbs out") << QByteArray("[Trash Info]\nPath=../../etc/passwd" + date)
                                << QByteArray() << true;
    QTest::newRow("absolute elsewhere")
        << QByteArray("[Trash Info]\nPath=/etc/passwd" + date) << QByteArray() << true;
    // %00 decodes to a zero byte, where a C string ends: used as a path, a%00b would name a.
    QTest::newRow("NUL inside") << QByteArray("[Trash Info]\nPath=a%00b" + date) << QByteArray()
                                << true;
    // Path=x stands in the wrong group and the date in the right one cannot be parsed, so neither
    // field is filled.
    QTest::newRow("path in another group")
        << QByteArray("[Other]\nPath=x\n[Trash Info]\nDeletionDate=nonsense\n") << QByteArray()
        << false;
    // The valid group comes after 1 MiB of filler. Neither its path nor its date is expected, so a
    // record is not searched that far.
    QTest::newRow("huge") << QByteArray(1024 * 1024, 'x') + "\n[Trash Info]\nPath=late" + date
                          << QByteArray() << false;
    QTest::newRow("no record") << QByteArray() << QByteArray() << false;
    QTest::newRow("FIFO") << QByteArray("FIFO") << QByteArray() << false;
}

// Whatever the record holds, the item must come out as one entry and the listing without an error.
// The trash is passed to listTrashEntries by path, so a plain temporary directory serves as the
// volume and nothing is mounted.
void TrashEntriesTest::hostileRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, original);
    QFETCH(bool, hasDate);
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    const QByteArray top = path(volume.path());
    const QByteArray trash = top + "/.Trash-" + QByteArray::number(::getuid());
    QVERIFY(Test::writeFile(QFile::decodeName(trash + "/files/item"), "i"));
    // Made separately because the row without a record writes nothing here, and mkfifo does not
    // create missing parents.
    QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/info")));
    QVERIFY(::chmod(trash.constData(), 0700) == 0);
    const QByteArray info = trash + "/info/item.trashinfo";
    // A default-constructed QByteArray is null and takes neither branch, which leaves the item
    // without a record.
    if (record == "FIFO")
        QVERIFY(::mkfifo(info.constData(), 0600) == 0);
    else if (!record.isNull())
        QVERIFY(Test::writeFile(QFile::decodeName(info), record));

    const TrashEntryListing listing = listTrashEntries({trash});
    QVERIFY(!listing.error);
    QCOMPARE(listing.entries.size(), 1);
    const TrashEntry &entry = listing.entries[0];
    QCOMPARE(entry.trashedPath, trash + "/files/item");
    QCOMPARE(entry.originalPath, original.isEmpty() ? QByteArray() : top + '/' + original);
    QCOMPARE(entry.deletedAt.has_value(), hasDate);
    // The record's date carries no time zone and is read as local time, which is also what this
    // QDateTime constructor assumes.
    if (hasDate)
        QCOMPARE(*entry.deletedAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Its name is always something to show.
    QVERIFY(!entry.originalName().isEmpty());
}

// Erases one of two trashed items. The erased folder holds nested folders and a link to a
// directory outside, whose file must survive; the other item must keep both its file and its
// record.
void TrashEntriesTest::eraseRemovesItemAndRecordOnly()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(Test::writeFile(outside.filePath(u"keep.txt"_s), "keep"));
    QVERIFY(Test::writeFile(home.filePath(u"album/deep/er/photo.jpg"_s), "p"));
    QVERIFY(QFile::link(outside.path(), home.filePath(u"album/deep/link"_s)));
    QVERIFY(Test::writeFile(home.filePath(u"other.txt"_s), "o"));
    const auto album = Trash::moveToTrash(path(home.filePath(u"album"_s)));
    QVERIFY(album);
    QVERIFY(Trash::moveToTrash(path(home.filePath(u"other.txt"_s))));
    const QString trash = home.dataHome() + u"/Trash"_s;

    // Only the item's path in the trash is passed; its record under info is found from that.
    QVERIFY(eraseTrashEntry(*album));
    QCOMPARE(Test::entryNames(trash + u"/files"_s), QStringList{u"other.txt"_s});
    QCOMPARE(Test::entryNames(trash + u"/info"_s), QStringList{u"other.txt.trashinfo"_s});
    QCOMPARE(Test::readFile(outside.filePath(u"keep.txt"_s)), QByteArray("keep"));
}

// Builds 300 nested folders with 200-byte names. With slashes that is 300 * 201 = 60,300 bytes of
// path, far over Linux's PATH_MAX of 4096, so each level is made and opened relative to the one
// above.
void TrashEntriesTest::deepTreeIsRemovedWithFewDescriptors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(Test::writeFile(outside.filePath(u"keep.txt"_s), "keep"));
    // Deeper than the descriptors the walk keeps open, and than PATH_MAX as a path.
    UniqueFd top(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(top);
    QVERIFY(::mkdirat(top.get(), "tree", 0755) == 0);
    UniqueFd level(::openat(top.get(), "tree", O_RDONLY | O_DIRECTORY));
    const QByteArray longName(200, 'd');
    for (int depth = 0; depth < 300; ++depth) {
        QVERIFY(::mkdirat(level.get(), longName.constData(), 0755) == 0);
        const int file = ::openat(level.get(), "f", O_WRONLY | O_CREAT, 0644);
        // Checked before the close, which must come in each round: 300 files left open would use
        // up descriptors the removal needs.
        QVERIFY(file >= 0);
        ::close(file);
        // Halfway down, a link leads to the outside directory; following it would delete keep.txt.
        if (depth == 150)
            QVERIFY(::symlinkat(QFile::encodeName(outside.path()).constData(), level.get(), "l")
                    == 0);
        // A folder without rights for its owner is still emptied.
        if (depth == 200)
            QVERIFY(::fchmod(level.get(), 0) == 0);
        // The argument is evaluated first, so the next folder is opened through the old descriptor
        // before reset replaces it.
        level.reset(::openat(level.get(), longName.constData(), O_RDONLY | O_DIRECTORY));
        QVERIFY(level);
    }
    level.reset();
    const TreeRemovalOutcome outcome =
        removeTreeAt(top.get(), "tree", QFile::encodeName(dir.filePath(u"tree"_s)));
    QVERIFY2(outcome.isComplete(),
             qPrintable(outcome.firstError ? outcome.firstError->message : QString()));
    // An empty parent shows that tree itself went too, not just its contents.
    QVERIFY(Test::entryNames(dir.path()).isEmpty());
    QCOMPARE(Test::readFile(outside.filePath(u"keep.txt"_s)), QByteArray("keep"));
}

} // namespace Vorel

// The class with Q_OBJECT is defined in this source file, so its moc output is included below;
// without it the meta-object would be undefined.
QTEST_MAIN(Vorel::TrashEntriesTest)
#include "TrashEntriesTest.moc"
