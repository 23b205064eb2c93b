/*
 * Checks how search results are scored, split into words and put in order. The score tables fix
 * the meaning of single values, where a lower number is a better match, and the ranking test
 * combines scores with folder depth and name order. Items are built from paths alone, and results
 * are turned back into paths so that a failed comparison is readable.
 */
#include "browser/SearchRanking.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

FileItem itemAt(const QString &path)
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path));
    // The part after the last slash, so the name always agrees with the URL.
    item.name = path.section(u'/', -1);
    return item;
}

QStringList pathsOf(const QList<FileItem> &items)
{
    QStringList paths;
    for (const FileItem &item : items)
        paths.append(item.url().toLocalFile());
    return paths;
}

} // namespace

class SearchRankingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void score_data();
    void score();
    void words();
    void ranking();
};

void SearchRankingTest::score_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // Four grades: 0 equals the name or its base, 1 begins the name, 2 begins a later word, 3 lies
    // elsewhere inside it. Case is ignored.
    QTest::newRow("base equals") << u"Report.pdf"_s << u"report"_s << 0;
    QTest::newRow("name equals") << u"report"_s << u"report"_s << 0;
    QTest::newRow("name begins") << u"Reports 2024.pdf"_s << u"report"_s << 1;
    QTest::newRow("second word") << u"Annual report.pdf"_s << u"report"_s << 2;
    QTest::newRow("underscore separates") << u"annual_report.txt"_s << u"report"_s << 2;
    // A capital letter starts no new word, so this grades like "myreport.txt".
    QTest::newRow("inside a word") << u"AnnualReport.txt"_s << u"report"_s << 3;
    QTest::newRow("inside, lower case") << u"myreport.txt"_s << u"report"_s << 3;
    QTest::newRow("accents ignored") << u"resume.doc"_s << u"Résumé"_s << 0;
    // The base of a dot name is the whole name with its dot. "profile" therefore neither equals
    // nor begins it, but does begin the word after the dot.
    QTest::newRow("dot name keeps its dot") << u".profile"_s << u"profile"_s << 2;
    QTest::newRow("dot name equals whole") << u".profile"_s << u".PROFILE"_s << 0;
    // "old report" starts at a word here, yet a text with a space is not compared with single
    // words, so it falls to 3.
    QTest::newRow("space in text: no word match") << u"big old report"_s << u"old report"_s << 3;
    QTest::newRow("space in text: beginning") << u"old report.txt"_s << u"old rep"_s << 1;
}

void SearchRankingTest::score()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(searchMatchScore(name, text), expected);
}

void SearchRankingTest::words()
{
    // Hyphens, underscores, spaces and dots separate words, and runs of them leave no empty words
    // behind.
    QCOMPARE(searchWords(u"--a_b2 Ünïcode..x"_s),
             (QStringList{u"a"_s, u"b2"_s, u"Ünïcode"_s, u"x"_s}));
    QCOMPARE(searchWords(u"..."_s), QStringList());
    // A letter outside the basic plane stays inside its word.
    QCOMPARE(searchWords(u"a\U0001D49Cb c"_s), (QStringList{u"a\U0001D49Cb"_s, u"c"_s}));
}

void SearchRankingTest::ranking()
{
    // Scores against "report", with the blanks around it ignored: Report.txt 0, Reports 1, the
    // four names with "report" as second word 2, myreport 3. Report.txt thus leads despite its
    // depth, and file2 precedes file10 because 2 < 10.
    const QList<FileItem> items{
        itemAt(u"/r/deep/x/file10 report"_s),
        itemAt(u"/r/myreport"_s),
        itemAt(u"/r/deep/Report.txt"_s),
        itemAt(u"/r/file10 report"_s),
        itemAt(u"/r/file2 report"_s),
        itemAt(u"/elsewhere/a report"_s),
        itemAt(u"/r/Reports"_s),
    };
    // Score first, then depth below the root (outside it ranks as shallow), then
    // names with numbers by value.
    QCOMPARE(pathsOf(rankSearchResults(items, u" report\t"_s, QUrl::fromLocalFile(u"/r"_s))),
             (QStringList{u"/r/deep/Report.txt"_s, u"/r/Reports"_s, u"/elsewhere/a report"_s,
                          u"/r/file2 report"_s, u"/r/file10 report"_s, u"/r/deep/x/file10 report"_s,
                          u"/r/myreport"_s}));
}

QTEST_GUILESS_MAIN(SearchRankingTest)
#include "SearchRankingTest.moc"
