/*
 * Turns one list of rows into another with a RowChanges and checks the outcome as short shape
 * strings. The steps come from four sources: written by hand in the data rows, made from a
 * listing's edits, found by comparing two lists with a set of URLs that may differ, and made from
 * a rowDiff pairing. Whatever the source, applyRowChanges carries them out on the first list,
 * which must then read like the second. Counts are checked beside the rows, because a needless
 * removal and insertion of the same row would give the right list and still be wrong.
 */
#include "model/RowChanges.h"

#include "support/ItemShapes.h"

#include <QTest>
#include <random>

using namespace Vorel;
using namespace Qt::StringLiterals;

class RowChangesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row that one adds. The two names must change together, and the columns fetched must match
    // the columns added in name and type.
    void stepsGiveTheNewRows_data();
    void stepsGiveTheNewRows();
    void runsAgreeWithTheListingsSteps_data();
    void runsAgreeWithTheListingsSteps();
    void sharedListIsLeftAlone();
    void comparedRowsGiveTheNewRows_data();
    void comparedRowsGiveTheNewRows();
    void pairedRowsGiveTheNewRows_data();
    void pairedRowsGiveTheNewRows();
};

// Each kind of step alone and together, written as: changed "row=shape", removed
// "first+count", inserted "first=shape,shape", and the new place of each row.
void RowChangesTest::stepsGiveTheNewRows_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QList<int>>("placeOf");
    QTest::addColumn<QStringList>("expected");

    const QStringList abcde{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    QTest::newRow("nothing") << abcde << QStringList() << QStringList() << QStringList()
                             << QList<int>() << abcde;
    QTest::newRow("changed in place")
        << abcde << QStringList{u"0=a:1"_s, u"4=e:9"_s} << QStringList() << QStringList()
        << QList<int>() << QStringList{u"a:1"_s, u"b"_s, u"c"_s, u"d"_s, u"e:9"_s};
    QTest::newRow("one run removed")
        << abcde << QStringList() << QStringList{u"1+3"_s} << QStringList() << QList<int>()
        << QStringList{u"a"_s, u"e"_s};
    QTest::newRow("runs removed, first and last")
        << abcde << QStringList() << QStringList{u"0+1"_s, u"3+2"_s} << QStringList()
        << QList<int>() << QStringList{u"b"_s, u"c"_s};
    QTest::newRow("everything removed") << abcde << QStringList() << QStringList{u"0+5"_s}
                                        << QStringList() << QList<int>() << QStringList();
    // The first number of an insertion is the row's place in the finished list, not in the old
    // one. Here bb lands at 3 because the new row 0, then a and b, stand before it, and f lands at
    // 8 after all eight other rows. Removals, by contrast, count in the old list.
    QTest::newRow("inserted at the start, between and at the end")
        << abcde << QStringList() << QStringList() << QStringList{u"0=0"_s, u"3=bb,bc"_s, u"8=f"_s}
        << QList<int>()
        << QStringList{u"0"_s, u"a"_s, u"b"_s, u"bb"_s, u"bc"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    QTest::newRow("into nothing") << QStringList() << QStringList() << QStringList()
                                  << QStringList{u"0=x,y"_s} << QList<int>()
                                  << QStringList{u"x"_s, u"y"_s};
    // A renamed entry: its old row goes, its new name comes where it sorts.
    QTest::newRow("changed, removed and inserted")
        << abcde << QStringList{u"0=a:2"_s} << QStringList{u"1+1"_s, u"3+1"_s}
        << QStringList{u"2=cc"_s, u"4=z"_s} << QList<int>()
        << QStringList{u"a:2"_s, u"c"_s, u"cc"_s, u"e"_s, u"z"_s};
    QTest::newRow("a new order") << abcde << QStringList() << QStringList() << QStringList()
                                 << QList<int>{4, 3, 2, 1, 0}
                                 << QStringList{u"e"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s};
    // The places are given for the rows that remain after the removal, in their old order. With c
    // gone these are a, b, d, e, and the places 1, 3, 0, 2 put d first, then a, e and b.
    QTest::newRow("a new order of the rows left")
        << abcde << QStringList() << QStringList{u"2+1"_s} << QStringList()
        << QList<int>{1, 3, 0, 2} << QStringList{u"d"_s, u"a"_s, u"e"_s, u"b"_s};
    // Past the runs moved one by one, the new rows are made in one pass.
    QStringList many;
    // The 30 odd rows go as 30 runs of one, since an even row that stays separates each from the
    // next. Writing them as one run would take the kept rows too.
    QStringList everyOther;
    QStringList kept;
    for (int i = 0; i < 60; ++i) {
        many.append(u"n%1"_s.arg(i, 2, 10, QChar(u'0')));
        if (i % 2 == 1)
            everyOther.append(u"%1+1"_s.arg(i));
        else
            kept.append(many.last());
    }
    QStringList withNew = kept;
    // The kept rows are n00, n02, n04, n06, n08 and so on, so place 5 comes right after n08. That
    // makes 31 rows, numbered 0 to 30, and z is therefore inserted at 31 in the steps below.
    withNew.insert(5, u"n08x"_s);
    withNew.append(u"z"_s);
    QTest::newRow("many runs") << many << QStringList{u"0=n00:3"_s} << everyOther
                               << QStringList{u"5=n08x"_s, u"31=z"_s} << QList<int>()
                               << [&withNew] {
                                      QStringList expected = withNew;
                                      // Only the record in row 0 differs from the list built
                                      // above, so the change is put in here, leaving withNew with
                                      // plain names.
                                      expected[0] = u"n00:3"_s;
                                      return expected;
                                  }();
}

void RowChangesTest::stepsGiveTheNewRows()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, inserted);
    QFETCH(QList<int>, placeOf);
    QFETCH(QStringList, expected);

    RowChanges changes;
    for (const QString &step : std::as_const(changed)) {
        // Splitting at the equals sign leaves any colon in the second part, so "0=a:1" gives row 0
        // and the shape "a:1".
        const QStringList parts = step.split(u'=');
        changes.changed.append({parts[0].toLongLong(), Test::itemOfShape(parts[1])});
    }
    for (const QString &step : std::as_const(removed)) {
        const QStringList parts = step.split(u'+');
        changes.removed.append({parts[0].toLongLong(), parts[1].toLongLong()});
    }
    for (const QString &step : std::as_const(inserted)) {
        const QStringList parts = step.split(u'=');
        changes.inserted.append({parts[0].toLongLong(), Test::itemsOfShapes(parts[1].split(u','))});
    }
    // An empty list of places means the remaining rows keep their order, which is the case in most
    // data rows.
    changes.placeOf.assign(placeOf.cbegin(), placeOf.cend());
    // This holds because no data row lists a step without effect. A new row that changes a record
    // to the shape it already has would fail here, though its steps are applied correctly.
    QCOMPARE(changes.isEmpty(), expected == rows);
    // The number removed follows from the sizes: old rows plus inserted rows minus the rows
    // expected. For "many runs" that is 60 + 2 - 32 = 30. It counts rows, not runs.
    QCOMPARE(changes.removedCount(), rows.size() + changes.insertedCount() - expected.size());

    QList<FileItem> items = Test::itemsOfShapes(rows);
    applyRowChanges(items, changes);
    QCOMPARE(Test::shapesOfItems(items), expected);
}

// The runs made of a listing's steps give the same rows as the steps, in an order and in
// none, for a few changes and for many.
void RowChangesTest::runsAgreeWithTheListingsSteps_data()
{
    QTest::addColumn<bool>("inOrder");
    QTest::addColumn<int>("changeCount");
    QTest::newRow("in order, a few") << true << 4;
    QTest::newRow("in order, many") << true << 200;
    QTest::newRow("unordered, a few") << false << 4;
    QTest::newRow("unordered, many") << false << 200;
}

void RowChangesTest::runsAgreeWithTheListingsSteps()
{
    QFETCH(bool, inOrder);
    QFETCH(int, changeCount);
    FileSortOrder order;
    // A fixed seed makes each data row meet the same changes on every run. The C++ standard fixes
    // the numbers this engine gives, and taking remainders avoids the distribution classes, whose
    // results may differ between library implementations.
    std::mt19937 random(7);
    // The names hold the even numbers from 0 to 1998, padded to five digits so that sorting them
    // as text agrees with sorting by number. Without the padding f10 would come before f2.
    QStringList shapes;
    for (int i = 0; i < 1000; ++i)
        shapes.append(u"f%1"_s.arg(i * 2, 5, 10, QChar(u'0')));
    QList<FileItem> items = Test::itemsOfShapes(shapes);
    for (int round = 0; round < 5; ++round) {
        ReadEntries entries;
        for (int k = 0; k < changeCount; ++k) {
            // Numbers run from 0 to 2399, so an even one below 2000 names a row of the starting
            // list, while an odd or higher one names a row that was not there. An entry can thus
            // replace, add or remove a row, or report the loss of a row that is already missing.
            // The same name may also be drawn twice in one round.
            const int n = int(random() % 2400);
            const QString name = u"f%1"_s.arg(n, 5, 10, QChar(u'0'));
            switch (random() % 3) {
            case 0:
                // No item beside the URL tells the listing that the entry is gone.
                entries.append({Test::itemOfShape(name).url(), std::nullopt});
                break;
            case 1:
                entries.append(
                    {Test::itemOfShape(name).url(), Test::itemOfShape(name + u":%1"_s.arg(round))});
                break;
            default:
                // The plain shape can also undo a change from an earlier round, when the name
                // carried that round's number.
                entries.append({Test::itemOfShape(name).url(), Test::itemOfShape(name)});
            }
        }
        const std::optional<FileSortOrder> sorted = inOrder ? std::optional(order) : std::nullopt;
        // The edits are worked out against the rows as they stand now, so both ways of applying
        // them must start from this same list.
        const ListingEdits edits = listingEdits(items, entries, sorted, {});
        const RowChanges changes = rowChangesOf(edits);
        // Neighbouring rows may be joined into runs, but the counts must still add up to the
        // single rows in the edits.
        QCOMPARE(changes.removedCount(), edits.removed.size());
        QCOMPARE(changes.insertedCount(), edits.inserted.size());
        // The copy has to be taken before the runs are applied to items. Since items is what the
        // next round starts from, a wrong row would also carry on into later rounds.
        QList<FileItem> bySteps = items;
        applyListingEdits(bySteps, edits);
        applyRowChanges(items, changes);
        QCOMPARE(Test::shapesOfItems(items), Test::shapesOfItems(bySteps));
    }
}

// A list another holder shares is copied, not changed under it.
void RowChangesTest::sharedListIsLeftAlone()
{
    const QList<FileItem> shown = Test::itemsOfShapes({u"a"_s, u"b"_s, u"c"_s});
    // Copying a QList shares its storage until one of the copies is written to, so at this point
    // both lists refer to the same rows.
    QList<FileItem> items = shown;
    RowChanges changes;
    changes.removed.append({0, 1});
    // Place 2 is the end of the list once a is gone: b, c, then d.
    changes.inserted.append({2, Test::itemsOfShapes({u"d"_s})});
    applyRowChanges(items, changes);
    QCOMPARE(Test::shapesOfItems(shown), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(Test::shapesOfItems(items), (QStringList{u"b"_s, u"c"_s, u"d"_s}));
}

// Two lists of rows compared knowing which entries may differ: the steps found give the
// second list from the first, rows that stay keeping their place; more differences than
// named give none.
void RowChangesTest::comparedRowsGiveTheNewRows_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QList<int>>("counts"); // changed, removed, inserted

    const QStringList abcde{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    QTest::newRow("nothing differs") << abcde << abcde << QStringList() << true
                                     << QList<int>{0, 0, 0};
    QTest::newRow("came, went and changed")
        << abcde << QStringList{u"a:1"_s, u"b"_s, u"cc"_s, u"d"_s, u"f"_s}
        << QStringList{u"a"_s, u"c"_s, u"cc"_s, u"e"_s, u"f"_s} << true
        << QList<int>{1, 2, 2};
    // Naming a row only says that it may differ. b is named but unchanged, so x and y must be
    // inserted before it without b being removed and inserted again.
    QTest::newRow("a named row stays past rows that came before it")
        << abcde << QStringList{u"a"_s, u"x"_s, u"y"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
        << QStringList{u"x"_s, u"y"_s, u"b"_s} << true << QList<int>{0, 0, 2};
    QTest::newRow("a named row changes past rows that came before it")
        << abcde << QStringList{u"a"_s, u"x"_s, u"b:5"_s, u"c"_s, u"d"_s, u"e"_s}
        << QStringList{u"x"_s, u"b"_s} << true << QList<int>{1, 0, 1};
    // Only a may be touched, so it is removed from the front and inserted again at place 3. Moving
    // b, c and d to the front instead would touch rows that were not named.
    QTest::newRow("a named row moves past rows not named")
        << abcde << QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s, u"e"_s} << QStringList{u"a"_s}
        << true << QList<int>{0, 1, 1};
    QTest::newRow("everything goes") << abcde << QStringList() << abcde << true
                                     << QList<int>{0, 5, 0};
    QTest::newRow("into nothing") << QStringList() << abcde << abcde << true
                                  << QList<int>{0, 0, 5};
    QTest::newRow("a row not named went") << abcde << QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s}
                                          << QStringList() << false << QList<int>();
    // The new row bb is not among the named URLs, so no steps are returned, rather than steps that
    // would ignore it.
    QTest::newRow("a row not named came")
        << abcde << QStringList{u"a"_s, u"b"_s, u"bb"_s, u"c"_s, u"d"_s, u"e"_s}
        << QStringList{u"a"_s} << false << QList<int>();
}

void RowChangesTest::comparedRowsGiveTheNewRows()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, named);
    QFETCH(bool, found);
    QFETCH(QList<int>, counts);
    // Rows alike in both lists are the same record, as a list made from another holds.
    QList<FileItem> rows = Test::itemsOfShapes(before);
    QList<FileItem> newRows;
    for (const QString &shape : after) {
        // The whole shape is looked up, size part included. "b" finds the old record and reuses
        // it, while "b:5" is not in the first list and gets a new one.
        const qsizetype at = before.indexOf(shape);
        newRows.append(at >= 0 ? rows.at(at) : Test::itemOfShape(shape));
    }
    QSet<QUrl> urls;
    // The names are given without a size part, yet "a" also covers the row "a:1", because both
    // have the same URL.
    for (const QString &name : named)
        urls.insert(Test::itemOfShape(name).url());
    const std::optional<RowChanges> changes = rowChangesBetween(rows, newRows, urls);
    QCOMPARE(changes.has_value(), found);
    // Data rows where nothing is found end here, so their counts are left empty and are not
    // compared.
    if (!changes)
        return;
    QCOMPARE((QList<int>{int(changes->changed.size()), int(changes->removedCount()),
                         int(changes->insertedCount())}),
             counts);
    // A row that moves is expressed as a removal and an insertion, so no list of places is
    // expected.
    QVERIFY(changes->placeOf.empty());
    applyRowChanges(rows, *changes);
    QCOMPARE(Test::shapesOfItems(rows), after);
}

// Two lists of rows paired by the rows' URLs (`rowDiff`) and made runs: applied to the
// first list they give the second, a row that moves going and coming again and a row that
// keeps its place with a new record changing in place.
void RowChangesTest::pairedRowsGiveTheNewRows_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<int>>("counts"); // changed, removed, inserted, runs

    const QStringList bdf{u"b"_s, u"d"_s, u"f"_s};
    QTest::newRow("nothing differs") << bdf << bdf << QList<int>{0, 0, 0, 0};
    QTest::newRow("appended") << bdf << QStringList{u"b"_s, u"d"_s, u"f"_s, u"g"_s, u"h"_s}
                              << QList<int>{0, 0, 2, 1};
    // Each of the four new rows has an old row between it and the next, so none can share a run.
    QTest::newRow("interleaved") << bdf << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s,
                                                       u"e"_s, u"f"_s, u"g"_s}
                                 << QList<int>{0, 0, 4, 4};
    QTest::newRow("removed") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s} << bdf.mid(0, 2)
                             << QList<int>{0, 3, 0, 3};
    QTest::newRow("changed in place")
        << bdf << QStringList{u"b:4"_s, u"d"_s, u"f:9"_s} << QList<int>{2, 0, 0, 0};
    // Moving a past the other four costs one removal and one insertion, hence two runs.
    QTest::newRow("moved") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
                           << QStringList{u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"a"_s}
                           << QList<int>{0, 1, 1, 2};
    // A row that moves with a new record comes with it, and is not also changed.
    QTest::newRow("moved and changed")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
        << QStringList{u"b:2"_s, u"e"_s, u"c"_s, u"d"_s, u"a:7"_s} << QList<int>{1, 2, 2, 4};
    QTest::newRow("empty before") << QStringList() << bdf << QList<int>{0, 0, 3, 1};
    QTest::newRow("empty after") << bdf << QStringList() << QList<int>{0, 3, 0, 1};
    // a changes, b and e go, bb and g come, and one of c and d has to move. Five runs show that it
    // is c: b and c go as one run and e as another, then bb, c and g are inserted at 1, 3 and 5.
    // Moving d instead would give four runs, as d would go together with e and come together with
    // bb.
    QTest::newRow("came, went, moved and changed")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}
        << QStringList{u"a:1"_s, u"bb"_s, u"d"_s, u"c"_s, u"f"_s, u"g"_s} << QList<int>{1, 3, 3, 5};
    // More runs than the list takes one by one: the new list is made in one pass.
    QStringList evens;
    QStringList all;
    for (int n = 0; n < 80; ++n) {
        all.append(u"n%1"_s.arg(n, 2, 10, QChar(u'0')));
        if (n % 2 == 0)
            evens.append(all.last());
    }
    // The 40 odd names each fall after a different even one, so there are as many runs as rows.
    // The next data row removes the same 40.
    QTest::newRow("interleaved, many") << evens << all << QList<int>{0, 0, 40, 40};
    QTest::newRow("every other goes") << all << evens << QList<int>{0, 40, 0, 40};
}

void RowChangesTest::pairedRowsGiveTheNewRows()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, counts);
    QList<FileItem> rows = Test::itemsOfShapes(before);
    // Unlike the compared lists above, these records are all built anew. Rows that look alike must
    // still count as unchanged, so the pairing cannot rely on a shared record.
    const QList<FileItem> newRows = Test::itemsOfShapes(after);
    // The second list is passed again because a RowDiff holds row numbers only, and the runs need
    // the records to insert.
    const RowChanges changes = rowChangesOf(rowDiff(rows, newRows), newRows);
    QCOMPARE((QList<int>{int(changes.changed.size()), int(changes.removedCount()),
                         int(changes.insertedCount()),
                         int(changes.removed.size() + changes.inserted.size())}),
             counts);
    QVERIFY(changes.placeOf.empty());
    applyRowChanges(rows, changes);
    QCOMPARE(Test::shapesOfItems(rows), after);
}

// The tests need no window system, so a core application is enough. The generated moc file is
// included after this because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(RowChangesTest)
#include "RowChangesTest.moc"
