#include "viewerui/TextWrapping.h"

#include <QRandomGenerator>
#include <QTest>
#include <numeric>

using namespace Vorel;

class WrappedRowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void agreesWithTheCountsAfterEdits_data();
    void agreesWithTheCountsAfterEdits();
};

namespace {

// Every question the view asks of the rows, answered from the counts one by one.
void compareWithCounts(const WrappedRows &rows, const std::vector<int> &counts)
{
    QCOMPARE(rows.lineCount(), qsizetype(counts.size()));
    QCOMPARE(rows.total(), std::accumulate(counts.begin(), counts.end(), qint64(0)));
    qint64 before = 0;
    for (size_t line = 0; line < counts.size(); ++line) {
        QCOMPARE(rows.rowsOf(qsizetype(line)), counts[line]);
        QCOMPARE(rows.rowsBefore(qsizetype(line)), before);
        for (int row = 0; row < counts[line]; ++row)
            QCOMPARE(rows.lineAtRow(before + row), std::make_pair(qsizetype(line), row));
        before += counts[line];
    }
    QCOMPARE(rows.rowsBefore(qsizetype(counts.size())), before);
    // Past the end: the last row of the last line.
    if (!counts.empty())
        QCOMPARE(rows.lineAtRow(before + 5),
                 std::make_pair(qsizetype(counts.size()) - 1, counts.back() - 1));
}

std::vector<int> randomCounts(QRandomGenerator &random, qsizetype size)
{
    std::vector<int> counts(static_cast<size_t>(size));
    for (int &count : counts)
        count = random.bounded(1, 6);
    return counts;
}

} // namespace

// The counts of a few hundred lines, then edits of every shape a text edit makes: a line
// wrapped anew, lines replaced by as many, by more, by fewer, all of them, and at the end.
void WrappedRowsTest::agreesWithTheCountsAfterEdits_data()
{
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<qsizetype>("inserted");
    QTest::newRow("one line rewrapped")
        << qsizetype(300) << qsizetype(17) << qsizetype(1) << qsizetype(1);
    QTest::newRow("as many") << qsizetype(300) << qsizetype(40) << qsizetype(9) << qsizetype(9);
    QTest::newRow("more") << qsizetype(300) << qsizetype(0) << qsizetype(2) << qsizetype(50);
    QTest::newRow("fewer") << qsizetype(300) << qsizetype(100) << qsizetype(150) << qsizetype(1);
    QTest::newRow("all") << qsizetype(300) << qsizetype(0) << qsizetype(300) << qsizetype(7);
    QTest::newRow("at the end") << qsizetype(300) << qsizetype(300) << qsizetype(0) << qsizetype(4);
    QTest::newRow("a power of two")
        << qsizetype(256) << qsizetype(128) << qsizetype(0) << qsizetype(128);
    QTest::newRow("one line") << qsizetype(1) << qsizetype(0) << qsizetype(1) << qsizetype(1);
}

void WrappedRowsTest::agreesWithTheCountsAfterEdits()
{
    QFETCH(qsizetype, lines);
    QFETCH(qsizetype, at);
    QFETCH(qsizetype, removed);
    QFETCH(qsizetype, inserted);
    QRandomGenerator random(quint32(lines * 31 + at * 7 + removed * 3 + inserted));

    WrappedRows rows;
    rows.reset(lines);
    compareWithCounts(rows, std::vector<int>(size_t(lines), 1));
    if (QTest::currentTestFailed())
        return;

    std::vector<int> counts = randomCounts(random, lines);
    rows.assign(counts);
    compareWithCounts(rows, counts);
    if (QTest::currentTestFailed())
        return;

    // A line measured again, as when it is shown.
    const qsizetype measured = lines / 2;
    rows.setRows(measured, 9);
    counts[size_t(measured)] = 9;
    compareWithCounts(rows, counts);
    if (QTest::currentTestFailed())
        return;

    const std::vector<int> fresh = randomCounts(random, inserted);
    rows.splice(at, removed, fresh);
    counts.erase(counts.begin() + at, counts.begin() + at + removed);
    counts.insert(counts.begin() + at, fresh.begin(), fresh.end());
    compareWithCounts(rows, counts);
    if (QTest::currentTestFailed())
        return;

    // Taken for the next counts: none left.
    const std::vector<int> taken = rows.take();
    QCOMPARE(taken, counts);
    QCOMPARE(rows.lineCount(), qsizetype(0));
}

QTEST_GUILESS_MAIN(WrappedRowsTest)

#include "WrappedRowsTest.moc"
