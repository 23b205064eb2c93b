/*
 * Checks how archives are listed, how their errors are sorted into kinds, how a flat listing
 * becomes a tree, and what extraction leaves on disk. Parser and tree tests work on fixed text and
 * entries, while the others make real or forged archives in a temporary folder and compare the
 * results with bsdtar's own listing or with the folder's contents. Extraction is often run twice,
 * without and with a password, because the two go different ways (archiver and in-process) and
 * must agree. The tests share no state and can run in any order; the last one starts this program
 * again with the archive library hidden.
 */
#include "viewer/ArchiveListing.h"

#include "model/ProcessRunner.h"
#include "platform/ArchiveFunctions.h"
#include "platform/LocalPath.h"
#include "support/ProgramRun.h"
#include "support/TarFixtures.h"
#include "support/TestFiles.h"
#include "viewerui/ArchiveExtractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

// Qt Test finds the tests by their private slots. A slot ending in _data fills a table, and the
// slot of the same name without the ending runs once for each row; the others run once.
class ArchiveListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLine_data();
    void parseLine();
    void parseListingKeepsOrderAndDuplicates();
    void classify_data();
    void classify();
    void listsRealArchives_data();
    void listsRealArchives();
    void matchesTheArchiversListing_data();
    void matchesTheArchiversListing();
    void unreadableArchiveShowsTheToolsLine();
    void encryptedZip_data();
    void encryptedZip();
    void extractsSelectedMembersOnly();
    void patternCharactersMatchThemselves_data();
    void patternCharactersMatchThemselves();
    void hostileMembersStayInside_data();
    void hostileMembersStayInside();
    void specialMembersAreNotMade();
    void unsafeMemberFailsNamingIt_data();
    void unsafeMemberFailsNamingIt();
    void destination_data();
    void destination();
    void tree();
    void treeOrder_data();
    void treeOrder();
    void deepPathOnASmallStack();
    void treeIsBoundedInNodes_data();
    void treeIsBoundedInNodes();
    void hostileTreeStopsAtTheBound();
    void pathPastTheExtractionLimit_data();
    void pathPastTheExtractionLimit();
    // The name is also written out as text in the body, which runs this one case in a child
    // process and looks for its PASS line. Renaming it means changing those strings as well.
    void missingLibraryIsAnError();
};

namespace {

// Stands in for the current time when fixed lines are parsed. A listing line with a clock time has
// no year, so the parser takes it from here: "Jan  5 12:34" becomes 2024. With the real time the
// expected dates would change from year to year.
const QDateTime listingTime(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

// Runs a tool in `folder` and fails the test when it does not succeed.
QUrl urlOf(const QString &path) { return urlFromLocalPath(QFile::encodeName(path)); }

// Turns entries into plain strings in their listed order. The trailing slash marks folders, so
// comparing two such lists also catches a file taken for a folder.
QStringList paths(const QList<ArchiveEntry> &entries)
{
    QStringList result;
    for (const ArchiveEntry &entry : entries)
        result.append(entry.path + (entry.isFolder ? u"/"_s : QString()));
    return result;
}

// Every file and folder below `folder`, relative, sorted.
QStringList contents(const QString &folder)
{
    QStringList result;
    QDir dir(folder);
    // Hidden and System bring in dot files, FIFOs, devices and broken links, so that nothing an
    // extraction leaves behind escapes the comparison.
    const auto infos =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        result.append(info.fileName());
        // A link to a folder is listed by name but not entered. Its target may lie outside the
        // folder or lead back into it.
        if (info.isDir() && !info.isSymLink()) {
            for (const QString &below : contents(info.filePath()))
                result.append(info.fileName() + u'/' + below);
        }
    }
    // Sorted by character code, so "-P" comes before "B" and "B" before "a", and a folder before
    // what is below it. Expected lists must be written in that order.
    result.sort();
    return result;
}

// The archiver's own verbose listing read by the line parser: what the in-process
// listing must give, member for member, or the problem it must report.
ArchiveResult<QList<ArchiveEntry>> archiversListing(const QUrl &archive)
{
    ProcessOptions options;
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Copied first and overridden after, so an inherited LC_ALL cannot win.
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    // Raw UTF-8 names and English month names.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    options.environment = environment;
    options.withoutTerminal = true;
    const ProcessResult result =
        runProcessBytes(archiverPath(), archiveListingArguments(archive), options);
    // No password is ever passed here, hence the false. The error text goes through the same
    // classification as listArchive()'s errors, which makes the two problems comparable.
    if (result.status != 0)
        return classifyArchiveError(result.standardError, false);
    // The archiver chooses between clock time and year by today's date, so its lines must be read
    // with the real time and not with listingTime.
    return parseArchiveListing(result.standardOutput, QDateTime::currentDateTimeUtc());
}

// A file of `bytes` (any name bytes, not only UTF-8) modified at `seconds`; links get
// their own date.
bool makeMember(const QByteArray &path,
                const QByteArray &bytes,
                qint64 seconds,
                const QByteArray &linkTo = {})
{
    // A null target means a regular file. The default argument is null, while any text given, even
    // an empty one, asks for a link.
    if (!linkTo.isNull()) {
        if (::symlink(linkTo.constData(), path.constData()) != 0)
            return false;
    } else {
        // Uses the system call because the name is raw bytes; "bad\xff byte" would not survive a
        // trip through QString.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // A short write counts as a failure, or the member would have another size than the test
        // believes.
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        if (!written)
            return false;
    }
    // Access and modification time, in whole seconds.
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    // Dates the link itself. Following it would change its target's date, or fail where the target
    // does not exist, as with "x -> y".
    return ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Members with every kind of name the listing escapes or could misread, links, folders,
// and dates on either side of the half year within which the listing shows a time.
// `withRawNames`: also names with control characters and bytes that are no UTF-8, which
// some formats cannot hold.
bool makeOddMembers(const QString &folder, bool withRawNames)
{
    const QByteArray root = QFile::encodeName(folder);
    // Dates are relative to the run, so they stay on their side of the half-year limit: 170 days
    // ago is within it, 190 and 200 days ago are beyond it.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 86400;
    if (!QDir().mkpath(folder + u"/docs/deeper"_s) || !QDir().mkpath(folder + u"/empty"_s))
        return false;
    // Several names imitate the listing's own syntax: "\101" reads like an octal escape but is
    // four plain characters, "arrow -> inside" looks like a link with a target, and "-rf" looks
    // like an option. "__MACOSX" is a name the line parser leaves out, so the in-process listing
    // has to leave it out as well.
    const QList<std::pair<QByteArray, qint64>> files{
        {"docs/readme.txt", now - 3600},
        {"docs/deeper/inner", now - 100 * day},
        {"R\xc3\xa9sum\xc3\xa9 \xe2\x80\x93 2024.txt", now - 200 * day},
        {"-rf", now + 3 * day},
        {"  two leading blanks", now + 300 * day},
        {"back\\slash \\101", 981158400},
        {"tab\there", 0},
        {"new\nline", now - 170 * day},
        {"bad\xff byte", now - 190 * day},
        {"ctrl\x01\x7f", now - 10},
        {"arrow -> inside", now - 7 * day},
        {"__MACOSX", now},
    };
    for (const auto &[name, seconds] : files) {
        // The cast matters where char is signed: the \xc3 in "Résumé" would be negative, thus
        // below 0x20, and the name would wrongly count as raw.
        const bool isRaw = std::any_of(name.cbegin(), name.cend(), [](char c) {
            return uchar(c) < 0x20 || uchar(c) == 0x7f || uchar(c) == 0xff;
        });
        if (isRaw && !withRawNames)
            continue;
        // The content is the start of the name, at most 7 bytes, so "-rf" has size 3 and the
        // others 7.
        if (!makeMember(root + '/' + name, name.left(7), seconds))
            return false;
    }
    // In the second link both the name and the target hold an arrow, so the line has several
    // places where the name could be cut. The hard link gives docs/readme.txt a second name, which
    // archive formats may store as a reference to the first.
    return makeMember(root + "/link", {}, now - 60, "docs/readme.txt")
           && makeMember(root + "/link -> with arrow", {}, now - 400 * day, "x -> y")
           && ::link((root + "/docs/readme.txt").constData(), (root + "/hard").constData()) == 0;
}

} // namespace

// The columns after hasEntry are placeholders in rows without an entry, since parseLine() stops
// before reading them.
void ArchiveListingTest::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("hasEntry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("modified"); // invalid: none

    // The clock time has no year beside it. It comes from listingTime, and 5 January lies before
    // 15 June 2024.
    QTest::newRow("file with time")
        << u"-rw-r--r--  0 user   staff    1234 Jan  5 12:34 docs/readme.txt"_s << true
        << u"docs/readme.txt"_s << false << qint64(1234)
        << QDateTime(QDate(2024, 1, 5), QTime(12, 34), QTimeZone::utc());
    // The trailing slash is taken off the path and lives on as isFolder. A line with a year has no
    // clock time, so the date is midnight UTC.
    QTest::newRow("folder with year")
        << u"drwxr-xr-x  0 user   staff       0 Mar 10  2021 docs/"_s << true << u"docs"_s << true
        << qint64(0) << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // The slash ends the target, not the name. The name must be cut at the arrow before the folder
    // test, or this link would become a folder.
    QTest::newRow("link to a folder")
        << u"lrwxrwxrwx  0 user   staff       0 Mar 10  2021 link -> target/dir/"_s << true
        << u"link"_s << false << qint64(0)
        << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // The mode says regular file, but a name ending in a slash counts as a folder, and both
    // slashes are removed.
    QTest::newRow("name with slash is a folder")
        << u"-rw-r--r--  0 u g 0 Mar 10  2021 dir//"_s << true << u"dir"_s << true << qint64(0)
        << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // This is the archive's top folder itself. Nothing remains of the name once "./" is stripped,
    // so there is no entry; the next row is the same folder without a slash.
    QTest::newRow("dot slash") << u"drwxr-xr-x  0 u g 0 Mar 10  2021 ./"_s << false << QString()
                               << false << qint64(0) << QDateTime();
    QTest::newRow("dot") << u"drwxr-xr-x  0 u g 0 Mar 10  2021 ."_s << false << QString() << false
                         << qint64(0) << QDateTime();
    // Only the leading "./" goes. A dot further inside is left as the archive has it.
    QTest::newRow("inner dot kept")
        << u"-rw-r--r--  0 u g 1 Mar 10  2021 ./a/./b"_s << true << u"a/./b"_s << false << qint64(1)
        << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    QTest::newRow("repeated dot slash")
        << u"-rw-r--r--  0 u g 1 Mar 10  2021 ././x"_s << true << u"x"_s << false << qint64(1)
        << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // Both the __MACOSX folder and whatever lies below it are left out of the listing.
    QTest::newRow("mac metadata") << u"drwxr-xr-x  0 u g 0 Mar 10  2021 __MACOSX/"_s << false
                                  << QString() << false << qint64(0) << QDateTime();
    QTest::newRow("below mac metadata") << u"-rw-r--r--  0 u g 9 Mar 10  2021 __MACOSX/._a"_s
                                        << false << QString() << false << qint64(0) << QDateTime();
    // For a line of type "h" the name ends at " link to ", as a symbolic link's ends at the arrow.
    QTest::newRow("hard link") << u"hrw-r--r--  0 u g 0 Mar 10  2021 a link to docs/b"_s << true
                               << u"a"_s << false << qint64(0)
                               << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // A type letter and nine permission characters are accepted. The extra "+" makes the whole
    // line no match, rather than giving an entry with shifted fields.
    QTest::newRow("tenth permission character") << u"-rw-r--r--+ 0 u g 9 Mar 10  2021 a"_s << false
                                                << QString() << false << qint64(0) << QDateTime();
    // Exactly one blank separates the date from the name, so the second blank is part of the name
    // and must be kept.
    QTest::newRow("two spaces before name")
        << u"-rw-r--r--  0 u g 9 Mar 10 12:00  a"_s << true << u" a"_s << false << qint64(9)
        << QDateTime(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
    // The size has 20 digits, while the largest qint64 has 19. It becomes 0, and the entry itself
    // is still listed.
    QTest::newRow("size over 19 digits")
        << u"-rw-r--r--  0 u g 99999999999999999999 Mar 10  2021 big"_s << true << u"big"_s << false
        << qint64(0) << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // An unknown month costs the date only; name and size are kept.
    QTest::newRow("unreadable month") << u"-rw-r--r--  0 u g 9 Foo 10  2021 a"_s << true << u"a"_s
                                      << false << qint64(9) << QDateTime();
    // As the tool prints it, the name is a\\b\tc\nd\q. The doubled backslash becomes one, \t and
    // \n become a tab and a newline, and \q, which is no known escape, stays as two characters.
    QTest::newRow("escaped backslash and control characters")
        << u"-rw-r--r--  0 u g 1 Mar 10  2021 a\\\\b\\tc\\nd\\q"_s << true << u"a\\b\tc\nd\\q"_s
        << false << qint64(1) << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // The octal escapes are bytes, not characters: 303 and 251 are C3 A9, which together are the
    // UTF-8 form of é. They must be collected before decoding; taken one by one they would give
    // two wrong letters.
    QTest::newRow("escaped bytes")
        << u"-rw-r--r--  0 u g 1 Mar 10  2021 caf\\303\\251\\001"_s << true << u"caf\u00e9\u0001"_s
        << false << qint64(1) << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // The name is cut at the arrow and unescaped as well: a\\* in the line is the member a\*, and
    // the target is dropped.
    QTest::newRow("escaped link name")
        << u"lrwxrwxrwx  0 u g 0 Mar 10  2021 a\\\\* -> b\\\\c"_s << true << u"a\\*"_s << false
        << qint64(0) << QDateTime(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    // A message of the tool among the lines must not turn into a member.
    QTest::newRow("not a listing line")
        << u"bsdtar: something"_s << false << QString() << false << qint64(0) << QDateTime();
}

void ArchiveListingTest::parseLine()
{
    QFETCH(QString, line);
    QFETCH(bool, hasEntry);
    const auto entry = parseArchiveLine(line, listingTime);
    // Compared before the early return, so an entry that is missing and one too many both fail
    // here.
    QCOMPARE(entry.has_value(), hasEntry);
    if (!entry)
        return;
    QFETCH(QString, path);
    QFETCH(bool, isFolder);
    QFETCH(qint64, size);
    QFETCH(QDateTime, modified);
    QCOMPARE(entry->path, path);
    QCOMPARE(entry->isFolder, isFolder);
    QCOMPARE(entry->size, size);
    // An invalid date in the table stands for "no date", so presence is compared first and the
    // value only when there is one.
    QCOMPARE(entry->modified.has_value(), modified.isValid());
    if (modified.isValid())
        QCOMPARE(entry->modified->toUTC(), modified);
}

// The blank line and the garbage are skipped without ending the listing. Both members called "b"
// stay, in archive order, which buildArchiveTree() relies on to let the later one win.
void ArchiveListingTest::parseListingKeepsOrderAndDuplicates()
{
    const QString output = u"-rw-r--r--  0 u g 1 Mar 10  2021 b\n\n"
                           "garbage\n"
                           "-rw-r--r--  0 u g 2 Mar 10  2021 a\n"
                           "-rw-r--r--  0 u g 3 Mar 10  2021 b\n"_s;
    const auto entries = parseArchiveListing(output, listingTime);
    QCOMPARE(paths(entries), (QStringList{u"b"_s, u"a"_s, u"b"_s}));
    // The last "b" has size 3, so the two were not merged or swapped.
    QCOMPARE(entries.last().size, 3);
    QVERIFY(parseArchiveListing(QString(), listingTime).isEmpty());
}

// The same text can mean different kinds depending on whether a password had been given, so
// hadPassword is a column of its own.
void ArchiveListingTest::classify_data()
{
    using Kind = ArchiveProblem::Kind;
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("hadPassword");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    // The tool's name in front and the line break at the end are taken off; the rest of the line
    // is the message.
    QTest::newRow("unknown format")
        << u"bsdtar: Error opening archive: Unrecognized archive format\n"_s << false
        << int(Kind::unreadable) << u"Error opening archive: Unrecognized archive format"_s;
    // Blank lines are skipped and only the first line with text counts. Each "bsdtar: " in it
    // goes, so "bsdtar: a: bsdtar: b" becomes "a: b".
    QTest::newRow("first non-empty line")
        << u"\n\nbsdtar: a: bsdtar: b\nsecond\n"_s << false << int(Kind::unreadable) << u"a: b"_s;
    // Without any error text a general sentence is used, so the user is not shown an empty
    // message.
    QTest::newRow("empty") << QString() << false << int(Kind::unreadable)
                           << u"This archive can\u2019t be read."_s;
    // "Incorrect" decides by itself: the kind is wrongPassword although no password was given, and
    // letter case plays no part.
    QTest::newRow("incorrect passphrase any case")
        << u"Incorrect PASSPHRASE"_s << false << int(Kind::wrongPassword) << QString();
    // Paired with the next row: with the same text, a missing password is asked for, while a given
    // one must have been wrong.
    QTest::newRow("passphrase without password") << u"bsdtar: Passphrase required for this entry"_s
                                                 << false << int(Kind::needsPassword) << QString();
    QTest::newRow("passphrase with password") << u"bsdtar: Passphrase required for this entry"_s
                                              << true << int(Kind::wrongPassword) << QString();
    // A wrong password that passes zip's one-byte check decrypts to noise.
    QTest::newRow("bad checksum with password")
        << u"docs/a.txt: ZIP bad CRC: 0x3dcc5493 should be 0x261dafe6"_s << true
        << int(Kind::wrongPassword) << QString();
    QTest::newRow("bad checksum without password")
        << u"docs/a.txt: ZIP bad CRC: 0x3dcc5493 should be 0x261dafe6"_s << false
        << int(Kind::unreadable) << u"docs/a.txt: ZIP bad CRC: 0x3dcc5493 should be 0x261dafe6"_s;
    // Encryption that cannot be read is reported as such with or without a password, since another
    // password would not help. The next row repeats this with one given and a capital letter.
    QTest::newRow("encrypt") << u"RAR encryption support unavailable"_s << false
                             << int(Kind::unsupportedEncryption) << QString();
    QTest::newRow("Encrypted with password") << u"Encrypted file is unsupported"_s << true
                                             << int(Kind::unsupportedEncryption) << QString();
}

void ArchiveListingTest::classify()
{
    QFETCH(QString, errorText);
    QFETCH(bool, hadPassword);
    QFETCH(int, kind);
    QFETCH(QString, message);
    const ArchiveProblem problem = classifyArchiveError(errorText, hadPassword);
    QCOMPARE(int(problem.kind), kind);
    QCOMPARE(problem.message, message);
    // Only an unreadable archive carries the tool's line as its description. For the password and
    // encryption kinds the message is empty, and the description has to supply words of its own.
    if (problem.kind == ArchiveProblem::Kind::unreadable)
        QCOMPARE(problem.description(), message);
    else
        QVERIFY(!problem.description().isEmpty());
}

void ArchiveListingTest::listsRealArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("createArguments");
    QTest::newRow("zip") << u"a.zip"_s << QStringList{u"--format"_s, u"zip"_s};
    QTest::newRow("tar.gz") << u"a.tar.gz"_s << QStringList{u"-z"_s};
    QTest::newRow("tar.xz") << u"a.tar.xz"_s << QStringList{u"-J"_s};
    QTest::newRow("7z") << u"a.7z"_s << QStringList{u"--format"_s, u"7zip"_s};
    QTest::newRow("cpio") << u"a.cpio"_s << QStringList{u"--format"_s, u"cpio"_s};
}

// Packs the same three files in each format and expects the same names back, whatever the format
// adds or reorders.
void ArchiveListingTest::listsRealArchives()
{
    QFETCH(QString, name);
    QFETCH(QStringList, createArguments);
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/docs/readme.txt"_s), "12345"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/Résumé – 2024.txt"_s), "abc"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/-rf"_s), "x"));
    // "./-rf" keeps bsdtar from taking the name as an option. The listing has to drop the "./"
    // again, since "-rf" is expected below.
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        QStringList{u"-cf"_s, u"../"_s + name} + createArguments
                            + QStringList{u"docs"_s, u"Résumé – 2024.txt"_s, u"./-rf"_s}));

    const auto result = listArchive(urlOf(dir.filePath(name)), std::nullopt);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(result));
    auto entries = std::get<QList<ArchiveEntry>>(result);
    QStringList listed = paths(entries);
    // Sorted, because the order of members may differ between formats; "R" sorts before "d" by
    // character code.
    listed.sort();
    QCOMPARE(listed,
             (QStringList{u"-rf"_s, u"Résumé – 2024.txt"_s, u"docs/"_s, u"docs/readme.txt"_s}));
    for (const ArchiveEntry &entry : entries) {
        QVERIFY2(entry.modified.has_value(), qPrintable(entry.path));
        // The files were made moments ago, so each date must be near now. Three days leave ample
        // room for a time zone difference.
        QVERIFY(qAbs(entry.modified->secsTo(QDateTime::currentDateTimeUtc())) < 3 * 24 * 3600);
        if (entry.path == u"docs/readme.txt")
            QCOMPARE(entry.size, 5);
    }

    // The in-process reader gives the same entries (dates may lose their seconds in the
    // tool's listing, so only the rest is compared).
    const auto again = listArchive(urlOf(dir.filePath(name)), u""_s);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(again));
    QStringList inProcess = paths(std::get<QList<ArchiveEntry>>(again));
    inProcess.sort();
    QCOMPARE(inProcess, listed);
}

// Each row makes an archive, may spoil it, and then expects listArchive() to agree with the
// archiver's printed listing.
void ArchiveListingTest::matchesTheArchiversListing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("createArguments");
    QTest::addColumn<bool>("withRawNames");
    // How the archive is spoilt after it is made: "truncate" to half, "damage" a stretch
    // in its middle, "garbage" in its place, "empty", "missing" or "malformed pax" (an
    // extended header record of a wrong length, which the archiver warns about).
    QTest::addColumn<QString>("spoil");

    // The arguments choose the format and the compression; the names only label the rows and
    // files, apart from those tested for below.
    const QList<std::pair<QString, QStringList>> formats{
        {u"a.tar"_s, {}},
        {u"a.tar.gz"_s, {u"-z"_s}},
        {u"a.tar.bz2"_s, {u"-j"_s}},
        {u"a.tar.xz"_s, {u"-J"_s}},
        {u"a.zip"_s, {u"--format"_s, u"zip"_s}},
        {u"a.7z"_s, {u"--format"_s, u"7zip"_s}},
        {u"a.cpio"_s, {u"--format"_s, u"odc"_s}},
        {u"a.newc"_s, {u"--format"_s, u"newc"_s}},
        {u"a.iso"_s, {u"--format"_s, u"iso9660"_s}},
        {u"a.xar"_s, {u"--format"_s, u"xar"_s}},
        {u"a.gnutar"_s, {u"--format"_s, u"gnutar"_s}},
        {u"a.ustar"_s, {u"--format"_s, u"ustar"_s}},
        {u"a.v7"_s, {u"--format"_s, u"v7tar"_s}},
        {u"a.warc"_s, {u"--format"_s, u"warc"_s}},
        {u"a.mtree"_s, {u"--format"_s, u"mtree"_s}},
    };
    for (const auto &[name, arguments] : formats) {
        // Zip and xar take names as UTF-8 text (xar as XML, without control characters).
        const bool withRawNames = !name.endsWith(u".zip") && !name.endsWith(u".xar");
        QTest::newRow(qPrintable(name)) << name << arguments << withRawNames << QString();
    }
    // Not spoilt, yet the archiver reports an error for these names. matchesTheArchiversListing()
    // allows that for "r.zip" alone, so the file name has to stay.
    QTest::newRow("zip with raw names: the archiver warns")
        << u"r.zip"_s << QStringList{u"--format"_s, u"zip"_s} << true << QString();
    // The file name selects the forged members in matchesTheArchiversListing(); the arguments of
    // this row are not used.
    QTest::newRow("special members") << u"special.tar"_s << QStringList() << true << QString();
    QTest::newRow("truncated tar.gz")
        << u"t.tar.gz"_s << QStringList{u"-z"_s} << true << u"truncate"_s;
    QTest::newRow("truncated tar") << u"t.tar"_s << QStringList() << true << u"truncate"_s;
    QTest::newRow("truncated zip")
        << u"t.zip"_s << QStringList{u"--format"_s, u"zip"_s} << false << u"truncate"_s;
    QTest::newRow("damaged tar") << u"d.tar"_s << QStringList() << true << u"damage"_s;
    QTest::newRow("damaged tar.xz") << u"d.tar.xz"_s << QStringList{u"-J"_s} << true << u"damage"_s;
    QTest::newRow("garbage") << u"g.zip"_s << QStringList() << true << u"garbage"_s;
    QTest::newRow("empty") << u"e.tar"_s << QStringList() << true << u"empty"_s;
    QTest::newRow("missing") << u"m.tar"_s << QStringList() << true << u"missing"_s;
    QTest::newRow("malformed pax")
        << u"p.tar"_s << QStringList{u"--format"_s, u"pax"_s} << true << u"malformed pax"_s;
}

// Whatever the archiver says is the expected result, success or failure. The in-process listing
// must give the same entries in the same order, or the same kind of problem with the same message.
void ArchiveListingTest::matchesTheArchiversListing()
{
    QFETCH(QString, name);
    QFETCH(QStringList, createArguments);
    QFETCH(bool, withRawNames);
    QFETCH(QString, spoil);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The temporary folder cannot remove a name that is no UTF-8 by itself.
    const auto removeRawName = qScopeGuard([&dir] {
        ::unlink(
            QByteArray(QFile::encodeName(dir.filePath(u"src"_s)) + "/bad\xff byte").constData());
    });
    if (name == u"special.tar") {
        using Type = Test::TarMember::Type;
        // Written directly into the tar, since packing a folder cannot give two members of one
        // name, and making a device node needs root. The names "../up", "/abs/olute",
        // "./././dots/./x" and "slashes//" test that both listings tidy paths in the same way.
        QVERIFY(Test::writeTar(path, {{"setuid", Type::file, 04755, "tool", {}},
                                      {"shared", Type::folder, 07777, {}, {}},
                                      {"null", Type::characterDevice, 0666, {}, {}},
                                      {"pipe", Type::fifo, 0666, {}, {}},
                                      {"same", Type::file, 0644, "first", {}},
                                      {"same", Type::file, 0644, "second", {}},
                                      {"hard", Type::hardlink, 0644, {}, "setuid"},
                                      {"../up", Type::file, 0644, "x", {}},
                                      {"/abs/olute", Type::file, 0644, "x", {}},
                                      {"./././dots/./x", Type::file, 0644, "x", {}},
                                      {"slashes//", Type::file, 0644, {}, {}},
                                      {"soft", Type::symlink, 0777, {}, "a -> b"}}));
    } else if (spoil != u"missing") {
        QVERIFY(makeOddMembers(dir.filePath(u"src"_s), withRawNames));
        // The pax header of a long name is the one spoilt below.
        if (spoil == u"malformed pax")
            QVERIFY(Test::writeFile(dir.filePath(u"src/"_s + QString(120, u'n')), "long"));
        // Packing "." puts "./" before each name and adds a member for the top folder, which the
        // listing has to leave out.
        QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                            QStringList{u"-cf"_s, path} + createArguments + QStringList{u"."_s}));
    }
    QByteArray bytes = Test::readFile(path);
    if (spoil == u"truncate") {
        bytes.truncate(bytes.size() / 2);
    } else if (spoil == u"damage") {
        // The stretch is centred: in an archive of 20,000 bytes it covers 9,300 to 10,699.
        // Replacing the same number of bytes keeps the length, so this tests damage and not
        // truncation.
        const qsizetype middle = bytes.size() / 2 - 700;
        bytes.replace(middle, 1400, QByteArray(1400, '\x5a'));
    } else if (spoil == u"garbage") {
        bytes = QByteArray(4096, '\x01');
    } else if (spoil == u"empty") {
        bytes.clear();
    } else if (spoil == u"malformed pax") {
        // A pax record is "LENGTH path=NAME" and a newline, where LENGTH counts the whole record.
        // Here that is 3 digits, a blank, "path=", 122 bytes of name and the newline: 132. The
        // index is that of the blank, so the byte before it is the last digit, and "139" no longer
        // matches the record.
        const qsizetype record = bytes.indexOf(" path=./nnn");
        QVERIFY(record > 2);
        bytes[record - 1] = '9';
    }
    // An archive that was not spoilt stays exactly as the archiver wrote it, and the missing one
    // must not come into being here.
    if (spoil != u"missing" && !spoil.isEmpty())
        QVERIFY(Test::writeFile(path, bytes));

    const ArchiveResult<QList<ArchiveEntry>> expected = archiversListing(urlOf(path));
    const ArchiveResult<QList<ArchiveEntry>> listed = listArchive(urlOf(path), std::nullopt);
    // Where the archiver fails, failing is the right answer. Listing what could still be read
    // would hide the damage from the user.
    if (const auto *problem = std::get_if<ArchiveProblem>(&expected)) {
        QVERIFY2(std::holds_alternative<ArchiveProblem>(listed), qPrintable(problem->message));
        QCOMPARE(int(std::get<ArchiveProblem>(listed).kind), int(problem->kind));
        QCOMPARE(std::get<ArchiveProblem>(listed).message, problem->message);
        // Without this, an archiver that failed on a sound archive would make the row pass with
        // nothing compared.
        QVERIFY2(!spoil.isEmpty() || name == u"r.zip", qPrintable(problem->message));
        return;
    }
    if (const auto *problem = std::get_if<ArchiveProblem>(&listed))
        QFAIL(qPrintable(problem->description()));
    const auto &want = std::get<QList<ArchiveEntry>>(expected);
    const auto &got = std::get<QList<ArchiveEntry>>(listed);
    // Besides giving a readable failure, this ensures that both lists have the same length before
    // they are indexed together below.
    QCOMPARE(paths(got), paths(want));
    for (qsizetype i = 0; i < want.size(); ++i) {
        QVERIFY2(got[i] == want[i], qPrintable(want[i].path));
    }
    // The rows without damage list something: the comparison is not of two empty lists.
    QCOMPARE(want.isEmpty(), spoil == u"empty");
}

// The user sees the reason but not the name of the tool it came from.
void ArchiveListingTest::unreadableArchiveShowsTheToolsLine()
{
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"bad.zip"_s), QByteArray(4096, '\x01')));
    const auto result = listArchive(urlOf(dir.filePath(u"bad.zip"_s)), std::nullopt);
    QVERIFY(std::holds_alternative<ArchiveProblem>(result));
    const ArchiveProblem problem = std::get<ArchiveProblem>(result);
    QCOMPARE(problem.kind, ArchiveProblem::Kind::unreadable);
    QVERIFY2(problem.message.contains(u"Unrecognized archive format"_s),
             qPrintable(problem.message));
    QVERIFY(!problem.message.contains(u"bsdtar"_s));

    // A file that is not there is reported as a problem with some text, and not as an empty
    // archive.
    const auto missing = listArchive(urlOf(dir.filePath(u"missing.zip"_s)), std::nullopt);
    QVERIFY(std::holds_alternative<ArchiveProblem>(missing));
    QVERIFY(!std::get<ArchiveProblem>(missing).message.isEmpty());
}

void ArchiveListingTest::encryptedZip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"secret"_s;
    // Begins like an option and holds blanks, both kinds of quotes and a variable. It works only
    // if it is handed on as one literal argument and never passes through a shell.
    QTest::newRow("spaces quotes dash") << u"-P \"it's\" $HOME"_s;
}

// Tries one archive with no password, a wrong one and the right one. The order matters: the failed
// tries must leave no folder, since extraction does not go into an existing one and the last try
// uses the same place.
void ArchiveListingTest::encryptedZip()
{
    QFETCH(QString, password);
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/a/one.txt"_s), "first"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/two.txt"_s), "second"));
    QVERIFY(Test::runIn(
        dir.filePath(u"src"_s), u"zip"_s,
        {u"-q"_s, u"-r"_s, u"-P"_s, password, u"../locked.zip"_s, u"a"_s, u"two.txt"_s}));
    const QUrl archive = urlOf(dir.filePath(u"locked.zip"_s));

    // The names are readable without the password.
    const auto listing = listArchive(archive, std::nullopt);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(listing));
    // The folder "a", the file in it and "two.txt": zip -r stores the folder as a member of its
    // own.
    QCOMPARE(std::get<QList<ArchiveEntry>>(listing).size(), 3);

    const QUrl out = urlOf(dir.filePath(u"out"_s));
    // An empty list of members means the whole archive.
    auto result = extractArchiveEntries(archive, out, {}, std::nullopt);
    QVERIFY(std::holds_alternative<ArchiveProblem>(result));
    // The tool, given no password, reports its failed tries as incorrect ones.
    QVERIFY(std::get<ArchiveProblem>(result).isPasswordProblem());
    QVERIFY(!QFileInfo::exists(dir.filePath(u"out"_s)));

    result = extractArchiveEntries(archive, out, {}, u"wrong"_s);
    QVERIFY(std::holds_alternative<ArchiveProblem>(result));
    // With a password given, the kind must be exactly wrongPassword. The try before could only ask
    // for some password problem.
    QCOMPARE(std::get<ArchiveProblem>(result).kind, ArchiveProblem::Kind::wrongPassword);
    QVERIFY(!QFileInfo::exists(dir.filePath(u"out"_s)));

    // Naming a folder takes what is below it too, while "two.txt" stays out. An alternative of
    // std::monostate means success.
    result = extractArchiveEntries(archive, out, {u"a"_s}, password);
    QVERIFY(std::holds_alternative<std::monostate>(result));
    QCOMPARE(contents(dir.filePath(u"out"_s)), (QStringList{u"a"_s, u"a/one.txt"_s}));
    QCOMPARE(Test::readFile(dir.filePath(u"out/a/one.txt"_s)), "first");

    // Listing goes on working when a password is given that the names do not need.
    const auto withPassword = listArchive(archive, password);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(withPassword));
}

void ArchiveListingTest::extractsSelectedMembersOnly()
{
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/-P"_s), "option-like"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/B"_s), "b"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/a/inner.txt"_s), "inner"));
    // "./-P" is stored with its prefix, yet below it is asked for as "-P". Extraction has to match
    // the name as the listing shows it, and must not take it for an option.
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        {u"-czf"_s, u"../a.tar.gz"_s, u"./-P"_s, u"B"_s, u"a"_s}));
    const QUrl archive = urlOf(dir.filePath(u"a.tar.gz"_s));

    struct Case
    {
        QString folder;
        QStringList members;
        QStringList expected;
    };
    // Asking for "a/inner.txt" brings the folder "a" along as its parent. The empty list in the
    // last row takes everything.
    const QList<Case> cases{
        {u"option"_s, {u"-P"_s}, {u"-P"_s}},
        {u"folder"_s, {u"a"_s}, {u"a"_s, u"a/inner.txt"_s}},
        {u"two"_s, {u"B"_s, u"a/inner.txt"_s}, {u"B"_s, u"a"_s, u"a/inner.txt"_s}},
        {u"all"_s, {}, {u"-P"_s, u"B"_s, u"a"_s, u"a/inner.txt"_s}},
    };
    for (const Case &c : cases) {
        // The archive is not encrypted, so the password changes only the way taken, not the
        // expected files.
        for (const std::optional<QString> &password :
             {std::optional<QString>(), std::optional(u"x"_s)}) {
            // Each run needs a folder of its own, as an existing destination is refused.
            const QString folder = c.folder + (password ? u"-in-process"_s : QString());
            const auto result =
                extractArchiveEntries(archive, urlOf(dir.filePath(folder)), c.members, password);
            QVERIFY2(std::holds_alternative<std::monostate>(result), qPrintable(folder));
            QCOMPARE(contents(dir.filePath(folder)), c.expected);
        }
    }
    QCOMPARE(Test::readFile(dir.filePath(u"option/-P"_s)), "option-like");

    // Never into a folder that exists already.
    const auto existing =
        extractArchiveEntries(archive, urlOf(dir.filePath(u"all"_s)), {}, std::nullopt);
    QVERIFY(std::holds_alternative<ArchiveProblem>(existing));
    // The four entries of the earlier "all" run are still there: refusing must neither add to the
    // folder nor clean it up.
    QCOMPARE(contents(dir.filePath(u"all"_s)).size(), 4);
}

// Each member is a name that could also be read as a pattern, or one that such a pattern would
// match. The expected list holds that member alone, with its folder where it has one.
void ArchiveListingTest::patternCharactersMatchThemselves_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("star") << u"a*"_s << QStringList{u"a*"_s};
    QTest::newRow("question mark") << u"a?"_s << QStringList{u"a?"_s};
    QTest::newRow("brackets") << u"a[b]"_s << QStringList{u"a[b]"_s};
    QTest::newRow("backslash") << u"a\\b"_s << QStringList{u"a\\b"_s};
    QTest::newRow("backslash star") << u"a\\*"_s << QStringList{u"a\\*"_s};
    QTest::newRow("bracketed plain letter") << u"[x]"_s << QStringList{u"[x]"_s};
    QTest::newRow("plain letter") << u"x"_s << QStringList{u"x"_s};
    QTest::newRow("folder with star") << u"d*"_s << QStringList{u"d*"_s, u"d*/f"_s};
    QTest::newRow("file below folder with star") << u"d*/f"_s << QStringList{u"d*"_s, u"d*/f"_s};
    QTest::newRow("newline") << u"n\nl"_s << QStringList{u"n\nl"_s};
}

void ArchiveListingTest::patternCharactersMatchThemselves()
{
    QFETCH(QString, member);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // Holds the wrong matches too: as patterns, "a*" and "a?" would also take "ab", "a[b]" would
    // take "ab" in place of itself, "[x]" would take "x", and "d*" would take "dz". With its
    // backslash read as an escape, "a\*" would take "a*".
    const QStringList names{u"a*"_s, u"ab"_s, u"a?"_s,   u"a[b]"_s, u"a\\b"_s, u"a\\*"_s, u"[x]"_s,
                            u"x"_s,  u"b"_s,  u"d*/f"_s, u"dz/f"_s, u"n\nl"_s, u"nl"_s};
    // Each file contains its own name, so the last check can tell which member was really
    // extracted.
    for (const QString &name : names)
        QVERIFY(Test::writeFile(dir.filePath(u"src/"_s + name), name.toUtf8()));
    // "--" ends the options, so that no name is read as one. Only top-level names are passed; the
    // folders bring their files with them.
    QVERIFY(Test::runIn(
        dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
        QStringList{u"-cf"_s, u"../a.tar"_s, u"--"_s}
            + QDir(dir.filePath(u"src"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)));
    const QUrl archive = urlOf(dir.filePath(u"a.tar"_s));

    // The listing gives the names back as they are, and extracting one gives that member
    // (with its folder) and nothing its name would match as a pattern.
    const auto listing = listArchive(archive, std::nullopt);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(listing));
    // The second form is for "d*", which is listed as a folder and so carries a slash in paths().
    QVERIFY(paths(std::get<QList<ArchiveEntry>>(listing)).contains(member)
            || paths(std::get<QList<ArchiveEntry>>(listing)).contains(member + u'/'));
    for (const std::optional<QString> &password :
         {std::optional<QString>(), std::optional(u""_s)}) {
        const QString folder = dir.filePath(password ? u"in-process"_s : u"archiver"_s);
        const auto result = extractArchiveEntries(archive, urlOf(folder), {member}, password);
        QVERIFY2(std::holds_alternative<std::monostate>(result), qPrintable(folder));
        QCOMPARE(contents(folder), expected);
    }
    QCOMPARE(Test::readFile(dir.filePath(u"archiver/"_s + expected.last())),
             expected.last().toUtf8());
}

void ArchiveListingTest::hostileMembersStayInside_data()
{
    QTest::addColumn<bool>("inProcess");
    QTest::newRow("archiver") << false;
    QTest::newRow("in process") << true;
}

// The archive holds members that try to land outside in three ways. Extraction may refuse them or
// make them harmless; the test demands only that nothing appears outside and that a refusal leaves
// no folder.
void ArchiveListingTest::hostileMembersStayInside()
{
    QFETCH(bool, inProcess);
    QTemporaryDir dir;
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(Test::writeFile(dir.filePath(u"src/x"_s), "dotdot"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/abs"_s), "absolute"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/payload/f"_s), "through link"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/plain"_s), "plain"));
    QVERIFY(QFile::link(outside, dir.filePath(u"src/link"_s)));
    // The names are forged on creation: "../x", an absolute path, and a file written
    // through a link that leads out.
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        {u"-s"_s, u",^x$,../x,"_s, u"-s"_s, u",^abs$,"_s + outside + u"/abs,"_s,
                         u"-s"_s, u",^payload/,link/,"_s, u"-cPf"_s, u"../evil.tar"_s, u"link"_s,
                         u"payload/f"_s, u"x"_s, u"abs"_s, u"plain"_s}));
    const auto listing = listArchive(urlOf(dir.filePath(u"evil.tar"_s)), std::nullopt);
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(listing));
    // The listing shows the dangerous members as well. All five are there, so a user can see what
    // the archive holds.
    QCOMPARE(std::get<QList<ArchiveEntry>>(listing).size(), 5);

    const QString destination = dir.filePath(u"dest/evil"_s);
    // Only the parent is made. The destination itself must not exist before the first extraction.
    QVERIFY(QDir().mkpath(dir.filePath(u"dest"_s)));
    const std::optional<QString> password = inProcess ? std::optional(u""_s) : std::nullopt;
    // First everything, then each dangerous member by itself, since asking for a member by name
    // must not get round the checks.
    for (const QStringList &members : {QStringList{}, QStringList{u"link/f"_s},
                                       QStringList{u"../x"_s}, QStringList{outside + u"/abs"_s}}) {
        const auto result = extractArchiveEntries(urlOf(dir.filePath(u"evil.tar"_s)),
                                                  urlOf(destination), members, password);
        // Refused or not, nothing lands outside the destination.
        QCOMPARE(contents(outside), QStringList());
        // "../x" from the destination would be "dest/x" (matched by name: the random
        // part of the temporary folder's name may hold an "x" of its own).
        QVERIFY2(!QFileInfo::exists(dir.filePath(u"dest/x"_s)), qPrintable(members.join(u' ')));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"x"_s)));
        // After a success the folder is removed, because the next round uses the same destination
        // and an existing one is refused.
        if (std::holds_alternative<std::monostate>(result))
            QDir(destination).removeRecursively();
        else
            QVERIFY(!QFileInfo::exists(destination));
    }
}

// Extraction leaves out devices and FIFOs, with a note for each, and goes on with the rest. What
// it does make has no special permission bits and belongs to the user who extracts.
void ArchiveListingTest::specialMembersAreNotMade()
{
    using Type = Test::TarMember::Type;
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"special.tar"_s);
    QVERIFY(Test::writeTar(archive, {{"setuid", Type::file, 04755, "tool", {}},
                                     {"shared", Type::folder, 07777, {}, {}},
                                     {"shared/setgid", Type::file, 02755, "g", {}},
                                     {"null", Type::characterDevice, 0666, {}, {}},
                                     {"pipe", Type::fifo, 0666, {}, {}},
                                     {"same", Type::file, 0644, "first", {}},
                                     {"same", Type::file, 0644, "second", {}},
                                     {"soft", Type::symlink, 0777, {}, "setuid"},
                                     {"hard", Type::hardlink, 0644, {}, "setuid"},
                                     {"pipe-link", Type::hardlink, 0644, {}, "pipe"}}));
    // Only a remark, not a skip: the checks below run in full for any user.
    if (::geteuid() != 0)
        qInfo("Not root: the device member could not be made anyway; the set-id, FIFO, "
              "duplicate and link members are still checked.");
    const QString out = dir.filePath(u"out"_s);
    QStringList skipped;
    const auto result =
        extractArchiveEntries(urlOf(archive), urlOf(out), {}, std::nullopt, {}, &skipped);
    if (const auto *problem = std::get_if<ArchiveProblem>(&result))
        QFAIL(qPrintable(problem->description()));
    // Missing are "null", "pipe" and "pipe-link". The last is a hard link to the FIFO, so with its
    // target left out there is nothing to link to.
    QCOMPARE(contents(out), (QStringList{u"hard"_s, u"same"_s, u"setuid"_s, u"shared"_s,
                                         u"shared/setgid"_s, u"soft"_s}));
    // One note for each member left out, in archive order, starting with its name.
    QCOMPARE(skipped.size(), 3);
    QVERIFY(skipped[0].startsWith(u"null: "_s));
    QVERIFY(skipped[1].startsWith(u"pipe: "_s));
    QVERIFY(skipped[2].startsWith(u"pipe-link: "_s));
    // The last member of a name wins.
    QCOMPARE(Test::readFile(out + u"/same"_s), "second");
    for (const QString &name : {u"setuid"_s, u"shared"_s, u"shared/setgid"_s, u"hard"_s}) {
        struct stat info
        {
        };
        QVERIFY(::lstat(QFile::encodeName(out + u'/' + name).constData(), &info) == 0);
        // 07000 covers the set-user-ID, set-group-ID and sticky bits. The archive asks for 04755,
        // 07777 and 02755; a set-user-ID file made by root would run as root for everyone.
        QVERIFY2((info.st_mode & 07000) == 0, qPrintable(name));
        // Never the archive's owner, also when extracting as root.
        QCOMPARE(info.st_uid, ::geteuid());
    }
    // The link's text is just "setuid"; Qt resolves it against the folder of the link, which gives
    // the full path.
    QCOMPARE(QFileInfo(out + u"/soft"_s).symLinkTarget(), out + u"/setuid"_s);
    QCOMPARE(Test::readFile(out + u"/hard"_s), "tool");
}

// Unlike devices, which are skipped, these members make the whole extraction fail, and the message
// has to name the member at fault.
void ArchiveListingTest::unsafeMemberFailsNamingIt_data()
{
    using Type = Test::TarMember::Type;
    QTest::addColumn<QList<Test::TarMember>>("members");
    QTest::addColumn<QString>("message"); // "%1": the test's folder
    // The harmless member comes first and may be written before the bad one is met. It must be
    // gone as well at the end.
    QTest::newRow("parent folder") << QList<Test::TarMember>{{"fine", Type::file, 0644, "f", {}},
                                                             {"../x", Type::file, 0644, "evil", {}}}
                                   << u"../x: Path would leave the destination"_s;
    // Steps into "a" and out twice, so it ends one level above the destination. Looking only for a
    // leading ".." would miss it.
    QTest::newRow("parent folder inside")
        << QList<Test::TarMember>{{"a/../../x", Type::file, 0644, "evil", {}}}
        << u"a/../../x: Path would leave the destination"_s;
    QTest::newRow("absolute name") << QList<Test::TarMember>{{"%1/x", Type::file, 0644, "evil", {}}}
                                   << u"%1/x: Path would leave the destination"_s;
    // A hard link to a file outside would give the archive's content a way to change that file, so
    // the target is checked as well as the name.
    QTest::newRow("hard link out")
        << QList<Test::TarMember>{{"h", Type::hardlink, 0644, {}, "../x"}}
        << u"h: Link would leave the destination"_s;
    // 2,100 nested folders: longer than any path the system opens.
    QTest::newRow("path too long") << QList<Test::TarMember>{{QByteArray("a/").repeated(2100) + "x",
                                                              Type::file,
                                                              0644,
                                                              "x",
                                                              {}}}
                                   << QString(u"a/"_s.repeated(32) + u"\u2026: Path is too long"_s);
    // Neither name looks wrong by itself. Only the link made first turns "l/x" into a path that
    // leads out.
    QTest::newRow("file through a link")
        << QList<Test::TarMember>{{"l", Type::symlink, 0777, {}, "%1"},
                                  {"l/x", Type::file, 0644, "evil", {}}}
        << u"l/x: Cannot extract through symlink l"_s;
}

void ArchiveListingTest::unsafeMemberFailsNamingIt()
{
    QFETCH(QList<Test::TarMember>, members);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QByteArray outside = QFile::encodeName(dir.filePath(u"outside"_s));
    QVERIFY(QDir().mkpath(dir.filePath(u"outside"_s)));
    // The folder's path is known only at run time, so the placeholder is filled in here, for names
    // and link targets alike.
    for (Test::TarMember &member : members) {
        member.name.replace("%1", outside);
        member.linkName.replace("%1", outside);
    }
    const QString archive = dir.filePath(u"outside/evil.tar"_s);
    QVERIFY(Test::writeTar(archive, members));
    // The destination lies inside "outside", next to the archive. "../x" from there would be
    // "outside/x", which the final comparison of that folder's entries would show.
    const QString out = dir.filePath(u"outside/evil"_s);
    const auto result = extractArchiveEntries(urlOf(archive), urlOf(out), {}, std::nullopt);
    QVERIFY(std::holds_alternative<ArchiveProblem>(result));
    const ArchiveProblem problem = std::get<ArchiveProblem>(result);
    QCOMPARE(problem.kind, ArchiveProblem::Kind::unreadable);
    // Only the beginning is compared, since more text may follow the reason.
    QVERIFY2(problem.message.startsWith(message.replace(u"%1"_s, QFile::decodeName(outside))),
             qPrintable(problem.message));
    // The whole extraction fails: nothing of it is left, and nothing lands outside.
    QCOMPARE(Test::entryNames(dir.filePath(u"outside"_s)), QStringList{u"evil.tar"_s});
}

// The destination is named after the archive without its extension, and a number from 2 upwards is
// added while that name is taken.
void ArchiveListingTest::destination_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << u"archive.zip"_s << u"archive"_s;
    // Both parts of ".tar.gz" go; dropping only the last would give "archive.tar".
    QTest::newRow("tar.gz") << QStringList{u"archive"_s} << u"archive.tar.gz"_s << u"archive 2"_s;
    QTest::newRow("tgz") << QStringList{u"archive"_s} << u"archive.tgz"_s << u"archive 2"_s;
    QTest::newRow("zip") << QStringList{u"archive"_s} << u"archive.zip"_s << u"archive 2"_s;
    // Counting goes on until a name is free: "archive" and "archive 2" exist, so 3 is next.
    QTest::newRow("third") << QStringList{u"archive"_s, u"archive 2"_s} << u"archive.zip"_s
                           << u"archive 3"_s;
    // A name differing only in case counts as taken, even on a file system that would allow both.
    QTest::newRow("case only") << QStringList{u"Archive"_s} << u"archive.zip"_s << u"archive 2"_s;
    // The archive's name is "release1.2", which is taken. The number goes before the last dot, as
    // for a file with an extension, hence "release1 2.2".
    QTest::newRow("dotted name") << QStringList{u"release1.2"_s} << u"release1.2.zip"_s
                                 << u"release1 2.2"_s;
    // Without an extension the archive itself already has the wanted name, so the folder needs
    // another one.
    QTest::newRow("no extension") << QStringList{} << u"bundle"_s << u"bundle 2"_s;
}

void ArchiveListingTest::destination()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, archive);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &name : existing)
        QVERIFY(QDir(dir.path()).mkdir(name));
    QVERIFY(Test::writeFile(dir.filePath(archive), "x"));
    QCOMPARE(archiveExtractionDestination(urlOf(dir.filePath(archive))),
             urlOf(dir.filePath(expected)));
}

// Covers folders that are only implied by a path, a name listed as a file that also has members
// below it, a name listed twice and a doubled slash.
void ArchiveListingTest::tree()
{
    const QDateTime date(QDate(2021, 3, 10), QTime(0, 0), QTimeZone::utc());
    const QDateTime later(QDate(2022, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QList<ArchiveEntry> entries{
        {u"a/b/c.txt"_s, false, 5, date}, {u"a/d.txt"_s, false, 7, date},
        {u"docs"_s, true, 0, date},       {u"x"_s, false, 100, date},
        {u"x/y"_s, false, 1, date},       {u"dup"_s, false, 1, date},
        {u"dup"_s, false, 2, later},      {u"p//q"_s, false, 3, date},
    };
    const QList<ArchiveNode> roots = buildArchiveTree(entries);
    QStringList names;
    for (const ArchiveNode &node : roots)
        names.append(node.name);
    // Folders come first, by name, then files. "a" and "p" have no entry of their own, and "x"
    // became a folder because of "x/y"; only "dup" is left as a file.
    QCOMPARE(names, (QStringList{u"a"_s, u"docs"_s, u"p"_s, u"x"_s, u"dup"_s}));

    const ArchiveNode &a = roots[0];
    QVERIFY(a.isFolder);
    // A folder's size is the sum of the files below it, at any depth: 5 + 7.
    QCOMPARE(a.size, 12);
    // No entry names "a" itself, so there is no date to show; none is borrowed from its children.
    QVERIFY(!a.modified);
    QCOMPARE(a.children.size(), 2);
    QCOMPARE(a.children[0].name, u"b"_s);
    QVERIFY(a.children[0].isFolder);
    QCOMPARE(a.children[0].size, 5);
    QCOMPARE(a.children[0].children.first().name, u"c.txt"_s);
    QCOMPARE(a.children[1].name, u"d.txt"_s);
    QVERIFY(!a.children[1].isFolder);

    const ArchiveNode &docs = roots[1];
    QVERIFY(docs.isFolder);
    QVERIFY(docs.children.isEmpty());
    QCOMPARE(docs.modified, std::optional(date));

    // The empty part between the two slashes makes no node, so "q" lies directly in "p".
    QCOMPARE(roots[2].children.first().name, u"q"_s);

    const ArchiveNode &x = roots[3];
    QVERIFY(x.isFolder);
    QCOMPARE(x.size, 1); // its own listed size is not counted
    QCOMPARE(x.modified, std::optional(date));

    // The later of two entries with one path replaces the earlier, in size and date, as the last
    // member of a name wins on extraction.
    QCOMPARE(roots[4].size, 2);
    QCOMPARE(roots[4].modified, std::optional(later));
}

// The expected order ignores case and compares numbers by value, so "File2" stands between "file1"
// and "file10". "zeta" leads although it is last by name, because it is the folder that
// treeOrder() adds.
void ArchiveListingTest::treeOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain names") << QStringList{u"file10"_s, u"File2"_s, u"file1"_s, u"alpha"_s}
                                 << QStringList{u"zeta"_s, u"alpha"_s, u"file1"_s, u"File2"_s,
                                                u"file10"_s};
    // One name beyond ASCII: every name then sorts by the collation itself.
    QTest::newRow("with an accented name")
        << QStringList{u"file10"_s, u"\u00c9mile"_s, u"File2"_s, u"file1"_s, u"alpha"_s}
        << QStringList{u"zeta"_s, u"alpha"_s, u"\u00c9mile"_s, u"file1"_s, u"File2"_s, u"file10"_s};
}

void ArchiveListingTest::treeOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QList<ArchiveEntry> entries;
    for (const QString &file : files)
        entries.append({file, false, 1, {}});
    // Added last, so that its place at the front can only come from sorting folders before files.
    entries.append({u"zeta"_s, true, 0, {}});
    QStringList names;
    for (const ArchiveNode &node : buildArchiveTree(entries))
        names.append(node.name);
    QCOMPARE(names, expected);
}

void ArchiveListingTest::deepPathOnASmallStack()
{
    // One member path of 100,000 components (200 KB, a tar of about as much): the tree
    // is as deep, and building, comparing and destroying it must not take stack per
    // level; each node holds its one-letter name, not its path.
    const QString path = QStringList(100000, u"a"_s).join(u'/');
    bool same = false;
    qsizetype depth = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const QList<ArchiveNode> roots = buildArchiveTree({{path, false, 3, {}}});
        QList<ArchiveNode> copy = roots;
        // A copied QList shares its data with the original until one of them changes. Detaching
        // gives the copy a list of its own, so the comparison has to look at the nodes.
        copy.detach();
        same = copy == roots;
        for (const ArchiveNode *node = &roots.first(); node != nullptr;
             node = node->children.isEmpty() ? nullptr : &node->children.first()) {
            // Leaving early keeps depth short, and the check after the thread has ended reports
            // it. A QVERIFY in here would only return from this function, not from the test.
            if (node->name != u"a"_s || (node->isFolder && node->size != 3))
                return;
            ++depth;
        }
    }));
    // 256 KB for 100,000 levels is under 3 bytes a level, so recursion by level anywhere would
    // overflow the stack. The tree is built, copied, compared and destroyed within the thread, so
    // all of it is tested.
    thread->setStackSize(256 * 1024);
    thread->start();
    // The results are read only after the thread has ended, so they need no lock.
    QVERIFY(thread->wait());
    QVERIFY(same);
    QCOMPARE(depth, 100000);
}

// maxNodes counts folders and files alike; notListed counts members, not nodes.
void ArchiveListingTest::treeIsBoundedInNodes_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<qsizetype>("maxNodes");
    QTest::addColumn<QStringList>("listed"); // every node's path, depth first
    QTest::addColumn<qsizetype>("notListed");
    // Exactly at the bound: "a", "b" and "c" are three nodes, and all three are allowed.
    QTest::newRow("all fit") << QStringList{u"a/b"_s, u"a/c"_s} << qsizetype(3)
                             << QStringList{u"a"_s, u"a/b"_s, u"a/c"_s} << qsizetype(0);
    // A member that does not fit leaves none of its folders behind.
    QTest::newRow("a deep one left out")
        << QStringList{u"a/b"_s, u"x/y/z"_s, u"a/c"_s} << qsizetype(3)
        << QStringList{u"a"_s, u"a/b"_s, u"a/c"_s} << qsizetype(1);
    // "a/b/c" takes three nodes and "a/b/d" only one more, as its folders exist already. That
    // makes four, and nothing is left for "e".
    QTest::newRow("shared folders cost nothing")
        << QStringList{u"a/b/c"_s, u"a/b/d"_s, u"e"_s} << qsizetype(4)
        << QStringList{u"a"_s, u"a/b"_s, u"a/b/c"_s, u"a/b/d"_s} << qsizetype(1);
}

// Each path component is a node: a small archive can name millions of them. Past the
// bound, whole members are left out, and counted.
void ArchiveListingTest::treeIsBoundedInNodes()
{
    QFETCH(QStringList, files);
    QFETCH(qsizetype, maxNodes);
    QFETCH(QStringList, listed);
    QFETCH(qsizetype, notListed);
    QList<ArchiveEntry> entries;
    for (const QString &file : files)
        entries.append({file, false, 1, {}});
    // Starts at a value no count can have, so a call that never sets it is noticed.
    qsizetype left = -1;
    const QList<ArchiveNode> roots = buildArchiveTree(entries, &left, maxNodes);
    QStringList paths;
    // Walks the tree with a list of its own. Children are pushed last to first, so the first one
    // is taken next and the paths come out depth first.
    std::vector<std::pair<QString, const ArchiveNode *>> pending;
    for (qsizetype i = roots.size() - 1; i >= 0; --i)
        pending.emplace_back(QString(), &roots[i]);
    while (!pending.empty()) {
        // Copied, not referenced: the next line removes the element from the list.
        const auto [parent, node] = pending.back();
        pending.pop_back();
        const QString path = parent.isEmpty() ? node->name : parent + u'/' + node->name;
        paths.append(path);
        for (qsizetype i = node->children.size() - 1; i >= 0; --i)
            pending.emplace_back(path, &node->children[i]);
    }
    QCOMPARE(paths, listed);
    QCOMPARE(left, notListed);
}

// 2,000 members each 2,040 levels deep under a folder of its own, what a 49 KB .tar.gz
// holds: four million nodes unbounded. The tree holds at most its bound, and every
// member it does hold is whole.
void ArchiveListingTest::hostileTreeStopsAtTheBound()
{
    // 2,039 times "d", plus "m…" in front and "f" at the end, makes 2,041 nodes a member, and
    // 4,082,000 for all 2,000.
    const QString deep = QStringList(2039, u"d"_s).join(u'/');
    QList<ArchiveEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.append({u"m%1/"_s.arg(i) + deep + u"/f"_s, false, 1, {}});
    qsizetype notListed = -1;
    const QList<ArchiveNode> roots = buildArchiveTree(entries, &notListed);
    QVERIFY(notListed > 0);
    // Each member has a top folder of its own, so the number of roots is the number of members
    // held. Together with those left out it must give all of them; none may vanish uncounted.
    QCOMPARE(roots.size() + notListed, qsizetype(2000));
    qsizetype nodes = 0;
    for (const ArchiveNode &root : roots) {
        qsizetype depth = 0;
        for (const ArchiveNode *node = &root; node != nullptr;
             node = node->children.isEmpty() ? nullptr : &node->children.first()) {
            // Each member is a single chain, so following the first child reaches each of its
            // nodes.
            QVERIFY(node->children.size() <= 1);
            ++depth;
        }
        // A member cut off at the bound would show here as a shorter chain.
        QCOMPARE(depth, qsizetype(2041));
        nodes += depth;
    }
    QVERIFY(nodes <= maxArchiveTreeNodes);
}

void ArchiveListingTest::pathPastTheExtractionLimit_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("listed");
    // 400 KB of "a/" in one member (a few KB compressed): a node per level took GBs.
    QTest::newRow("200,000 levels: refused") << 200000 << false;
    // With a PATH_MAX of 4,096 this is 2,047 levels, a name of 4,095 bytes, which fits with its
    // terminating zero. One level more, in the next row, makes 4,097 bytes.
    QTest::newRow("just short of the limit: listed") << (PATH_MAX - 2) / 2 << true;
    QTest::newRow("just past the limit: refused") << PATH_MAX / 2 << false;
}

// A path that could never be extracted is refused while listing already, so it does not reach the
// tree.
void ArchiveListingTest::pathPastTheExtractionLimit()
{
    QFETCH(int, levels);
    QFETCH(bool, listed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString archive = dir.filePath(u"deep.tar"_s);
    // "a/" × levels + "x": levels × 2 + 1 bytes.
    const QByteArray name = QByteArray("a/").repeated(levels) + "x";
    QVERIFY(Test::writeTar(archive, {{name, Test::TarMember::Type::file, 0644, "x", {}}}));
    const auto listing = listArchive(urlOf(archive), std::nullopt);
    if (listed) {
        QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(listing));
        QCOMPARE(std::get<QList<ArchiveEntry>>(listing).size(), 1);
        return;
    }
    QVERIFY(std::holds_alternative<ArchiveProblem>(listing));
    const QString message = std::get<ArchiveProblem>(listing).description();
    // The message starts with the path and ends with the reason. What stands between is left open,
    // since a long path is shortened.
    QVERIFY2(message.startsWith(u"a/a/a/"_s) && message.endsWith(u": Path is too long"_s),
             qPrintable(message));
}

// Runs in two roles. The outer run finds the library's file and starts this program again with an
// empty file in its place; the inner run, known by the environment variable, checks the error
// messages.
void ArchiveListingTest::missingLibraryIsAnError()
{
    // The child run of this case, where the archive library is hidden: listing and
    // extracting say so instead of crashing.
    const QString hiddenFor = qEnvironmentVariable("VOREL_ARCHIVE_LIBRARY_HIDDEN");
    if (!hiddenFor.isEmpty()) {
        // Makes sure that the library is really hidden, so that the messages below are not tested
        // against a working one.
        QVERIFY(archiveFunctions() == nullptr);
        // The package to install is named.
        const QString text = u"Archives can\u2019t be opened. Install the package "
                             u"\u201clibarchive13\u201d, which provides libarchive.so.13."_s;
        const auto listing = listArchive(urlOf(hiddenFor), std::nullopt);
        QVERIFY(std::holds_alternative<ArchiveProblem>(listing));
        QCOMPARE(std::get<ArchiveProblem>(listing), ArchiveProblem::unreadable(text));
        const QString out = QFileInfo(hiddenFor).dir().filePath(u"out"_s);
        // The listing was tried without a password; extracting with one takes the in-process way,
        // which needs the library.
        const auto extracted = extractArchiveEntries(urlOf(hiddenFor), urlOf(out), {}, u"pw"_s);
        QVERIFY(std::holds_alternative<ArchiveProblem>(extracted));
        QCOMPARE(std::get<ArchiveProblem>(extracted), ArchiveProblem::unreadable(text));
        QVERIFY(!QFileInfo::exists(out));
        return;
    }
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s), "a"));
    QVERIFY(Test::runIn(dir.filePath(u"src"_s), u"/usr/bin/bsdtar"_s,
                        {u"-czf"_s, u"../a.tar.gz"_s, u"a.txt"_s}));
    const QString archive = dir.filePath(u"a.tar.gz"_s);
    // Also needed for its effect: using the library loads it into this process, and only then does
    // it show in the memory map read below.
    QVERIFY(std::holds_alternative<QList<ArchiveEntry>>(listArchive(urlOf(archive), std::nullopt)));
    // The file the listing opened, to be hidden under an empty one in the child's own
    // mount namespace.
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QString library;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // In a line of the memory map the first slash begins the path of the mapped file, as the
        // fields before it hold none.
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.contains("/libarchive.so"))
            library = QFile::decodeName(line.mid(at));
    }
    QVERIFY(!library.isEmpty());
    const QString unshare = u"/usr/bin/unshare"_s;
    // Tried out with a harmless command first. Some systems and containers forbid user namespaces,
    // and that must skip the test rather than fail it.
    if (QProcess::execute(unshare, {u"-rm"_s, u"/bin/true"_s}) != 0)
        QSKIP("Hiding the library needs a user namespace (unshare -rm)");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VOREL_ARCHIVE_LIBRARY_HIDDEN"_s, archive);
    child.setProcessEnvironment(environment);
    // The shell sees the library as $1 and this program as $2, so their paths need no quoting; the
    // "sh" after the script is its $0. The mount exists only in the child's namespace, and exec
    // makes the test program's exit status that of the child.
    child.start(unshare, {u"-rm"_s, u"/bin/sh"_s, u"-c"_s,
                          u"mount --bind /dev/null \"$1\" && exec \"$2\" missingLibraryIsAnError"_s,
                          u"sh"_s, library, QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // The exit status alone is not enough, since a skipped case ends with 0 too. The line proves
    // that the case ran in the child and passed.
    QVERIFY2(output.contains("PASS   : Vorel::ArchiveListingTest::missingLibraryIsAnError"),
             output.constData());
}

} // namespace Vorel

// Needs no display: it creates only a QCoreApplication, which applicationFilePath() above relies
// on. The generated .moc file is included below because the class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(Vorel::ArchiveListingTest)
#include "ArchiveListingTest.moc"
