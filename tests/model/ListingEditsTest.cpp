/*
 * Checks that changes to a sorted file listing, worked out as row updates, removals and
 * insertions, lead to the same list as sorting everything afresh. Short text shapes stand for
 * files; entriesOf turns them into read results and expectedSpecs builds the reference answer
 * without using the edits. The steps are tried one by one, with the order checked after the
 * updates and after each later step, and then at once through applyListingEdits. Further tests run
 * large random batches and make sure that a list sharing its data stays unchanged.
 */
#include "model/ListingEdits.h"

#include "support/ItemShapes.h"

#include <QTest>
#include <random>

using namespace Vorel;
using namespace Qt::StringLiterals;

class ListingEditsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepsGiveTheSortedListing_data();
    void stepsGiveTheSortedListing();
    void manyChangesAgreeWithASort();
    void sharedListIsLeftAlone();
};

namespace {

// "name" or "name:size" read again; "-name" gone.
ReadEntries entriesOf(const QStringList &shapes)
{
    ReadEntries entries;
    for (const QString &shape : shapes) {
        // Entries are matched to rows by URL alone, so a removal needs only the name and carries
        // no item.
        if (shape.startsWith(u'-'))
            entries.append({Test::itemOfShape(shape.mid(1)).url(), std::nullopt});
        else
            entries.append({Test::itemOfShape(shape).url(), Test::itemOfShape(shape)});
    }
    return entries;
}

// The listing as a fresh listing and sort would give it.
QStringList expectedSpecs(const QList<FileItem> &listing,
                          const ReadEntries &entries,
                          const FileSortOrder &order)
{
    // One entry per URL: insert replaces an earlier one, so the last reading counts. With "d:1"
    // and then "-d", d ends as gone.
    QHash<QUrl, std::optional<FileItem>> byUrl;
    for (const auto &[url, item] : entries)
        byUrl.insert(url, item);
    // Rows that no entry mentions stay as they are; a row read again is left out here and comes
    // back from byUrl with its new data.
    QList<FileItem> items;
    for (const FileItem &item : listing) {
        if (!byUrl.contains(item.url()))
            items.append(item);
    }
    // The hash gives its items in no particular order, which is why the sort has to come last.
    for (const auto &item : std::as_const(byUrl)) {
        if (item)
            items.append(*item);
    }
    sortItems(items, order);
    return Test::shapesOfItems(items);
}

// Asks only whether a row sorts strictly before the one above it, so rows that tie pass, as do
// empty lists and lists of one row.
bool isSorted(const QList<FileItem> &items, const FileSortOrder &order)
{
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (sortsBefore(items[i], items[i - 1], order))
            return false;
    }
    return true;
}

} // namespace

void ListingEditsTest::stepsGiveTheSortedListing_data()
{
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("bySize");
    QTest::addColumn<QStringList>("expected");
    // Counts the rows that keep their place and only get new data. A row that moves is removed and
    // inserted instead and does not count.
    QTest::addColumn<int>("updatedInPlace");

    const QStringList abc{u"a:1"_s, u"b:2"_s, u"c:3"_s};
    QTest::newRow("added in the middle")
        << abc << QStringList{u"b2:9"_s} << false
        << QStringList{u"a:1"_s, u"b:2"_s, u"b2:9"_s, u"c:3"_s} << 0;
    QTest::newRow("added first and last")
        << abc << QStringList{u"0:1"_s, u"z:1"_s} << false
        << QStringList{u"0:1"_s, u"a:1"_s, u"b:2"_s, u"c:3"_s, u"z:1"_s} << 0;
    // The entries arrive as b, a; the insertions must still come out in sorted order.
    QTest::newRow("added to an empty folder") << QStringList{} << QStringList{u"b:1"_s, u"a:1"_s}
                                              << false << QStringList{u"a:1"_s, u"b:1"_s} << 0;
    QTest::newRow("removed") << abc << QStringList{u"-b"_s, u"-a"_s} << false
                             << QStringList{u"c:3"_s} << 0;
    // A removal without a matching row must give no step.
    QTest::newRow("gone before it was listed") << abc << QStringList{u"-x"_s} << false << abc << 0;
    QTest::newRow("grown, same place by name") << abc << QStringList{u"b:50"_s} << false
                                               << QStringList{u"a:1"_s, u"b:50"_s, u"c:3"_s} << 1;
    // Size 50 belongs behind 2 and 3, so a is taken out and put in again at the end.
    QTest::newRow("grown past its neighbour by size")
        << abc << QStringList{u"a:50"_s} << true << QStringList{u"b:2"_s, u"c:3"_s, u"a:50"_s} << 0;
    QTest::newRow("grown, still between neighbours by size")
        << QStringList{u"a:1"_s, u"b:5"_s, u"c:9"_s} << QStringList{u"b:6"_s} << true
        << QStringList{u"a:1"_s, u"b:6"_s, u"c:9"_s} << 1;
    // d comes and goes within one batch and leaves no step; b is read twice and gives a single
    // update, with size 8.
    QTest::newRow("named twice counts as last read")
        << abc << QStringList{u"d:1"_s, u"-d"_s, u"b:7"_s, u"b:8"_s} << false
        << QStringList{u"a:1"_s, u"b:8"_s, u"c:3"_s} << 1;
    // Both rows have to move: a grows past c, and b shrinks below everything. Updating either in
    // place would put the rows out of order.
    QTest::newRow("neighbours both changed") << abc << QStringList{u"a:9"_s, u"b:0"_s} << true
                                             << QStringList{u"b:0"_s, u"c:3"_s, u"a:9"_s} << 0;
    // Every record of a folder read again (its kinds read from content) in an order the
    // change leaves as it was: every row stays, and an editor open on any of them too.
    QTest::newRow("every row read again, order kept")
        << abc << QStringList{u"c:7"_s, u"a:8"_s, u"b:9"_s} << false
        << QStringList{u"a:8"_s, u"b:9"_s, u"c:7"_s} << 3;
    // b grows to 10, past the old size of c (9) but not past its new one (11). Rows must be judged
    // against the new data of their neighbours, or b would be moved for nothing.
    QTest::newRow("neighbours read again, one past the next")
        << QStringList{u"a:1"_s, u"b:5"_s, u"c:9"_s, u"d:12"_s}
        << QStringList{u"b:10"_s, u"c:11"_s} << true
        << QStringList{u"a:1"_s, u"b:10"_s, u"c:11"_s, u"d:12"_s} << 2;
    // x has to be placed by the new size of b: 5 comes before 6, so x goes above it.
    QTest::newRow("added next to a row updated in place")
        << QStringList{u"a:1"_s, u"b:5"_s, u"c:9"_s} << QStringList{u"b:6"_s, u"x:5"_s} << true
        << QStringList{u"a:1"_s, u"x:5"_s, u"b:6"_s, u"c:9"_s} << 1;
    // By name alone "0" would come before the D rows; folders come first, so it lands behind them.
    QTest::newRow("folders stay first")
        << QStringList{u"Da"_s, u"Dc"_s, u"a:1"_s} << QStringList{u"Db"_s, u"0:1"_s} << false
        << QStringList{u"Da"_s, u"Db"_s, u"Dc"_s, u"0:1"_s, u"a:1"_s} << 0;
}

void ListingEditsTest::stepsGiveTheSortedListing()
{
    QFETCH(QStringList, listing);
    QFETCH(QStringList, entries);
    QFETCH(bool, bySize);
    QFETCH(QStringList, expected);
    QFETCH(int, updatedInPlace);

    FileSortOrder order;
    order.key = bySize ? SortKey::Size : SortKey::Name;
    QList<FileItem> items = Test::itemsOfShapes(listing);
    // Sorted first, as the row numbers in the edits refer to this list.
    sortItems(items, order);
    const ReadEntries read = entriesOf(entries);
    const ListingEdits edits = listingEdits(items, read, order, {});
    QCOMPARE(edits.updated.size(), updatedInPlace);
    // Holds the handwritten answer against a fresh sort, so a mistake in the table is not blamed
    // on the edits.
    QCOMPARE(expected, expectedSpecs(items, read, order));

    // Taken one by one, as a view takes them, every step leaves the rows in order.
    QList<FileItem> stepped = items;
    // Updates use the row numbers of the old list and so must come before any removal or insertion
    // shifts the rows.
    for (const auto &[row, item] : edits.updated)
        stepped[row] = item;
    QVERIFY(isSorted(stepped, order));
    // Removals use old row numbers too. Going from the last to the first keeps the remaining
    // numbers valid: for rows 0 and 1, removing 0 first would make 1 point at c.
    for (auto row = edits.removed.crbegin(); row != edits.removed.crend(); ++row) {
        stepped.removeAt(*row);
        QVERIFY(isSorted(stepped, order));
    }
    // Insertions, by contrast, count rows in the list as it stands at that step. With a, b, c,
    // adding "0" at row 0 makes four rows, and "z" then goes in at row 4, equal to the size, which
    // appends it.
    for (const auto &[row, item] : edits.inserted) {
        QVERIFY(row <= stepped.size());
        stepped.insert(row, item);
        QVERIFY(isSorted(stepped, order));
    }
    QCOMPARE(Test::shapesOfItems(stepped), expected);

    applyListingEdits(items, edits);
    QCOMPARE(Test::shapesOfItems(items), expected);
}

void ListingEditsTest::manyChangesAgreeWithASort()
{
    // Past the shift limit the list is made again in one pass; both ways must
    // give what a fresh sort gives, for each order.
    std::mt19937 random(7);
    QStringList shapes;
    // The generator has a constant seed, so each run sees the same data. 2000 files share 500
    // sizes, which gives many ties when sorting by size.
    for (int i = 0; i < 2000; ++i)
        shapes.append(u"f%1:%2"_s.arg(i).arg(random() % 500));
    const QList<FileItem> listing = Test::itemsOfShapes(shapes);
    for (const qsizetype changes : {qsizetype(5), qsizetype(300)}) {
        QStringList entrySpecs;
        for (qsizetype i = 0; i < changes; ++i) {
            // The listing ends at f1999, so about one number in five is new. Numbers can also
            // repeat within a batch, and a removal can name a file that was not listed.
            const auto n = random() % 2500; // some new, some old
            entrySpecs.append(random() % 4 == 0 ? u"-f%1"_s.arg(n)
                                                : u"f%1:%2"_s.arg(n).arg(random() % 500));
        }
        const ReadEntries read = entriesOf(entrySpecs);
        for (const SortKey key : {SortKey::Name, SortKey::Size}) {
            for (const bool ascending : {true, false}) {
                const FileSortOrder order{key, ascending, true};
                // A fresh copy for each order, so no round sees the changes of the one before.
                QList<FileItem> items = listing;
                sortItems(items, order);
                const QStringList expected = expectedSpecs(items, read, order);
                // The edits are complete before applyListingEdits starts to change items, since
                // arguments are evaluated first.
                applyListingEdits(items, listingEdits(items, read, order, {}));
                QCOMPARE(Test::shapesOfItems(items), expected);
            }
        }
    }
}

void ListingEditsTest::sharedListIsLeftAlone()
{
    // The worker's copy of the listing shares it with the pane and the view;
    // making the new list from it must not change theirs.
    const FileSortOrder order;
    const QList<FileItem> shown = Test::itemsOfShapes({u"a:1"_s, u"c:1"_s});
    QStringList added;
    // Padded to two digits, b00 to b39, and all sorting between a and c, so they go into the
    // middle of the list.
    for (int i = 0; i < 40; ++i)
        added.append(u"b%1:1"_s.arg(i, 2, 10, QLatin1Char('0')));
    // Shares its data with shown until one of the two is written to.
    QList<FileItem> items = shown;
    applyListingEdits(items, listingEdits(items, entriesOf(added), order, {}));
    QCOMPARE(items.size(), 42);
    // Would show extra rows if the new list had been written into the shared data.
    QCOMPARE(Test::shapesOfItems(shown), (QStringList{u"a:1"_s, u"c:1"_s}));
}

QTEST_GUILESS_MAIN(ListingEditsTest)
#include "ListingEditsTest.moc"
