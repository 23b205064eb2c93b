/*
 * Checks the record that describes one file: what readFileItem() fills in from disk, what the
 * setters keep, and what counts as equal. Most tests write real files into a temporary folder and
 * read them back through readOrFail(); the rest set fields on an empty record. A type is settled
 * in two steps: reading takes it from the name, and decideTypeByContent() then looks at the first
 * bytes if the name left it open. Tests of failing reads call readFileItem() directly.
 */
#include "model/FileItem.h"

#include "support/TestFiles.h"

#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <limits>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class FileItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regularFile();
    void symbolicLinks_data();
    void symbolicLinks();
    void hiddenFlag_data();
    void hiddenFlag();
    void tagsAndEquality();
    void sizeKeptAsGiven_data();
    void sizeKeptAsGiven();
    void tagsKeptAsGiven_data();
    void tagsKeptAsGiven();
    void missingFileFails();
    void urlKeptAsGiven();
    void animatableImages_data();
    void animatableImages();
    void typeFromContentWhereTheNameCannotTell_data();
    void typeFromContentWhereTheNameCannotTell();
    void datesAsGiven_data();
    void datesAsGiven();
    void typeFieldsSetApart();
};

static FileItem readOrFail(const QString &path)
{
    // QVERIFY cannot be used in a function that returns a value, so a failed read ends the whole
    // run with its message.
    auto item = readFileItem(QUrl::fromLocalFile(path));
    if (!item)
        qFatal("read failed: %s", qPrintable(item.error().message));
    return *item;
}

void FileItemTest::regularFile()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"notes.txt"_s), "hello"));
    const FileItem item = readOrFail(dir.filePath(u"notes.txt"_s));
    QCOMPARE(item.name, u"notes.txt"_s);
    QCOMPARE(item.displayName(), u"notes.txt"_s);
    QVERIFY(!item.isFolder);
    QVERIFY(!item.isSymlink);
    QVERIFY(!item.isHidden);
    // The five bytes of "hello".
    QCOMPARE(item.size, std::optional<qint64>(5));
    QVERIFY(item.modified());
    QCOMPARE(item.contentType(), std::optional<QString>(u"text/plain"_s));
    QVERIFY(!item.kind().isEmpty());
    QVERIFY(!item.added()); // Linux records no date added

    const FileItem folder = readOrFail(dir.path());
    QVERIFY(folder.isFolder);
    // A folder has no size at all, rather than a size of 0.
    QVERIFY(!folder.size);
    QCOMPARE(folder.contentType(), std::optional<QString>(u"inode/directory"_s));
}

void FileItemTest::symbolicLinks_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder; "" = dangling
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("hasSize");
    // A link takes over from its target whether it is a folder, and a folder, linked or not, has
    // no size.
    QTest::newRow("to a folder") << u"folder"_s << true << false;
    QTest::newRow("to a file") << u"file.txt"_s << false << true;
    // A dangling link is still a readable entry, since it is the link that is looked at; with no
    // target to ask, it counts as a file.
    QTest::newRow("dangling") << u""_s << false << true;
}

void FileItemTest::symbolicLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, isFolder);
    QFETCH(bool, hasSize);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    // Ten bytes, so that a size taken from the target instead of the link would show as 10.
    QVERIFY(writeFile(dir.filePath(u"file.txt"_s), "0123456789"));
    // Nothing named "nowhere" is created, which leaves the link dangling.
    const QString linkTarget = target.isEmpty() ? dir.filePath(u"nowhere"_s) : dir.filePath(target);
    const QString link = dir.filePath(u"link"_s);
    QVERIFY(QFile::link(linkTarget, link));

    const FileItem item = readOrFail(link);
    QVERIFY(item.isSymlink);
    QVERIFY(item.isAlias);
    QCOMPARE(item.isFolder, isFolder);
    QVERIFY(!item.isPackage);
    QCOMPARE(item.size.has_value(), hasSize);
    if (hasSize) // the link's own size: the length of its target path
        QCOMPARE(*item.size, qint64(QFile::encodeName(linkTarget).size()));
    QCOMPARE(item.name, u"link"_s);
    // The record keeps the link's address and does not resolve it to the target.
    QCOMPARE(item.url(), QUrl::fromLocalFile(link));
}

void FileItemTest::hiddenFlag_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("dotHidden"); // null: no .hidden file
    QTest::addColumn<bool>("hidden");
    QTest::newRow("plain") << u"readme"_s << QByteArray() << false;
    QTest::newRow("dot file") << u".profile"_s << QByteArray() << true;
    // Each line of .hidden names one entry of the same folder.
    QTest::newRow("listed in .hidden") << u"build"_s << QByteArray("x\nbuild\n") << true;
    QTest::newRow("last line, no newline") << u"build"_s << QByteArray("x\nbuild") << true;
    // The carriage return is not part of the name.
    QTest::newRow("CRLF line") << u"build"_s << QByteArray("build\r\nx") << true;
    // A line has to match the whole name: "build" does not hide "builder".
    QTest::newRow("prefix is no match") << u"builder"_s << QByteArray("build\n") << false;
}

void FileItemTest::hiddenFlag()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, dotHidden);
    QFETCH(bool, hidden);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name)));
    // A null array means no .hidden file at all, which an empty array would not.
    if (!dotHidden.isNull())
        QVERIFY(writeFile(dir.filePath(u".hidden"_s), dotHidden));
    QCOMPARE(readOrFail(dir.filePath(name)).isHidden, hidden);
}

void FileItemTest::tagsAndEquality()
{
    // The steps build on each other: each one changes the same file and compares the new record
    // with an earlier one, so their order matters.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"photo.jpg"_s);
    QVERIFY(writeFile(path, "abc"));
    // Pin the modification time so a rewrite keeps it.
    const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    // A lambda because it has to run again after the rewrite below, which would otherwise move the
    // modification time and make the records differ for that reason.
    auto pin = [&] { QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0); };
    pin();
    const FileItem before = readOrFail(path);
    QVERIFY(before.tagNames.isEmpty());

    QVERIFY(writeFile(path, "a longer content"));
    pin();
    const FileItem resized = readOrFail(path);
    QVERIFY(resized.size != before.size);
    QCOMPARE(resized, before); // size takes no part in equality
    // Equal records must hash alike, so the size has to stay out of the hash as well.
    QCOMPARE(qHash(resized), qHash(before));

    // Extended attributes leave the modification time alone, so no new pin is needed. Where they
    // cannot be stored, only the steps from here on are skipped.
    if (!setTags(path, "Red, Work"))
        QSKIP("this file system keeps no user extended attributes");
    const FileItem tagged = readOrFail(path);
    // The space after the comma in "Red, Work" is not part of the tag.
    QCOMPARE(tagged.tagNames, (QStringList{u"Red"_s, u"Work"_s}));
    QVERIFY(tagged != before);

    QVERIFY(setTags(path, "Work,Red"));
    const FileItem reordered = readOrFail(path);
    QCOMPARE(reordered.tagNames, (QStringList{u"Work"_s, u"Red"_s}));
    QVERIFY(reordered != tagged); // order matters

    // Not pinned this time, so the time of this write stands against the pinned one.
    QVERIFY(writeFile(path, "changed"));
    QVERIFY(readOrFail(path) != reordered); // new modification time
}

void FileItemTest::sizeKeptAsGiven_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("bytes");
    // The byte count is ignored in this row, as no size is given.
    QTest::newRow("none") << false << qint64(0);
    QTest::newRow("empty file") << true << qint64(0);
    QTest::newRow("one byte") << true << qint64(1);
    // The largest value must stay a size and not be taken for the absence of one.
    QTest::newRow("largest") << true << std::numeric_limits<qint64>::max();
}

void FileItemTest::sizeKeptAsGiven()
{
    QFETCH(bool, known);
    QFETCH(qint64, bytes);
    const std::optional<qint64> given = known ? std::optional<qint64>(bytes) : std::nullopt;
    FileItem item;
    item.size = given;
    QCOMPARE(item.size.has_value(), known);
    // Presence can be asked in several ways, and they have to agree, also for a size of 0.
    QCOMPARE(bool(item.size), known);
    QCOMPARE(std::optional<qint64>(item.size), given);
    // The fallback of -1 may appear only where no size was given.
    QCOMPARE(item.size.value_or(-1), known ? bytes : qint64(-1));
    if (known)
        QCOMPARE(*item.size, bytes);
    const FileItem copy = item;
    QCOMPARE(copy.size, item.size);
    // An empty file's size and no size are told apart.
    FileItem unsized;
    // The second record never had a size, so the two match only in the row that gives none; a size
    // of 0 must differ.
    QCOMPARE(item.size == unsized.size, !known);
}

void FileItemTest::tagsKeptAsGiven_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{u"Red"_s};
    // Not in alphabetical order, so sorting on the way in or out would show.
    QTest::newRow("in stored order") << QStringList{u"Work"_s, u"Red"_s};
}

void FileItemTest::tagsKeptAsGiven()
{
    QFETCH(QStringList, tags);
    FileItem item;
    // The path is only stored here; no file is read.
    item.setUrl(QUrl::fromLocalFile(u"/f/a"_s));
    item.tagNames = tags;
    QCOMPARE(item.tagNames.list(), tags);
    QCOMPARE(item.tagNames.isEmpty(), tags.isEmpty());
    QCOMPARE(item.tagNames.size(), tags.size());
    // Both records share everything but the tags, so the tags alone decide whether they are equal.
    FileItem untagged = item;
    untagged.tagNames = QStringList();
    QCOMPARE(item == untagged, tags.isEmpty());
    // A copy changed apart leaves the record it came from as it was.
    FileItem copy = item;
    copy.tagNames = QStringList{u"Blue"_s};
    QCOMPARE(item.tagNames.list(), tags);
}

void FileItemTest::missingFileFails()
{
    QTemporaryDir dir;
    const auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(u"gone"_s)));
    QVERIFY(!item);
    // Failure comes as an error with a code and a message naming the file, not as an empty record.
    QCOMPARE(item.error().code, Error::Code::NoSuchFile);
    QVERIFY(item.error().message.contains(u"gone"_s));

    // A URL that is not a local file fails as well.
    QVERIFY(!readFileItem(QUrl(u"https://example.org/file"_s)));
}

void FileItemTest::urlKeptAsGiven()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    // The trailing slash stays in the URL but is left out of the name, which would otherwise be
    // empty.
    const QUrl withSlash = QUrl::fromLocalFile(dir.filePath(u"sub/"_s));
    const auto item = readFileItem(withSlash);
    QVERIFY(item);
    QCOMPARE(item->url(), withSlash);
    QCOMPARE(item->name, u"sub"_s);
    QVERIFY(item->isFolder);

    // The root has no last path component to take a name from, yet it must read as a visible
    // folder.
    const auto root = readFileItem(QUrl::fromLocalFile(u"/"_s));
    QVERIFY(root);
    QVERIFY(root->isFolder);
    QVERIFY(!root->isHidden);
}

void FileItemTest::animatableImages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("animatable");
    QTest::newRow("gif") << u"a.gif"_s << true;
    // The type alone decides, not the number of frames, so every PNG counts.
    QTest::newRow("still png counts") << u"a.png"_s << true;
    QTest::newRow("webp") << u"a.webp"_s << true;
    QTest::newRow("jpeg") << u"a.jpg"_s << false;
    QTest::newRow("text") << u"a.txt"_s << false;
}

void FileItemTest::animatableImages()
{
    QFETCH(QString, name);
    QFETCH(bool, animatable);
    QTemporaryDir dir;
    // The content is a single letter and no picture, so the answer can only come from the type the
    // name gives.
    QVERIFY(writeFile(dir.filePath(name), "x"));
    QCOMPARE(isAnimatableImage(readOrFail(dir.filePath(name))), animatable);

    // A record without a type is no animatable image.
    FileItem untyped;
    QVERIFY(!isAnimatableImage(untyped));
}

// The start of an OpenDocument package: a stored "mimetype" member first, its text at
// byte 38, which is what the MIME database's content rule looks for.
static QByteArray openDocumentHead(const QByteArray &mimeType)
{
    // A ZIP local file header is 30 bytes long and the member's name follows it. With the eight
    // letters of "mimetype" the text starts at 30 + 8 = 38.
    QByteArray header(30, '\0');
    header.replace(0, 4, "PK\x03\x04");
    header[26] = 8; // the member's name length
    return header + "mimetype" + mimeType + QByteArray(64, '\0');
}

void FileItemTest::typeFromContentWhereTheNameCannotTell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("byName"); // the type as read, before the content is
    QTest::addColumn<bool>("isOpen");
    QTest::addColumn<QString>("byContent");
    // The length is passed because the bytes contain NULs, which would end a plain literal. The
    // literal is split before CFF, whose letters would otherwise be read as more digits of the hex
    // escape.
    const QByteArray openType = QByteArray("OTTO\0\x0a\0\x80\0\x03\0\x20"
                                           "CFF ",
                                           16)
                                + QByteArray(200, '\0');
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    const QString formula = u"application/vnd.oasis.opendocument.formula-template"_s;
    const QString unknown = u"application/octet-stream"_s;
    // ".otf" is claimed by fonts and by formula templates: the name gives the likelier.
    const QString otf = QMimeDatabase().mimeTypeForFile(u"x.otf"_s, QMimeDatabase::MatchExtension).name();
    // This row and the next share a suffix and the type by name but not the type by content, so
    // only the bytes can tell them apart.
    QTest::newRow("OpenType font named .otf")
        << u"Font.otf"_s << openType << otf << true << u"font/otf"_s;
    QTest::newRow("formula template named .otf")
        << u"Sums.otf"_s << openDocumentHead(formula.toLatin1()) << otf << true << formula;
    // No pattern knows ".apng".
    QTest::newRow("animated PNG named .apng")
        << u"moving.apng"_s << png << unknown << true << u"image/png"_s;
    QTest::newRow("text under an unknown extension")
        << u"notes.zqx"_s << QByteArray("plain words\n") << unknown << true << u"text/plain"_s;
    // An empty file has nothing to read: its name decides.
    QTest::newRow("empty .apng") << u"empty.apng"_s << QByteArray() << unknown << false << unknown;
    // One pattern names it: the content is not read, even where it would disagree.
    QTest::newRow("PNG named .txt")
        << u"picture.txt"_s << png << u"text/plain"_s << false << u"text/plain"_s;
    // No extension says no more than an extension no type claims.
    QTest::newRow("no extension") << u"picture"_s << png << unknown << true << u"image/png"_s;
    QTest::newRow("text without extension")
        << u"notes"_s << QByteArray("plain words\n") << unknown << true << u"text/plain"_s;
    // Neither type ".otf" names: the content's own.
    QTest::newRow("text named .otf")
        << u"table.otf"_s << QByteArray("plain words\n") << otf << true << u"text/plain"_s;
}

// Reading a record opens no file; deciding its type afterwards reads its first bytes.
void FileItemTest::typeFromContentWhereTheNameCannotTell()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, byName);
    QFETCH(bool, isOpen);
    QFETCH(QString, byContent);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name), bytes));
    // Not const, as the type is written into this record further down.
    FileItem item = readOrFail(dir.filePath(name));
    QCOMPARE(item.contentType().value_or(QString()), byName);
    // Whether the type is open has to be known from the name alone, before any content is read.
    QCOMPARE(item.isTypeOpen(), isOpen);
    // The result says whether the type changed, so it is false where the content only confirms the
    // name's type or is not read.
    QCOMPARE(decideTypeByContent(item), byContent != byName);
    // The question is closed even when the type stayed the same, so an empty file is not looked at
    // again.
    QVERIFY(!item.isTypeOpen());
    QCOMPARE(item.contentType().value_or(QString()), byContent);
}

void FileItemTest::datesAsGiven_data()
{
    QTest::addColumn<QDateTime>("date"); // invalid: none
    QTest::addColumn<bool>("kept");
    // The 123 milliseconds would be lost if dates were kept in whole seconds.
    const QDateTime utc(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC);
    QTest::newRow("UTC, milliseconds kept") << utc << true;
    QTest::newRow("local time") << utc.toLocalTime() << true;
    // Five hours behind UTC the clock shows 18:59:58, but the instant is the same.
    QTest::newRow("offset") << utc.toTimeZone(QTimeZone(-5 * 3600)) << true;
    // This is -2147483648 seconds from the epoch, the lowest value a signed 32-bit count can hold,
    // so negative times are covered.
    QTest::newRow("before the epoch")
        << QDateTime(QDate(1901, 12, 13), QTime(20, 45, 52), Qt::UTC) << true;
    QTest::newRow("far future") << QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC) << true;
    // Setting an invalid date leaves the record with no date, not with an invalid one.
    QTest::newRow("invalid is none") << QDateTime() << false;
}

void FileItemTest::datesAsGiven()
{
    QFETCH(QDateTime, date);
    QFETCH(bool, kept);
    FileItem item;
    QVERIFY(!item.modified());
    QVERIFY(!item.created());
    item.setModified(date);
    item.setCreated(date);
    QCOMPARE(item.modified().has_value(), kept);
    QCOMPARE(item.created().has_value(), kept);
    if (kept) {
        QCOMPARE(*item.modified(), date); // the same instant
        // Comparing two QDateTime values compares instants only, so the time zone needs a check of
        // its own: dates come back in UTC whatever zone they were given in.
        QCOMPARE(item.modified()->timeSpec(), Qt::UTC);
        QCOMPARE(item.modifiedMSecs(), std::optional(date.toMSecsSinceEpoch()));
    }
    QVERIFY(!item.added()); // never stored, whatever else is

    // The modification date takes part in equality to the millisecond, the
    // creation date not at all.
    FileItem same = item;
    same.setCreated(std::nullopt);
    QCOMPARE(same, item);
    // Without a date there is nothing to shift: addMSecs() on an invalid date stays invalid, and
    // the records would still be equal.
    if (kept) {
        FileItem later = item;
        later.setModified(date.addMSecs(1));
        QVERIFY(later != item);
        // Having no date also differs from having one.
        later.setModified(std::nullopt);
        QVERIFY(later != item);
    }
}

void FileItemTest::typeFieldsSetApart()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s), "y"));
    // Two records read apart but with the same type and kind, so that a change to data they might
    // share would show in the other.
    const FileItem a = readOrFail(dir.filePath(u"a.txt"_s));
    FileItem b = readOrFail(dir.filePath(u"b.txt"_s));
    // Taken from the record instead of written out, as only its staying the same matters here.
    const QString kind = a.kind();
    QCOMPARE(b.kind(), kind);

    // Changing one record's type leaves its other field, and every other record, as they were.
    b.setContentType(u"image/png"_s);
    QCOMPARE(b.contentType(), std::optional<QString>(u"image/png"_s));
    // The kind is not worked out again from the new type; each setter touches its own field.
    QCOMPARE(b.kind(), kind);
    b.setKind(u"Picture"_s);
    QCOMPARE(b.kind(), u"Picture"_s);
    QCOMPARE(b.contentType(), std::optional<QString>(u"image/png"_s));
    // Clearing the type leaves the kind in place.
    b.setContentType(std::nullopt);
    QVERIFY(!b.contentType());
    QCOMPARE(b.kind(), u"Picture"_s);
    QCOMPARE(a.kind(), kind);
    QCOMPARE(a.contentType(), std::optional<QString>(u"text/plain"_s));

    FileItem untyped;
    // An absent kind is an empty string, while an absent type is an empty optional.
    QVERIFY(untyped.kind().isEmpty());
    QVERIFY(!untyped.contentType());
}

QTEST_GUILESS_MAIN(FileItemTest)
#include "FileItemTest.moc"
