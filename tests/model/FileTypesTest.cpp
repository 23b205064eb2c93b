#include "model/FileTypes.h"

#include "model/FileItem.h"
#include "model/FolderListing.h"
#include "support/OpenWatch.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class FileTypesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typesAsTheDatabaseGivesThem_data();
    void typesAsTheDatabaseGivesThem();
    void aListingDecidesAsReadingEachFile();
    void manyFilesOverSeveralThreads();
    void sameTypesWithoutTheContentRules();
    void kindsByContentOpenOnlyRegularFiles_data();
    void kindsByContentOpenOnlyRegularFiles();
};

namespace {

enum class Entry
{
    file,
    link,
    fifo,
    folder,
};

enum class Reading
{
    nameOnly,  // as a listing decides
    byContent, // as a file looked at is decided
};

// The type the database itself gives the entry at `path`, asked afresh every time: by
// name, unless two types claim the name or none claims its extension, when a non-empty
// regular file's first bytes decide (`byContent`).
QString databaseType(const QString &path, Reading reading = Reading::byContent)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return u"(missing)"_s;
    if (S_ISLNK(info.st_mode))
        return u"inode/symlink"_s;
    if (S_ISFIFO(info.st_mode))
        return u"inode/fifo"_s;
    if (S_ISDIR(info.st_mode))
        return u"inode/directory"_s;
    const QMimeDatabase db;
    const QString name = QFileInfo(path).fileName();
    QSet<QString> claimed;
    for (const QMimeType &type : db.mimeTypesForFileName(name))
        claimed.insert(type.name());
    const bool leavesTypeOpen = claimed.size() > 1 || claimed.isEmpty();
    if (reading == Reading::byContent && info.st_size > 0 && leavesTypeOpen) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(FileTypes::probeSize);
            const QMimeType byBoth = db.mimeTypeForFileNameAndData(name, head);
            // Where the content is text and the name's pick is no kind of text, the
            // content decides.
            if (!byBoth.inherits(u"text/plain"_s)
                && db.mimeTypeForData(head).name() == u"text/plain"_s)
                return u"text/plain"_s;
            return byBoth.name();
        }
    }
    return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
}

QByteArray png()
{
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
}
QByteArray pdf() { return QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"); }
QByteArray gzip() { return QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + QByteArray(20, '\0'); }
QByteArray elf()
{
    return QByteArray("\x7f"
                      "ELF\x02\x01\x01\0",
                      8)
           + QByteArray(56, '\0');
}
QByteArray script() { return QByteArrayLiteral("#!/bin/sh\necho hello\n"); }
QByteArray words() { return QByteArrayLiteral("plain words, nothing more\n"); }
QByteArray json() { return QByteArrayLiteral("{\"a\": [1, 2, 3]}\n"); }
QByteArray zeros() { return QByteArray(64, '\0'); }

struct Case
{
    const char *row;
    QString name;
    QByteArray bytes;
    Entry entry = Entry::file;
};

// Names of every kind a name's patterns treat apart, each with content that would
// give another answer if it were read when it should not be, or not read when it
// should. Rows sharing a suffix follow each other, so that an answer kept for one
// name is offered to the next.
QList<Case> cases()
{
    return {
        {"no extension, shebang", u"script"_s, script()},
        {"no extension, PNG", u"picture"_s, png()},
        {"no extension, empty", u"nothing"_s, {}},
        {"no extension, text", u"words"_s, words()},
        {"text named like a font or a template", u"table.otf"_s, words()},
        {"whole-name pattern", u"Makefile"_s, words()},
        {"whole-name pattern, other case", u"MAKEFILE"_s, words()},
        {"whole-name pattern, Kelvin sign for k", u"MA\u212AEFILE"_s, words()},
        {"prefix pattern", u"README.md"_s, words()},
        {"prefix pattern without suffix", u"readme-first"_s, words()},
        {"prefix pattern, unknown extension", u"readme-1.dat"_s, words()},
        {"prefix pattern, other case", u"README-2.dat"_s, pdf()},
        {"prefix pattern, known extension", u"readme-3.jpg"_s, words()},
        {"plain XML", u"plain.xml"_s, words()},
        {"whole name, first letter folds to ASCII", u"\u017Fettings.xml"_s, words()},
        {"whole name, upper case after it", u"SETTINGS.XML"_s, words()},
        {"whole name with an unknown extension", u"winmail.dat"_s, words()},
        {"after it, the same extension", u"mail.dat"_s, words()},
        {"double extension", u"backup.tar.gz"_s, gzip()},
        {"double extension upper case", u"BACKUP.TAR.GZ"_s, gzip()},
        {"single of a double", u"backup.gz"_s, gzip()},
        {"name is only the suffix", u".tar.gz"_s, gzip()},
        {"upper-case suffix", u"PHOTO.JPG"_s, words()},
        {"lower-case suffix", u"photo.jpg"_s, words()},
        {"case-sensitive pattern", u"source.C"_s, words()},
        {"its lower case", u"source.c"_s, words()},
        {"two types claim it, JSON", u"data.json"_s, json()},
        {"two types claim it, words", u"other.json"_s, words()},
        {"two types claim it, upper case", u"DATA.JSON"_s, json()},
        {"two weights claim it", u"page.html"_s, QByteArrayLiteral("<html><body></body></html>")},
        {"unknown extension, text", u"notes.dat"_s, words()},
        {"unknown extension, PDF", u"paper.dat"_s, pdf()},
        {"unknown extension, PNG", u"image.bin"_s, png()},
        {"unknown extension, program", u"tool.bin"_s, elf()},
        {"unknown extension, zeros", u"zeros.bin"_s, zeros()},
        {"unknown extension, shebang", u"run.dat"_s, script()},
        {"unknown extension, empty", u"empty.dat"_s, {}},
        {"unknown extension, byte order mark", u"wide.dat"_s,
         QByteArray("\xff\xfe"
                    "a\0",
                    4)},
        {"text named like an image", u"fake.png"_s, words()},
        {"PDF named like text", u"paper.txt"_s, pdf()},
        {"library version", u"libz.so.1"_s, elf()},
        {"manual page", u"ls.1"_s, words()},
        {"backup", u"notes.txt~"_s, words()},
        {"trailing dot", u"odd."_s, words()},
        {"leading dot", u".profile"_s, script()},
        {"several dots", u"v1.2.3.tar.gz"_s, gzip()},
        {"non-ASCII name", u"naïve café.dat"_s, words()},
        {"non-ASCII suffix", u"ÜBER.PDF"_s, words()},
        {"lower case longer than upper", u"İSTANBUL İ.TXT"_s, words()},
        {"lower case longer, unknown", u"İ.dat"_s, pdf()},
        {"symbolic link", u"link.txt"_s, {}, Entry::link},
        {"FIFO with an unknown extension", u"pipe.dat"_s, {}, Entry::fifo},
        {"folder named like a file", u"folder.png"_s, {}, Entry::folder},
    };
}

bool makeEntry(const QString &folder, const Case &c)
{
    const QString path = folder + u'/' + c.name;
    switch (c.entry) {
    case Entry::file:
        return writeFile(path, c.bytes);
    case Entry::link:
        return QFile::link(u"paper.txt"_s, path);
    case Entry::fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Entry::folder:
        return QDir(folder).mkdir(c.name);
    }
    return false;
}

// The record's type once its content is read where its name leaves the type open.
QString decidedType(FileItem item)
{
    decideTypeByContent(item);
    return item.isTypeOpen() ? u"(still open)"_s : item.contentType().value_or(QString());
}

} // namespace

void FileTypesTest::typesAsTheDatabaseGivesThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entry");
    for (const Case &c : cases())
        QTest::newRow(c.row) << c.name << c.bytes << int(c.entry);
}

void FileTypesTest::typesAsTheDatabaseGivesThem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, entry);
    QTemporaryDir dir;
    QVERIFY(makeEntry(dir.path(), Case{"", name, bytes, Entry(entry)}));
    auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(name)));
    QVERIFY(item);
    QCOMPARE(item->contentType().value_or(QString()),
             databaseType(dir.filePath(name), Reading::nameOnly));
    QCOMPARE(decidedType(*item), databaseType(dir.filePath(name)));
}

// All the kinds in one folder, listed: every record has the type its name gives, and
// the type reading it alone gives once its content is read.
void FileTypesTest::aListingDecidesAsReadingEachFile()
{
    QTemporaryDir dir;
    for (const Case &c : cases())
        QVERIFY2(makeEntry(dir.path(), c), c.row);
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(items);
    QCOMPARE(items->size(), cases().size());
    for (const FileItem &item : *items) {
        QCOMPARE(item.contentType().value_or(QString()),
                 databaseType(dir.filePath(item.name), Reading::nameOnly));
        QCOMPARE(decidedType(item), databaseType(dir.filePath(item.name)));
    }
}

// Enough files that the listing shares them out over its threads, each of which
// keeps its own answers: every record still has the database's type.
void FileTypesTest::manyFilesOverSeveralThreads()
{
    QTemporaryDir dir;
    const QList<Case> kinds = cases();
    constexpr int Count = 20000;
    for (int i = 0; i < Count; ++i) {
        const Case &c = kinds[i % kinds.size()];
        if (c.entry == Entry::folder || c.entry == Entry::link || c.entry == Entry::fifo)
            continue;
        QVERIFY(writeFile(dir.filePath(QString::number(i) + u'-' + c.name), c.bytes));
    }
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(items);
    QVERIFY(items->size() > Count * 9 / 10);
    // The database's answer per distinct (suffix-after-number, content): the file's
    // number takes no part in any pattern this folder's names meet.
    QHash<QString, QString> expected;
    for (const FileItem &item : *items) {
        const QString kind = item.name.mid(item.name.indexOf(u'-') + 1);
        auto it = expected.constFind(kind);
        if (it == expected.cend())
            it = expected.insert(kind, databaseType(dir.filePath(item.name)));
        QCOMPARE(decidedType(item), *it);
    }
}

// Where the database reads more than one folder, the content rules of one cache are not
// the database's: every file whose name leaves its type open is asked of the database
// itself, with the same answers. A thread of its own starts without answers kept.
void FileTypesTest::sameTypesWithoutTheContentRules()
{
    QTemporaryDir dataHome;
    QVERIFY(QDir(dataHome.path()).mkpath(u"mime"_s));
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QTemporaryDir dir;
    QStringList got;
    QStringList expected;
    for (const Case &c : cases()) {
        QVERIFY2(makeEntry(dir.path(), c), c.row);
        expected.append(c.name + u' ' + databaseType(dir.filePath(c.name)));
    }
    std::thread reader([&] {
        for (const Case &c : cases()) {
            auto item = readFileItem(QUrl::fromLocalFile(dir.filePath(c.name)));
            got.append(c.name + u' ' + (item ? decidedType(*item) : u"?"_s));
        }
    });
    reader.join();
    if (oldHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldHome);
    QCOMPARE(got, expected);
}

void FileTypesTest::kindsByContentOpenOnlyRegularFiles_data()
{
    QTest::addColumn<bool>("swapsInFifo");
    QTest::addColumn<QString>("type");
    QTest::newRow("the file listed") << false << u"image/png"_s;
    // A FIFO stands for any device here (making one needs no privilege): opening it is
    // already an effect, so it is looked at and never opened.
    QTest::newRow("a FIFO swapped in after the listing")
        << true << u"application/octet-stream"_s; // as the name alone gives it
}

void FileTypesTest::kindsByContentOpenOnlyRegularFiles()
{
    QFETCH(bool, swapsInFifo);
    QFETCH(QString, type);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x.xyzq"_s);
    QVERIFY(writeFile(path, png()));
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), true);
    QVERIFY(items);
    QCOMPARE(items->size(), qsizetype(1));
    QVERIFY(items->first().isTypeOpen());
    if (swapsInFifo) {
        QVERIFY(QFile::remove(path));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    Test::OpenWatch watch(dir.path());
    QVERIFY(watch.isValid());
    QCOMPARE(decidedType(items->first()), type);
    QCOMPARE(watch.takeOpened(), swapsInFifo ? QStringList() : QStringList{u"x.xyzq"_s});
}

QTEST_GUILESS_MAIN(FileTypesTest)
#include "FileTypesTest.moc"
