/*
 * Compares rows shown with rows newly read and checks the row numbers that rowDiff reports as
 * removed, moved, inserted and changed. Short shape strings are turned into FileItem records by
 * make, so a data row can spell out both lists and the steps between them. The test then goes
 * beyond the expected numbers: it follows shownRowOf back to the rows shown and proves that the
 * pairing is one to one and that the rows staying still keep their order.
 */
#include "model/RowDiff.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class RowDiffTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepsTurnTheShownRowsIntoTheRowsRead_data();
    void stepsTurnTheShownRowsIntoTheRowsRead();
};

namespace {

using Rows = QList<qsizetype>;

// "name", "name:size", "folder/name" (a name alike in two folders), "name/" (a folder).
FileItem make(const QString &shape)
{
    QString path = shape.section(u':', 0, 0);
    FileItem item;
    // The slash is dropped from the path after it has set the folder flag, so "x/" and "x" have
    // the same URL and differ in that flag.
    item.isFolder = path.endsWith(u'/');
    if (item.isFolder)
        path.chop(1);
    // Only the last part becomes the name, so "p/a" and "q/a" are both named a while their URLs
    // differ.
    item.name = path.section(u'/', -1);
    item.setUrl(QUrl::fromLocalFile(u"/f/"_s + path));
    // A shape without a size gets 1, and the kind is the same for all items. Two items of one URL
    // and one folder flag therefore differ in size alone, which is what makes a row count as
    // changed.
    item.size = shape.contains(u':') ? shape.section(u':', 1).toLongLong() : 1;
    item.setKind(u"Document"_s);
    return item;
}

QList<FileItem> makeAll(const QStringList &shapes)
{
    QList<FileItem> items;
    for (const QString &shape : shapes)
        items.append(make(shape));
    return items;
}

} // namespace

void RowDiffTest::stepsTurnTheShownRowsIntoTheRowsRead_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<Rows>("removed");  // rows shown
    QTest::addColumn<int>("moved");     // how many rows shown move
    QTest::addColumn<Rows>("inserted"); // rows read
    QTest::addColumn<Rows>("changed");  // rows read

    const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("both empty") << QStringList{} << QStringList{} << Rows{} << 0 << Rows{}
                                << Rows{};
    QTest::newRow("all new") << QStringList{} << abc << Rows{} << 0 << Rows{0, 1, 2} << Rows{};
    QTest::newRow("all gone") << abc << QStringList{} << Rows{0, 1, 2} << 0 << Rows{} << Rows{};
    QTest::newRow("the same") << abc << abc << Rows{} << 0 << Rows{} << Rows{};
    QTest::newRow("inserted at the start")
        << QStringList{u"b"_s, u"c"_s} << abc << Rows{} << 0 << Rows{0} << Rows{};
    QTest::newRow("inserted in the middle")
        << QStringList{u"a"_s, u"c"_s} << abc << Rows{} << 0 << Rows{1} << Rows{};
    QTest::newRow("inserted at the end")
        << QStringList{u"a"_s, u"b"_s} << abc << Rows{} << 0 << Rows{2} << Rows{};
    QTest::newRow("inserted all over")
        << QStringList{u"b"_s, u"d"_s} << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
        << Rows{} << 0 << Rows{0, 2, 4} << Rows{};
    QTest::newRow("removed at the start, middle and end")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s} << QStringList{u"b"_s, u"d"_s}
        << Rows{0, 2, 4} << 0 << Rows{} << Rows{};
    QTest::newRow("renamed") << abc << QStringList{u"a"_s, u"c"_s, u"d"_s} << Rows{1} << 0
                             << Rows{2} << Rows{};
    QTest::newRow("changed in place")
        << abc << QStringList{u"a:5"_s, u"b"_s, u"c:7"_s} << Rows{} << 0 << Rows{} << Rows{0, 2};
    QTest::newRow("changed next to a row that came")
        << abc << QStringList{u"a"_s, u"b:5"_s, u"b2"_s, u"c"_s} << Rows{} << 0 << Rows{2}
        << Rows{1};
    QTest::newRow("first goes last")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}
        << QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s} << Rows{} << 1 << Rows{} << Rows{};
    // Only one of three reversed rows can stay still, so the other two have to move.
    QTest::newRow("reversed") << abc << QStringList{u"c"_s, u"b"_s, u"a"_s} << Rows{} << 2 << Rows{}
                              << Rows{};
    QTest::newRow("moved and changed")
        << abc << QStringList{u"b:9"_s, u"a"_s, u"c"_s} << Rows{} << 1 << Rows{} << Rows{0};
    // The same URL is not enough for a match: the folder goes and the file comes, and nothing is
    // reported as changed.
    QTest::newRow("a folder that became a file")
        << QStringList{u"a"_s, u"x/"_s, u"b"_s} << QStringList{u"a"_s, u"x"_s, u"b"_s} << Rows{1}
        << 0 << Rows{1} << Rows{};
    // Rows are matched by URL. Matching by name would pair the two a rows across folders and miss
    // the move.
    QTest::newRow("a name in two folders, swapped")
        << QStringList{u"p/a"_s, u"q/a"_s, u"b"_s} << QStringList{u"q/a"_s, u"p/a"_s, u"b"_s}
        << Rows{} << 1 << Rows{} << Rows{};
    QTest::newRow("a name in two folders, one gone")
        << QStringList{u"p/a"_s, u"b"_s, u"q/a"_s} << QStringList{u"b"_s, u"q/a"_s} << Rows{0} << 0
        << Rows{} << Rows{};
    QTest::newRow("a name in two folders, one changed")
        << QStringList{u"p/a"_s, u"q/a"_s} << QStringList{u"p/a"_s, u"q/a:3"_s} << Rows{} << 0
        << Rows{} << Rows{1};
    // The first of the two equal rows keeps the match, so the second, row 1, is the one that goes.
    QTest::newRow("a URL listed twice, once gone")
        << QStringList{u"a"_s, u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s} << Rows{1} << 0
        << Rows{} << Rows{};
    // The a shown is matched with the second a read, which still follows b, so the first a read is
    // new and nothing moves. Taking the first a read would force a move.
    QTest::newRow("a URL listed twice, once more")
        << QStringList{u"b"_s, u"a"_s, u"c"_s} << QStringList{u"a"_s, u"b"_s, u"a"_s, u"c"_s}
        << Rows{} << 0 << Rows{0} << Rows{};
    // b and c go, g and h come, and a has a new size. Among the rows left, a and d/ are read in
    // their old order, so moving e alone is enough.
    QTest::newRow("everything at once") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d/"_s, u"e"_s}
                                        << QStringList{u"g"_s, u"e"_s, u"a:4"_s, u"d/"_s, u"h"_s}
                                        << Rows{1, 2} << 1 << Rows{0, 4} << Rows{2};
}

// The steps found are the steps a view takes: rows removed, rows moved, rows
// inserted, records changed in place, and what stays still is in order.
void RowDiffTest::stepsTurnTheShownRowsIntoTheRowsRead()
{
    QFETCH(QStringList, shown);
    QFETCH(QStringList, read);
    QFETCH(Rows, removed);
    QFETCH(int, moved);
    QFETCH(Rows, inserted);
    QFETCH(Rows, changed);
    const QList<FileItem> shownItems = makeAll(shown);
    const QList<FileItem> readItems = makeAll(read);

    const RowDiff diff = rowDiff(shownItems, readItems);

    QCOMPARE(diff.removed, removed);
    // Only the number of moves is compared, since the choice of rows can be open: of a, b, c
    // reversed, any two may move. The checks on order below make sure the choice works.
    QCOMPARE(diff.moved.size(), moved);
    QCOMPARE(diff.inserted, inserted);
    QCOMPARE(diff.changed, changed);
    QCOMPARE(diff.isEmpty(),
             removed.isEmpty() && moved == 0 && inserted.isEmpty() && changed.isEmpty());
    QCOMPARE(diff.shownRowOf.size(), read.size());
    // Every row shown is matched once at most, with a row read of its entry.
    QList<qsizetype> readRowOf(shown.size(), -1);
    // This builds the reverse of shownRowOf, from a row shown to the row read, where -1 means that
    // no row read has claimed it yet.
    for (qsizetype j = 0; j < read.size(); ++j) {
        const qsizetype row = diff.shownRowOf[j];
        // A row read has no row shown exactly when it is listed as inserted, so the two results
        // cannot disagree.
        QCOMPARE(row < 0, inserted.contains(j));
        if (row < 0)
            continue;
        // A second claim on the same row shown would find a number here instead of -1.
        QCOMPARE(readRowOf[row], -1);
        readRowOf[row] = j;
        QCOMPARE(shownItems[row].url(), readItems[j].url());
        QCOMPARE(shownItems[row].isFolder, readItems[j].isFolder);
    }
    // The rows that neither go nor move are in the order they are read.
    qsizetype last = -1;
    for (qsizetype row = 0; row < shown.size(); ++row) {
        // Likewise, a row shown that nobody claimed must be listed as removed, and a claimed one
        // must not be.
        QCOMPARE(readRowOf[row] < 0, removed.contains(row));
        if (readRowOf[row] < 0 || diff.moved.contains(row))
            continue;
        // For "first goes last" the rows b, c and d stay and are read at 0, 1 and 2. Had a, read
        // at 3, been left out of the moves, b would fail here.
        QVERIFY2(readRowOf[row] > last, qPrintable(shown[row]));
        last = readRowOf[row];
    }
    QVERIFY(std::is_sorted(diff.moved.cbegin(), diff.moved.cend()));
}

QTEST_MAIN(RowDiffTest)
#include "RowDiffTest.moc"
