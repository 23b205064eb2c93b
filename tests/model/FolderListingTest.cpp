#include "model/FolderListing.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class FolderListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hiddenItems_data();
    void hiddenItems();
    void largeFolderKeepsEveryEntry();
    void missingFolderFails();
    void mergedFolder();
    void noTwinOnLinux();
    void loadsInBackground();
    void matchByPattern_data();
    void matchByPattern();
};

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
    QTest::newRow("hidden on") << true
                               << QStringList{u"a.txt"_s, u"sub"_s, u".dot"_s, u"secret"_s,
                                              u".hidden"_s};
}

void FolderListingTest::hiddenItems()
{
    QFETCH(bool, showHidden);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u".dot"_s)));
    QVERIFY(writeFile(dir.filePath(u"secret"_s)));
    QVERIFY(writeFile(dir.filePath(u".hidden"_s), "secret\n"));
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));

    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), showHidden);
    QVERIFY(items);
    QCOMPARE(namesOf(*items), QSet<QString>(expected.begin(), expected.end()));
    for (const FileItem &item : *items) {
        QCOMPARE(item.isHidden, item.name.startsWith(u'.') || item.name == u"secret"_s);
        QCOMPARE(item.url, QUrl::fromLocalFile(dir.filePath(item.name)));
    }
}

void FolderListingTest::largeFolderKeepsEveryEntry()
{
    // More entries than one read batch and than one worker's slice, so both the
    // batching and the parallel record building are exercised.
    QTemporaryDir dir;
    const int count = 9000;
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(u"file-with-a-rather-long-name-to-fill-batches-%1.dat"_s.arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    QVERIFY(items);
    QCOMPARE(items->size(), count);
    QCOMPARE(namesOf(*items).size(), count);
}

void FolderListingTest::missingFolderFails()
{
    QTemporaryDir dir;
    const auto items = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"gone"_s)), false);
    QVERIFY(!items);
    QCOMPARE(items.error().code, Error::Code::NoSuchFile);
    QVERIFY(!items.error().message.isEmpty());

    QVERIFY(writeFile(dir.filePath(u"file"_s)));
    const auto notFolder = readFolderItems(QUrl::fromLocalFile(dir.filePath(u"file"_s)), false);
    QVERIFY(!notFolder);
    QCOMPARE(notFolder.error().code, Error::Code::NotAFolder);
}

void FolderListingTest::mergedFolder()
{
    QTemporaryDir dir;
    const QString own = dir.filePath(u"own"_s);
    const QString twin = dir.filePath(u"twin"_s);
    QVERIFY(writeFile(own + u"/Mail"_s));
    QVERIFY(writeFile(own + u"/Listed"_s));
    QVERIFY(writeFile(own + u"/.hidden"_s, "Listed\n"));
    QVERIFY(writeFile(own + u"/.dot"_s));
    QVERIFY(writeFile(twin + u"/Mail"_s));
    QVERIFY(writeFile(twin + u"/Calculator"_s));
    QVERIFY(writeFile(twin + u"/mail"_s)); // exact, case-sensitive namesake check

    auto merged = readMergedFolderItems(QUrl::fromLocalFile(own), QUrl::fromLocalFile(twin), false);
    QVERIFY(merged);
    QStringList names;
    for (const FileItem &item : *merged)
        names.append(item.name);
    // The folder's own items come first, then the twin's without a namesake.
    QCOMPARE(names.size(), 4);
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2),
             (QSet<QString>{u"Mail"_s, u"Listed"_s}));
    QCOMPARE(QSet<QString>(names.begin() + 2, names.end()),
             (QSet<QString>{u"Calculator"_s, u"mail"_s}));
    for (const FileItem &item : *merged)
        QVERIFY(!item.isHidden); // an item hidden by the flag alone is shown, not dimmed

    merged = readMergedFolderItems(QUrl::fromLocalFile(own), QUrl::fromLocalFile(twin), true);
    QVERIFY(merged);
    const auto dot = std::find_if(merged->cbegin(), merged->cend(),
                                  [](const FileItem &i) { return i.name == u".dot"_s; });
    QVERIFY(dot != merged->cend());
    QVERIFY(dot->isHidden);

    // An unreadable twin contributes nothing; an unreadable folder fails.
    QVERIFY(readMergedFolderItems(QUrl::fromLocalFile(own),
                                  QUrl::fromLocalFile(dir.filePath(u"x"_s)), false));
    QVERIFY(!readMergedFolderItems(QUrl::fromLocalFile(dir.filePath(u"x"_s)),
                                   QUrl::fromLocalFile(twin), false));
}

void FolderListingTest::noTwinOnLinux()
{
    QVERIFY(!systemTwinFolder(QUrl::fromLocalFile(u"/Applications"_s)));
    QVERIFY(!systemTwinFolder(QUrl::fromLocalFile(u"/usr/share/applications"_s)));
}

void FolderListingTest::loadsInBackground()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"one"_s)));
    auto future = loadFolderItems(QUrl::fromLocalFile(dir.path()), false);
    future.waitForFinished();
    const auto items = future.result();
    QVERIFY(items);
    QCOMPARE(items->size(), 1);

    auto failing = loadFolderItems(QUrl::fromLocalFile(dir.filePath(u"gone"_s)), false);
    failing.waitForFinished();
    QVERIFY(!failing.result());
}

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
    QTest::newRow("brackets alone are a substring") << u"notes[0-9]"_s << QStringList{};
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
        item.displayName = name;
        items.append(item);
    }
    QStringList names;
    for (const FileItem &item : matchItemsByPattern(items, pattern))
        names.append(item.name);
    QCOMPARE(names, expected);
}

QTEST_GUILESS_MAIN(FolderListingTest)
#include "FolderListingTest.moc"
