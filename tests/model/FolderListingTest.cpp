/*
 * Builds temporary folders on disk, lists them and checks which entries come back, in what order,
 * with what urls, types and errors. The two readers, readFolderItems for the order read and
 * readSortedFolderItems for a sort order, are often checked against a second route to the same
 * answer: readFileItem for one entry, readEntryNames for the raw order, sortItems or sortsBefore
 * for sorting. matchByPattern alone works on records made in memory. Every test sets up its own
 * data, so none depends on another having run.
 */
#include "model/FolderListing.h"

#include "model/SortOrder.h"
#include "platform/DirectoryStream.h"
#include "platform/LocalPath.h"
#include "support/OpenWatch.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

// QtTest runs each private slot as a test, except those ending in _data. Such a slot fills a table
// for the test of the same name, which then runs once per row and picks up its columns with QFETCH
// by the exact column name and type.
class FolderListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hiddenItems_data();
    void hiddenItems();
    void hiddenListOfAnotherKind_data();
    void hiddenListOfAnotherKind();
    void largeFolderKeepsEveryEntry();
    void largeFolderKeepsKernelOrder();
    void entriesRemovedWhileListedAreLeftOut();
    void listedRecordsMatchSingleReads();
    void listedUrlsKeepPathBytes_data();
    void listedUrlsKeepPathBytes();
    void controlCharactersListApart();
    void recordsOfOneNameInTwoFolders();
    void sortedListingMatchesSortItems();
    void sortedByNameFollowsSortsBefore_data();
    void sortedByNameFollowsSortsBefore();
    void missingFolderFails();
    void loadsInBackground();
    void cancelledListingFails_data();
    void cancelledListingFails();
    void matchByPattern_data();
    void matchByPattern();
    void listingOpensNoFile_data();
    void listingOpensNoFile();
};

// A set drops both order and repeats. A test that must notice an entry listed twice has to compare
// the list's size as well, as largeFolderKeepsEveryEntry does.
static QSet<QString> namesOf(const QList<FileItem> &items)
{
    QSet<QString> names;
    for (const FileItem &item : items)
        names.insert(item.name);
    return names;
}

void FolderListingTest::hiddenItems_data()
{
    QTest::addColumn<bool>("showHidden");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("hidden off") << false << QStringList{u"a.txt"_s, u"sub"_s};
    // With hidden entries shown, the ".hidden" list is itself one of the entries, so five names
    // are expected rather than four.
    QTest::newRow("hidden on") << true
                               << QStringList{u"a.txt"_s, u"sub"_s, u".dot"_s, u"secret"_s,
                                              u".hidden"_s};
}

void FolderListingTest::hiddenItems()
{
    QFETCH(bool, showHidden);
    QFETCH(QStringList, expected);
    Test::TemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u".dot"_s)));
    QVERIFY(writeFile(dir.filePath(u"secret"_s)));
    // The list names "secret", which has no leading dot. That gives one entry hidden by its dot
    // and one hidden only by the list, so both rules are exercised.
    QVERIFY(writeFile(dir.filePath(u".hidden"_s), "secret\n"));
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));

    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), showHidden);
    QVERIFY(items);
    QCOMPARE(namesOf(*items), QSet<QString>(expected.begin(), expected.end()));
    for (const FileItem &item : *items) {
        // Entries are marked hidden even when they are shown. Only the "hidden on" row can yield a
        // true here, since the other row lists just "a.txt" and "sub".
        QCOMPARE(item.isHidden, item.name.startsWith(u'.') || item.name == u"secret"_s);
        QCOMPARE(item.url(), QUrl::fromLocalFile(dir.filePath(item.name)));
    }
}

// Whoever may write a shared folder may put anything in place of its ".hidden" list:
// the folder lists all the same, with nothing hidden by it.
void FolderListingTest::hiddenListOfAnotherKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("larger than a list kept by hand") << u"large"_s;
}

void FolderListingTest::hiddenListOfAnotherKind()
{
    QFETCH(QString, kind);
    Test::TemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"secret"_s)));
    const QByteArray list = QFile::encodeName(dir.filePath(u".hidden"_s));
    // Opening a FIFO for reading waits until a writer appears, and a folder can't be read as text.
    // The large file starts with a valid "secret" line followed by 2 << 20 = 2097152 line feeds,
    // so a reader that used just its beginning would hide "secret" and fail the last check.
    if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(list.constData(), 0600), 0);
    else if (kind == u"folder"_s)
        QVERIFY(QDir(dir.path()).mkdir(u".hidden"_s));
    else
        QVERIFY(writeFile(dir.filePath(u".hidden"_s), "secret\n" + QByteArray(2 << 20, '\n')));

    // The listing runs on its own thread because a blocked open can't be timed from the thread it
    // blocks. The lambda borrows dir by reference, which holds because listing is declared later
    // and so is destroyed first.
    auto listing = std::async(std::launch::async, [&] {
        return readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    });
    const bool finished = listing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A future from std::async waits for its task when destroyed, so a failed check alone would
    // hang here. A non-blocking open for writing wakes a reader waiting on the FIFO, and closing
    // it gives that reader end of file. Without a waiting reader the open fails instead of
    // blocking.
    if (!finished) // let the stuck open go, so that the test ends
        ::close(::open(list.constData(), O_WRONLY | O_NONBLOCK));
    QVERIFY2(finished, "the listing waited on the folder's .hidden");
    const auto items = listing.get();
    QVERIFY(items);
    // ".hidden" starts with a dot, so it stays out of this list whatever kind of entry it is.
    QCOMPARE(namesOf(*items), QSet<QString>{u"secret"_s});
}

void FolderListingTest::largeFolderKeepsEveryEntry()
{
    // More entries than one read batch and than one worker's slice, so both the
    // batching and the parallel record building are exercised.
    Test::TemporaryDir dir;
    // The names are 50 to 53 bytes long, so 9000 of them come to roughly 450 KB of names to read.
    const int count = 9000;
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(u"file-with-a-rather-long-name-to-fill-batches-%1.dat"_s.arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    QVERIFY(items);
    QCOMPARE(items->size(), count);
    // The size alone would miss one entry lost and another repeated: the list would still hold
    // 9000 records, but the set only 8999 names.
    QCOMPARE(namesOf(*items).size(), count);
}

void FolderListingTest::largeFolderKeepsKernelOrder()
{
    // The records are built by several workers while the names still come in, and
    // hidden names are dropped on the way: the listing still holds the entries in
    // the order the kernel gave them, none twice, none left out.
    Test::TemporaryDir dir;
    // Every seventh name starts with a dot: 1072 of the 7500 are dropped and 6428 remain. The
    // dropped ones are spread through the listing, so gaps fall all along it and not in one place.
    QByteArrayList expected;
    for (int i = 0; i < 7500; ++i) {
        const QString name = (i % 7 == 0 ? u".hidden-%1"_s : u"entry-%1.txt"_s).arg(i);
        QVERIFY(writeFile(dir.filePath(name), "x"));
    }
    // This second, independent read of the names supplies the expected order. It relies on an
    // unchanged folder giving its entries in the same order both times, so nothing may be created
    // or removed between the two reads.
    const auto names = readEntryNames(QFile::encodeName(dir.path()));
    QVERIFY(names);
    for (const QByteArray &name : *names) {
        if (!name.startsWith('.'))
            expected.append(name);
    }
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    QVERIFY(items);
    QByteArrayList listed;
    // The names are plain ASCII, so the shown name turned back into UTF-8 equals the bytes read
    // from the folder. Names shown with escapes could not be compared this way.
    for (const FileItem &item : *items)
        listed.append(item.name.toUtf8());
    QCOMPARE(listed.size(), expected.size());
    QCOMPARE(listed, expected);
}

void FolderListingTest::entriesRemovedWhileListedAreLeftOut()
{
    // Files removed while the folder is listed either show with their details or
    // not at all: never as an empty record, and every file left is listed.
    Test::TemporaryDir dir;
    const int count = 12000;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(dir.filePath(u"f-%1"_s.arg(i)), "x"));
    const QByteArray path = QFile::encodeName(dir.path());
    // Removes the 6000 even-numbered files while the listing runs. The path and the count are
    // captured by value, so the task borrows nothing from this function.
    auto removing = std::async(std::launch::async, [path, count] {
        for (int i = 0; i < count; i += 2)
            ::unlink((path + "/f-" + QByteArray::number(i)).constData());
    });
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    // A failed check returns from the test at once. Waiting first means no file is still being
    // removed while the checks run.
    removing.wait();
    QVERIFY(items);
    QSet<QString> names;
    for (const FileItem &item : *items) {
        QVERIFY(item.name.startsWith(u"f-"_s));
        QVERIFY(item.hasUrl());
        // Each file holds the single byte "x", so a size of 1 shows that the details were really
        // read before the file went away.
        QCOMPARE(item.size, qint64(1));
        QVERIFY(item.modified());
        QVERIFY(!item.kind().isEmpty());
        names.insert(item.name);
    }
    QCOMPARE(names.size(), items->size());
    // Only odd numbers are looked for, since they were never removed. An even one may be present
    // or absent, depending on which thread reached it first.
    for (int i = 1; i < count; i += 2)
        QVERIFY2(names.contains(u"f-%1"_s.arg(i)), qPrintable(u"f-%1"_s.arg(i)));
}

void FolderListingTest::listedRecordsMatchSingleReads()
{
    // Every kind of entry, and enough plain files that the records are built by
    // several workers: each listed record is the one read on its own.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QVERIFY(writeFile(dir.filePath(u"notes.txt"_s), "hello"));
    QVERIFY(writeFile(dir.filePath(u".profile"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"Makefile"_s), "all:"));
    // Three links cover the cases that differ: one to a folder, one to a file, and one whose
    // target "nowhere" is never created.
    QVERIFY(QFile::link(dir.filePath(u"folder"_s), dir.filePath(u"to-folder"_s)));
    QVERIFY(QFile::link(dir.filePath(u"notes.txt"_s), dir.filePath(u"to-notes"_s)));
    QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"dangling"_s)));
    // A FIFO must be described from its details alone. Opening it to look at its content would
    // wait for a writer that never comes.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600), 0);
    const QStringList suffixes{u"jpg"_s, u"tar.gz"_s, u"md"_s, u"unknown-suffix"_s};
    // i % 4 walks through the suffixes, giving 1500 files of each, so files of unlike types lie
    // side by side in the order they are made.
    for (int i = 0; i < 6000; ++i)
        QVERIFY(writeFile(dir.filePath(u"file-%1.%2"_s.arg(i).arg(suffixes[i % 4])), "z"));

    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(items);
    // The eight entries made one by one (folder, three files, three links, FIFO) plus 6000 files.
    // The count includes ".profile", which is why hidden entries are asked for.
    QCOMPARE(items->size(), 6008);
    for (const FileItem &listed : *items) {
        const auto alone = readFileItem(listed.url());
        QVERIFY2(alone, qPrintable(listed.name));
        // The fields are compared one by one as well as through ==, so the test doesn't depend on
        // which of them == takes in, and a failure points to the field that differs.
        QCOMPARE(listed, *alone);
        QCOMPARE(listed.name, alone->name);
        QCOMPARE(listed.displayName(), alone->displayName());
        QCOMPARE(listed.kind(), alone->kind());
        QVERIFY(!listed.kind().isEmpty());
        QCOMPARE(listed.contentType(), alone->contentType());
        QCOMPARE(listed.isFolder, alone->isFolder);
        QCOMPARE(listed.isSymlink, alone->isSymlink);
        QCOMPARE(listed.isAlias, alone->isAlias);
        QCOMPARE(listed.isHidden, alone->isHidden);
        QCOMPARE(listed.size, alone->size);
        QCOMPARE(listed.modified(), alone->modified());
        QCOMPARE(listed.created(), alone->created());
    }
}

// Each row holds raw bytes for a folder and a file in it, chosen because a url or a conversion to
// text could change them. A "#" or "?" left bare would end the path of a url, and "per%41cent"
// decoded once too often would name "perAcent", another file.
void FolderListingTest::listedUrlsKeepPathBytes_data()
{
    QTest::addColumn<QByteArray>("folder"); // inside the temporary folder
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("sub") << QByteArray("plain.txt");
    QTest::newRow("space") << QByteArray("sub") << QByteArray("with space");
    QTest::newRow("hash") << QByteArray("sub") << QByteArray("hash#tag");
    QTest::newRow("question mark") << QByteArray("sub") << QByteArray("what?");
    QTest::newRow("percent") << QByteArray("sub") << QByteArray("50%");
    QTest::newRow("percent escape") << QByteArray("sub") << QByteArray("per%41cent");
    QTest::newRow("brackets") << QByteArray("sub") << QByteArray("b[1]:x;y=z@w");
    QTest::newRow("accent") << QByteArray("sub") << QByteArray("caf\xC3\xA9");
    QTest::newRow("CJK") << QByteArray("sub") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC");
    QTest::newRow("backslash") << QByteArray("sub") << QByteArray("back\\slash");
    QTest::newRow("control") << QByteArray("sub") << QByteArray("line\nbreak\t");
    // The literal is split because a hex escape takes in every hex digit after it: joined up, the
    // "b" of "bom" would become part of \xBF.
    QTest::newRow("byte order mark") << QByteArray("sub")
                                     << QByteArray("\xEF\xBB\xBF"
                                                   "bom");
    // Valid UTF-8 shown with escapes: the direction override would make it read
    // "photoexe.jpg".
    QTest::newRow("direction override") << QByteArray("sub")
                                        << QByteArray("photo\xE2\x80\xAE"
                                                      "gpj.exe");
    QTest::newRow("folder with direction override") << QByteArray("d\xE2\x80\xAE"
                                                                  "ir")
                                                    << QByteArray("plain");
    // The byte E9 with nothing after it isn't valid UTF-8, so this name can't pass through a
    // QString as UTF-8 and come back the same. The url has to carry the byte itself.
    QTest::newRow("not UTF-8") << QByteArray("sub") << QByteArray("caf\xE9");
    QTest::newRow("folder not UTF-8") << QByteArray("dir\xE9") << QByteArray("plain");
    QTest::newRow("folder with percent") << QByteArray("d%20ir") << QByteArray("caf\xC3\xA9");
}

void FolderListingTest::listedUrlsKeepPathBytes()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    Test::TemporaryDir dir;
    const QByteArray folderPath = QFile::encodeName(dir.path()) + '/' + folder;
    QCOMPARE(::mkdir(folderPath.constData(), 0700), 0);
    const QByteArray path = folderPath + '/' + name;
    // The file is made with the system call so that the bytes of the name reach the folder exactly
    // as the row gives them, with no conversion by QFile.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);

    // The expected url comes straight from the path bytes. Being equal is not enough: hash and
    // encoded form must match too, and the url must lead back to the same bytes, or a lookup by
    // url could miss a listed record.
    const QUrl expected = urlFromLocalPath(path);
    for (bool sorted : {false, true}) {
        const QUrl folderUrl = urlFromLocalPath(folderPath);
        const auto items = sorted ? readSortedFolderItems(folderUrl, true, FileSortOrder{})
                                  : readFolderItems(folderUrl, true);
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        const FileItem &item = items->first();
        QCOMPARE(item.url(), expected);
        QCOMPARE(qHash(item.url()), qHash(expected));
        QCOMPARE(item.url().toEncoded(), expected.toEncoded());
        QCOMPARE(localPathBytes(item.url()), path);
        // The name of a record is the text to show, which may hold escapes and so differ from the
        // file's own name. Only the url identifies the file.
        QCOMPARE(item.name, displayName(name));
        // A listed record and one read alone are the same record.
        const auto alone = readFileItem(expected);
        QVERIFY(alone);
        // Equality is tried from both sides since the two records are made by different routes,
        // and equal records must hash alike to work as keys in a QSet or QHash.
        QVERIFY(item == *alone);
        QVERIFY(*alone == item);
        QCOMPARE(qHash(item), qHash(*alone));
    }
}

// A line feed or a tab draws as a blank (or a second line): each name beside its
// look-alike with a space is shown apart, on one line, and still names its own file.
void FolderListingTest::controlCharactersListApart()
{
    Test::TemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Two pairs differ only in a control character against a space. The control character is shown
    // as an escape, so a line feed becomes the four characters \x0A, while the real space stays as
    // it is.
    const QList<QByteArray> names{"new\nline.txt", "new line.txt", "tab\tx.txt", "tab x.txt",
                                  "bell\a.txt"};
    for (const QByteArray &name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC,
                              0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const auto items = readFolderItems(urlFromLocalPath(folder), true);
    QVERIFY(items);
    // Inserting a key already present replaces its value. If two files were shown under one name,
    // the map would end up with fewer than five entries and the comparison would fail.
    QMap<QString, QByteArray> shown; // shown name -> the file's name
    for (const FileItem &item : *items)
        shown.insert(item.name, fileNameBytes(item.url()));
    const QMap<QString, QByteArray> expected{
        {u"new\\x0Aline.txt"_s, "new\nline.txt"}, {u"new line.txt"_s, "new line.txt"},
        {u"tab\\x09x.txt"_s, "tab\tx.txt"},       {u"tab x.txt"_s, "tab x.txt"},
        {u"bell\\x07.txt"_s, "bell\a.txt"},
    };
    QCOMPARE(shown, expected);
}

void FolderListingTest::recordsOfOneNameInTwoFolders()
{
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &folder : {u"a"_s, u"b"_s}) {
        QVERIFY(QDir(dir.path()).mkdir(folder));
        QFile file(dir.filePath(folder + u"/same.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const auto a = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"a"_s)), true);
    const auto again = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"a"_s)), true);
    const auto b = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"b"_s)), true);
    QVERIFY(a && again && b);
    QCOMPARE(a->size(), 1);
    QCOMPARE(b->size(), 1);
    // The same folder listed twice gives equal records, although they come from separate listings.
    // The two files named "same.txt" are alike but for their folder, so the folder has to count in
    // the comparison.
    QVERIFY(a->first() == again->first());
    QVERIFY(a->first() != b->first());
    QVERIFY(!a->first().hasSameUrl(b->first()));
    QCOMPARE(a->first().url(), QUrl::fromLocalFile(dir.filePath(u"a/same.txt"_s)));
    QCOMPARE(b->first().url(), QUrl::fromLocalFile(dir.filePath(u"b/same.txt"_s)));
}

void FolderListingTest::sortedListingMatchesSortItems()
{
    // Enough entries for several slices read in parallel, with folders, numbers,
    // case and accents, and names that only their bytes tell apart.
    Test::TemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QList<QByteArray> stems{"Item", "item", "\xC3\x89t\xC3\xA9", "ete", "a b", "A_b"};
    for (int i = 0; i < 9000; ++i) {
        // Multiplying by 7919 scatters the numbers, so files are not made in sorted order. For i =
        // 1 the number is 3919 and the entry is the file "item 3919.png" with one byte in it; for
        // i = 2 the number is 3838.
        const QByteArray name = stems[i % stems.size()] + ' '
                                + QByteArray::number((i * 7919) % 4000)
                                + (i % 3 == 0   ? ".txt"
                                   : i % 3 == 1 ? ".png"
                                                : "");
        // Every eleventh name ends in the byte FF, which never occurs in UTF-8, so sorting also
        // meets names that aren't valid text.
        const QByteArray path = root + '/' + name + (i % 11 == 0 ? "\xFF" : "");
        if (i % 5 == 0) {
            ::mkdir(path.constData(), 0700);
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            // Sizes repeat within 1 to 9 bytes, so sorting by size leaves long runs of ties, and
            // their order must agree between the two routes too.
            QCOMPARE(::write(fd, "0123456789", size_t(i % 10)), ssize_t(i % 10));
            ::close(fd);
        }
    }
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    for (SortKey key : allSortKeys) {
        for (bool ascending : {true, false}) {
            // The third value is whether folders come first. It equals ascending for every key but
            // Kind, where it is the opposite: Name ascending puts folders first, Kind ascending
            // mixes them in. Both settings are tried without doubling the number of runs.
            const FileSortOrder order{key, ascending, ascending != (key == SortKey::Kind)};
            // The reference is listed anew in each round because sortItems works in place.
            // Starting from an already sorted list could hide a dependence on the incoming order.
            auto reference = readFolderItems(folder, true);
            QVERIFY(reference);
            sortItems(*reference, order);
            const auto sorted = readSortedFolderItems(folder, true, order);
            QVERIFY(sorted);
            QCOMPARE(sorted->size(), reference->size());
            // Comparing position by position leaves no freedom for ties: both routes must put the
            // same file at each index.
            for (qsizetype i = 0; i < sorted->size(); ++i)
                QCOMPARE(sorted->at(i).url(), reference->at(i).url());
        }
    }
}

void FolderListingTest::sortedByNameFollowsSortsBefore_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("foldersFirst");
    QTest::newRow("ascending, folders first") << true << true;
    QTest::newRow("ascending, folders mixed") << true << false;
    QTest::newRow("descending, folders first") << false << true;
    QTest::newRow("descending, folders mixed") << false << false;
}

// Read in several batches, names of both kinds, names that compare equal (told
// apart by their bytes) and long shared beginnings, against the one comparison.
void FolderListingTest::sortedByNameFollowsSortsBefore()
{
    QFETCH(bool, ascending);
    QFETCH(bool, foldersFirst);
    Test::TemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QList<QByteArray> stems{
        "Notes ",  "notes ", "notes 0", "n\xC3\xB6tes ", "a name much longer than sixteen bytes ",
        "A-name ", "z"};
    for (int i = 0; i < 3000; ++i) {
        const QByteArray path = root + '/' + stems[i % stems.size()]
                                + QByteArray::number((i * 7919) % 400) + (i % 3 == 0 ? ".txt" : "");
        // Some names come up twice, because number and stem repeat after 2800 steps: i = 4 and i =
        // 2804 both give the folder "a name much longer than sixteen bytes 76". The second mkdir
        // then reports EEXIST, which is accepted. Since 2800 is a multiple of 4, a repeated name
        // is always of the same kind.
        if (i % 4 == 0)
            QVERIFY(::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
        else
            QVERIFY(writeFile(QFile::decodeName(path)));
    }
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const FileSortOrder order{SortKey::Name, ascending, foldersFirst};
    auto reference = readFolderItems(folder, true);
    QVERIFY(reference);
    // Checks the set-up itself. The repeats leave 2933 distinct names out of 3000, and the floor
    // makes sure that a change to the stems or numbers doesn't shrink the folder unnoticed.
    QVERIFY(reference->size() > 2048);
    // Sorting with sortsBefore directly, not through sortItems, gives a reference independent of
    // the one in sortedListingMatchesSortItems.
    std::stable_sort(
        reference->begin(), reference->end(),
        [&](const FileItem &a, const FileItem &b) { return sortsBefore(a, b, order); });
    const auto sorted = readSortedFolderItems(folder, true, order);
    QVERIFY(sorted);
    QCOMPARE(sorted->size(), reference->size());
    for (qsizetype i = 0; i < sorted->size(); ++i) {
        QCOMPARE(sorted->at(i).url(), reference->at(i).url());
        // The right urls in the right order could still carry another entry's details, so kind and
        // size are checked at each position as well.
        QCOMPARE(sorted->at(i).isFolder, reference->at(i).isFolder);
        QCOMPARE(sorted->at(i).size, reference->at(i).size);
    }
}

// A folder that can't be listed gives an error and not an empty list, so callers can tell it from
// an empty folder. A path that doesn't exist and a path that is a plain file have separate codes.
void FolderListingTest::missingFolderFails()
{
    Test::TemporaryDir dir;
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"gone"_s)), false);
    QVERIFY(!items);
    QCOMPARE(items.error().code, Error::Code::NoSuchFile);
    QVERIFY(!items.error().message.isEmpty());

    QVERIFY(writeFile(dir.filePath(u"file"_s)));
    const auto notFolder = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"file"_s)), false);
    QVERIFY(!notFolder);
    QCOMPARE(notFolder.error().code, Error::Code::NotAFolder);
}

void FolderListingTest::loadsInBackground()
{
    Test::TemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"one"_s)));
    auto future = loadFolderItems(QUrl::fromLocalFile(dir.path()), false);
    future.waitForFinished();
    const auto items = future.result();
    QVERIFY(items);
    QCOMPARE(items->size(), 1);

    // A failure travels inside the result: the future finishes normally, and the caller has to
    // look at the result to learn that the listing failed.
    auto failing = loadFolderItems(QUrl::fromLocalFile(dir.filePath(u"gone"_s)), false);
    failing.waitForFinished();
    QVERIFY(!failing.result());
}

void FolderListingTest::cancelledListingFails_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<SortKey>("key");
    // The ten-entry row makes sure that cancelling is noticed even in a short listing, where there
    // may be no later batch at which to look. In the unsorted rows the key is not used.
    QTest::newRow("one batch, unsorted") << 10 << false << SortKey::Name;
    QTest::newRow("many batches, unsorted") << 5000 << false << SortKey::Name;
    QTest::newRow("many batches, by name") << 5000 << true << SortKey::Name;
    QTest::newRow("many batches, by size") << 5000 << true << SortKey::Size;
}

// A listing whose request is cancelled reads no more and gives no records.
void FolderListingTest::cancelledListingFails()
{
    QFETCH(int, count);
    QFETCH(bool, sorted);
    QFETCH(SortKey, key);
    Test::TemporaryDir dir;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(dir.filePath(u"file-%1"_s.arg(i))));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // Runs whichever reader the row asks for. The token is passed by address, so the caller's
    // token has to live until the call returns.
    const auto list = [&](const IoExecutor::Token &token) {
        if (!sorted)
            return readFolderItems(folder, false, &token);
        FileSortOrder order;
        order.key = key;
        return readSortedFolderItems(folder, false, order, {}, &token);
    };
    IoExecutor::Token token;
    // The same token is first used uncancelled and must give every entry. This shows that the
    // later failure comes from the flag and not from the folder or the token.
    const auto listed = list(token);
    QVERIFY(listed);
    QCOMPARE(listed->size(), count);
    // The flag is set before the second call starts and not during it, so the outcome doesn't
    // depend on timing.
    token.cancelled = true;
    const auto cancelled = list(token);
    QVERIFY(!cancelled);
    QCOMPARE(cancelled.error().code, Error::Code::UserCancelled);
}

// The rows fix two modes. A pattern with "*" or "?" is matched as a wildcard against the name; any
// other is trimmed and looked for as a substring. Both ignore case, and the substring search
// ignores accents in either direction.
void FolderListingTest::matchByPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("wildcard ignores case") << u"*.JPG"_s << QStringList{u"beach.jpg"_s};
    QTest::newRow("question mark") << u"notes?.txt"_s << QStringList{u"notes1.txt"_s};
    QTest::newRow("star matches dot names")
        << u"*"_s
        << QStringList{u"beach.jpg"_s, u"Photo 2024.png"_s, u"notes1.txt"_s, u".config"_s,
                       u"résumé.pdf"_s};
    QTest::newRow("substring, blanks trimmed")
        << u" \tpho \t"_s << QStringList{u"Photo 2024.png"_s};
    QTest::newRow("plain e matches accented") << u"resume"_s << QStringList{u"résumé.pdf"_s};
    QTest::newRow("accented matches plain") << u"NÓTES"_s << QStringList{u"notes1.txt"_s};
    // Brackets alone don't switch to wildcard mode, so the literal text "notes[0-9]" is searched
    // for and no name contains it. With a "*" added, as in the last row, [0-9] becomes a set and
    // matches the 1 of "notes1.txt".
    QTest::newRow("brackets alone are a substring") << u"notes[0-9]"_s << QStringList{};
    // Trimming leaves an empty text, which is a substring of every name, so this case must be told
    // apart or it would match everything.
    QTest::newRow("all blank matches nothing") << u"  \t "_s << QStringList{};
    QTest::newRow("brackets with a wildcard") << u"notes[0-9].*"_s << QStringList{u"notes1.txt"_s};
}

void FolderListingTest::matchByPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    QList<FileItem> items;
    for (const QString &name :
         {u"beach.jpg"_s, u"Photo 2024.png"_s, u"notes1.txt"_s, u".config"_s, u"résumé.pdf"_s}) {
        FileItem item;
        item.name = name;
        items.append(item);
    }
    QStringList names;
    for (const FileItem &item : matchItemsByPattern(items, pattern))
        names.append(item.name);
    // Lists are compared here, not sets: matches must keep the order of the items passed in, as
    // the "*" row with all five names shows.
    QCOMPARE(names, expected);
}

void FolderListingTest::listingOpensNoFile_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::newRow("in listing order") << false;
    QTest::newRow("sorted as read") << true;
}

// Names that two types claim (".otf", ".ts"), whose extension none does (".dat",
// ".apng") or that have none ("program") leave the type to the content; the listing reads none of it: every record
// has its name's type, left open, and no file of the folder is opened.
void FolderListingTest::listingOpensNoFile()
{
    QFETCH(bool, sorted);
    QTemporaryDir dir;
    // The length is given because the data contains null bytes, at the first of which a plain
    // string constructor would stop.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    // The literal is split before "CFF " because C is a hex digit and would otherwise be read as
    // part of \x20.
    const QByteArray font = QByteArray("OTTO\0\x0a\0\x80\0\x03\0\x20" "CFF ", 16) + QByteArray(200, '\0');
    const QStringList open{u"moving.apng"_s, u"Font.otf"_s, u"clip.ts"_s, u"program"_s};
    QVERIFY(writeFile(dir.filePath(u"moving.apng"_s), png));
    QVERIFY(writeFile(dir.filePath(u"Font.otf"_s), font));
    QVERIFY(writeFile(dir.filePath(u"clip.ts"_s), QByteArray(376, 'G')));
    QStringList dat;
    for (int i = 0; i < 300; ++i) {
        // Pads the number with zeros to seven digits, so i = 5 gives "f0000005.dat".
        dat.append(u"f%1.dat"_s.arg(i, 7, 10, QChar(u'0')));
        QVERIFY(writeFile(dir.filePath(dat.last()), "plain words\n"));
    }
    QVERIFY(writeFile(dir.filePath(u"notes.txt"_s), "plain words\n"));
    QVERIFY(writeFile(dir.filePath(u"program"_s), png));

    // The watch starts after the files are written and before the listing, so that opens made by
    // the set-up don't count.
    OpenWatch watch(dir.path());
    QVERIFY(watch.isValid());
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    auto items = sorted ? readSortedFolderItems(folder, true, FileSortOrder{SortKey::Kind, true, true})
                        : readFolderItems(folder, true);
    QVERIFY(items);
    // Three files, then 300 ".dat" files, then "notes.txt" and "program".
    QCOMPARE(items->size(), 305);
    // This must come before decideTypeByContent below, which does open a file.
    QCOMPARE(watch.takeOpened(), QStringList());
    for (const FileItem &item : std::as_const(*items)) {
        // Only "notes.txt" has a type settled by its name; the other 304 records must say that
        // theirs is still open.
        const bool isOpen = open.contains(item.name) || dat.contains(item.name);
        QVERIFY2(item.isTypeOpen() == isOpen, qPrintable(item.name));
        // An extension that no type claims gives the general type for unknown bytes until the
        // content is read.
        if (item.name.endsWith(u".dat"_s) || item.name.endsWith(u".apng"_s))
            QCOMPARE(item.contentType(), std::optional<QString>(u"application/octet-stream"_s));
    }

    // The watch sees opens: deciding one record's type by its content reads that file.
    FileItem apng = *std::find_if(items->cbegin(), items->cend(),
                                  [](const FileItem &item) { return item.name == u"moving.apng"_s; });
    // Works on a copy of the listed record. Its type changes from the general one to image/png
    // although the name ends in ".apng", which shows that the content decided. Without this step,
    // a watch that never reported anything would pass the empty check above.
    QVERIFY(decideTypeByContent(apng));
    QCOMPARE(apng.contentType(), std::optional<QString>(u"image/png"_s));
    QCOMPARE(watch.takeOpened(), QStringList{u"moving.apng"_s});
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file
// has to be included at the end because the Q_OBJECT class is declared in a source file and not in
// a header.
QTEST_GUILESS_MAIN(FolderListingTest)
#include "FolderListingTest.moc"
