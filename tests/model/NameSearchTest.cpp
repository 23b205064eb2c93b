#include "model/NameSearch.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Every batch, collected from the workers' threads.
struct Collected
{
    QMutex lock;
    QList<QUrl> urls;
    int batches = 0;

    NameSearch::BatchCallback callback()
    {
        return [this](const QList<QUrl> &batch) {
            const QMutexLocker locker(&lock);
            urls.append(batch);
            ++batches;
        };
    }
    QStringList relativePaths(const QString &root)
    {
        const QMutexLocker locker(&lock);
        QStringList paths;
        for (const QUrl &url : std::as_const(urls))
            paths.append(QDir(root).relativeFilePath(url.toLocalFile()));
        paths.sort();
        return paths;
    }
};

} // namespace

class NameSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
    void limitPerRootAndFreshCountForNextRoot();
    void blankTextOrNoRootsCallsNothing();
    void cancelledSearchReadsNothing();
    void symbolicLinkToFolderIsNotFollowed();
};

void NameSearchTest::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("includeHidden");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nested, case and accents ignored")
        << u"cafe"_s << false
        << QStringList{u"a/b/c/CAFÉ.txt"_s, u"a/café"_s, u"a/café/Cafeteria.md"_s,
                       u"Data.NOINDEX/cafe-in-noindex"_s};
    QTest::newRow("surrounding spaces trimmed")
        << u" \tcafeteria "_s << false << QStringList{u"a/café/Cafeteria.md"_s};
    // Skipped trees: a matching name is reported, its contents never read.
    QTest::newRow("skipped folders match but are not read")
        << u"node"_s << false << QStringList{u"node_modules"_s};
    QTest::newRow("hidden entries skipped entirely") << u"secret"_s << false << QStringList{};
    QTest::newRow("hidden entries with hidden shown")
        << u"secret"_s << true << QStringList{u".hidden/secret.txt"_s, u".secret"_s};
    QTest::newRow(".git matches with hidden shown, never read")
        << u"git"_s << true << QStringList{u".git"_s};
    QTest::newRow("root's own name not tested") << u"root"_s << false << QStringList{};
}

void NameSearchTest::matches()
{
    QFETCH(QString, text);
    QFETCH(bool, includeHidden);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString root = dir.filePath(u"root"_s);
    for (const QString &path :
         {u"a/b/c/CAFÉ.txt"_s, u"a/café/Cafeteria.md"_s, u"node_modules/cafe.js"_s,
          u".hidden/secret.txt"_s, u".secret"_s, u".git/cafe"_s, u"Data.NOINDEX/cafe-in-noindex"_s,
          u"x.noindex/cafe-not-read"_s, u"other.txt"_s})
        QVERIFY(writeFile(QDir(root).filePath(path)));
    // A name in decomposed form still matches its composed spelling.
    QVERIFY(writeFile(QDir(root).filePath(u"a/b/c/CAFE\u0301.txt"_s)));
    if (text == u"cafe")
        expected.append(u"a/b/c/CAFE\u0301.txt"_s);
    expected.sort();

    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(text, {QUrl::fromLocalFile(root)}, includeHidden, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(root), expected);
}

void NameSearchTest::limitPerRootAndFreshCountForNextRoot()
{
    QTemporaryDir dir;
    for (int i = 0; i < 30; ++i) {
        QVERIFY(writeFile(dir.filePath(u"one/sub%1/match%1"_s.arg(i))));
        QVERIFY(writeFile(dir.filePath(u"two/match%1"_s.arg(i))));
    }
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"match"_s,
                                {QUrl::fromLocalFile(dir.filePath(u"missing"_s)),
                                 QUrl::fromLocalFile(dir.filePath(u"one"_s)),
                                 QUrl::fromLocalFile(dir.filePath(u"two"_s))},
                                false, 10, cancellation, collected.callback());
    const QStringList paths = collected.relativePaths(dir.path());
    QCOMPARE(paths.size(), 20);
    QCOMPARE(paths.filter(QRegularExpression(u"^one/"_s)).size(), 10);
    QCOMPARE(paths.filter(QRegularExpression(u"^two/"_s)).size(), 10);
}

void NameSearchTest::blankTextOrNoRootsCallsNothing()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u" "_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u" \t"_s, {QUrl::fromLocalFile(dir.path())}, true, 5000,
                                cancellation, collected.callback());
    NameSearch::startNameSearch(u"x"_s, {}, true, 5000, cancellation, collected.callback());
    QCOMPARE(collected.batches, 0);
}

void NameSearchTest::cancelledSearchReadsNothing()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"match"_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    cancellation.cancel();
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.path())}, true, 5000,
                                cancellation, collected.callback());
    QCOMPARE(collected.batches, 0);
}

void NameSearchTest::symbolicLinkToFolderIsNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"target/linked-match"_s)));
    QVERIFY(QDir(dir.path()).mkdir(u"root"_s));
    QVERIFY(QFile::link(dir.filePath(u"target"_s), dir.filePath(u"root/link-match"_s)));
    Collected collected;
    FolderScanner::Cancellation cancellation;
    NameSearch::startNameSearch(u"match"_s, {QUrl::fromLocalFile(dir.filePath(u"root"_s))}, false,
                                5000, cancellation, collected.callback());
    QCOMPARE(collected.relativePaths(dir.filePath(u"root"_s)), QStringList{u"link-match"_s});
}

QTEST_GUILESS_MAIN(NameSearchTest)
#include "NameSearchTest.moc"
