/*
 * Checks how lists of file items are put in order, partly against hand-written results and partly
 * by making two routes to the same order agree. The whole-list sort is held against a stable sort
 * that uses the pairwise comparison, and direct name comparison against collation keys, so a
 * change to an ordering rule has to reach both sides of each pair. The data functions build rows
 * of input, and Qt Test runs the matching test once for each row. The class has no fields, so no
 * test depends on what another left behind.
 */
#include "model/SortOrder.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace Vorel;
using namespace Qt::StringLiterals;

// Qt Test pairs a slot with its data by name: ordering_data fills the table that ordering fetches
// from, so the two must be renamed together.
class SortOrderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValues();
    void ordering_data();
    void ordering();
    void sortItemsAgreesWithSortsBefore();
    void namesCompareAsTheirCollationKeys_data();
    void namesCompareAsTheirCollationKeys();
    void optionalDates_data();
    void optionalDates();
    void reorderPutsEveryRecordInItsPlace_data();
    void reorderPutsEveryRecordInItsPlace();
};

namespace {

// Builds a record from a few sort-relevant values. A folder ignores the size and kind passed in:
// it gets no size and the kind "Folder". Without modifiedSeconds the date is never set, which is
// how the undated rows are made. The URL comes from the name, so two records with one name also
// share a URL unless the caller replaces it.
FileItem make(const QString &name,
              bool folder = false,
              std::optional<qint64> size = {},
              std::optional<qint64> modifiedSeconds = {},
              const QString &kind = u"Document"_s)
{
    FileItem item;
    item.name = name;
    item.setUrl(QUrl::fromLocalFile(u"/f/"_s + name));
    item.isFolder = folder;
    item.size = folder ? std::nullopt : size;
    if (modifiedSeconds)
        item.setModified(QDateTime::fromSecsSinceEpoch(*modifiedSeconds, Qt::UTC));
    item.setKind(folder ? u"Folder"_s : kind);
    return item;
}

// Takes the list by value, so the sort works on a copy and the caller's items keep their order for
// a second check.
QStringList
namesAfterSort(QList<FileItem> items, const FileSortOrder &order, const FolderSizes &sizes)
{
    sortItems(items, order, sizes);
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.name);
    return names;
}

} // namespace

void SortOrderTest::rawValues()
{
    // Each key must survive the trip to text and back, so two keys with the same raw text would
    // fail here.
    for (SortKey key : allSortKeys)
        QCOMPARE(sortKeyFromRawValue(sortKeyRawValue(key)), std::optional<SortKey>(key));
    // The round trip alone would still pass if the text changed, so one spelling is pinned.
    QCOMPARE(sortKeyRawValue(SortKey::Modified), u"modified"_s);
    // Unknown text gives an empty optional rather than a default key, and so does a null string.
    QVERIFY(!sortKeyFromRawValue(u"Name"_s));
    QVERIFY(!sortKeyFromRawValue(QString()));
}

void SortOrderTest::ordering_data()
{
    QTest::addColumn<QList<FileItem>>("items");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("foldersFirst");
    QTest::addColumn<QStringList>("expected");

    // These names separate value order from character order: compared by character, "file10" would
    // precede "file2" and "Beta" would precede "alpha".
    const QList<FileItem> numbered{make(u"file10"_s), make(u"file2"_s), make(u"Beta"_s),
                                   make(u"alpha"_s)};
    QTest::newRow("numbers by value, case ignored")
        << numbered << int(SortKey::Name) << true << true
        << QStringList{u"alpha"_s, u"Beta"_s, u"file2"_s, u"file10"_s};
    QTest::newRow("name descending") << numbered << int(SortKey::Name) << false << true
                                     << QStringList{u"file10"_s, u"file2"_s, u"Beta"_s, u"alpha"_s};

    // The folder has no size, so its place shows which rule wins. With folders first it leads even
    // when large sizes come first; without that, it goes after both sized files.
    const QList<FileItem> mixed{make(u"big"_s, false, 900), make(u"dir"_s, true),
                                make(u"small"_s, false, 10)};
    QTest::newRow("folders first even by size descending")
        << mixed << int(SortKey::Size) << false << true
        << QStringList{u"dir"_s, u"big"_s, u"small"_s};
    QTest::newRow("without folders first, unsized folder last")
        << mixed << int(SortKey::Size) << true << false
        << QStringList{u"small"_s, u"big"_s, u"dir"_s};

    // Size 0 is a value and a missing size is not. Ascending gives 0, 3, none and descending gives
    // 3, 0, none, so only the sized items change places.
    const QList<FileItem> empty{make(u"dir"_s, true), make(u"empty"_s, false, 0),
                                make(u"some"_s, false, 3)};
    QTest::newRow("an empty file has a size, an unsized folder none")
        << empty << int(SortKey::Size) << true << false
        << QStringList{u"empty"_s, u"some"_s, u"dir"_s};
    QTest::newRow("an empty file has a size, descending too")
        << empty << int(SortKey::Size) << false << false
        << QStringList{u"some"_s, u"empty"_s, u"dir"_s};

    // Descending size puts c (7) first; a and b tie at 5 and stay in ascending name order, because
    // the direction doesn't apply to the tie-break.
    const QList<FileItem> sameSize{make(u"b"_s, false, 5), make(u"a"_s, false, 5),
                                   make(u"c"_s, false, 7)};
    QTest::newRow("equal sizes by name ascending, even descending")
        << sameSize << int(SortKey::Size) << false << true << QStringList{u"c"_s, u"a"_s, u"b"_s};

    // The undated pair is listed b before a, so a sort that merely kept input order among undated
    // items would fail. Both directions expect them last, as a before b.
    const QList<FileItem> dated{make(u"undated-b"_s), make(u"old"_s, false, 1, 100),
                                make(u"undated-a"_s), make(u"new"_s, false, 1, 200)};
    QTest::newRow("modified descending, undated last by name")
        << dated << int(SortKey::Modified) << false << true
        << QStringList{u"new"_s, u"old"_s, u"undated-a"_s, u"undated-b"_s};
    QTest::newRow("modified ascending, undated last")
        << dated << int(SortKey::Modified) << true << true
        << QStringList{u"old"_s, u"new"_s, u"undated-a"_s, u"undated-b"_s};

    const QList<FileItem> kinds{make(u"z"_s, false, 1, std::nullopt, u"PNG image"_s),
                                make(u"y"_s, false, 1, std::nullopt, u"Archive"_s),
                                make(u"x"_s, false, 1, std::nullopt, u"PNG image"_s)};
    QTest::newRow("kind, ties by name")
        << kinds << int(SortKey::Kind) << true << true << QStringList{u"y"_s, u"x"_s, u"z"_s};
}

void SortOrderTest::ordering()
{
    QFETCH(QList<FileItem>, items);
    QFETCH(int, key);
    QFETCH(bool, ascending);
    QFETCH(bool, foldersFirst);
    QFETCH(QStringList, expected);
    // The key travels through the table as an int and becomes a SortKey again here.
    const FileSortOrder order{SortKey(key), ascending, foldersFirst};
    QCOMPARE(namesAfterSort(items, order, {}), expected);

    // The pairwise comparison alone gives the same order.
    std::stable_sort(items.begin(), items.end(), [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, order);
    });
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.name);
    QCOMPARE(names, expected);
}

void SortOrderTest::sortItemsAgreesWithSortsBefore()
{
    // Enough items for the sort to run in several parallel runs that are then
    // merged, with folder sizes filled in for some folders: a computed size
    // sorts the folder by that value.
    std::mt19937 random(7);
    QList<FileItem> items;
    FolderSizes sizes;
    for (int i = 0; i < 17000; ++i) {
        const bool folder = random() % 5 == 0;
        // With 17000 items and only 3000 numbers, names must repeat, and sizes and dates have just
        // 50 and 10 values. The many ties exercise the tie-breaks as well as the main key.
        FileItem item = make(u"Item %1 é"_s.arg(random() % 3000), folder, qint64(random() % 50),
                             qint64(random() % 10));
        // Gives each record its own URL, so the checks below can tell records with equal names
        // apart. It has to come before the insert, which files the folder's size under this URL.
        item.setUrl(QUrl::fromLocalFile(u"/f/%1"_s.arg(i)));
        // Only some folders get a computed size, so sized and unsized folders meet in the same
        // sort.
        if (folder && random() % 2)
            sizes.insert(item.url(), qint64(random() % 50));
        items.append(item);
    }
    for (SortKey key : allSortKeys) {
        for (bool ascending : {true, false}) {
            // Varies foldersFirst without a third loop. For Kind ascending it is true != true, so
            // false; for the other keys ascending gives true != false, so true. Descending gives
            // the opposite in each case.
            const FileSortOrder order{key, ascending, ascending != (key == SortKey::Kind)};
            QList<FileItem> fast = items;
            sortItems(fast, order, sizes);
            QList<FileItem> reference = items;
            std::stable_sort(reference.begin(), reference.end(),
                             [&](const FileItem &a, const FileItem &b) {
                                 return sortsBefore(a, b, order, sizes);
                             });
            // Sorted into a new list, the shared original keeping its order.
            const QList<FileItem> shared = items;
            const QList<FileItem> copy = sortedItems(shared, order, sizes);
            // Compares addresses, not contents: both lists must still point at the same buffer,
            // which shows that sorting did not detach or rearrange the shared one.
            QCOMPARE(shared.constData(), items.constData());
            QCOMPARE(copy.size(), items.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                QCOMPARE(fast[i].url(), reference[i].url());
                QCOMPARE(copy[i].url(), reference[i].url());
            }
        }
    }
}

void SortOrderTest::optionalDates_data()
{
    // With one date missing, the expected sign flips with the direction. A caller that reverses
    // the result for descending order therefore still puts the undated side last: 1 for "only a,
    // descending" becomes -1, and a comes first.
    QTest::addColumn<bool>("hasA");
    QTest::addColumn<bool>("hasB");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("expected");
    QTest::newRow("both, earlier first") << true << true << true << -1;
    QTest::newRow("only a, ascending") << true << false << true << -1;
    QTest::newRow("only a, descending") << true << false << false << 1;
    QTest::newRow("only b, ascending") << false << true << true << 1;
    QTest::newRow("only b, descending") << false << true << false << -1;
    QTest::newRow("neither") << false << false << true << 0;
}

void SortOrderTest::optionalDates()
{
    QFETCH(bool, hasA);
    QFETCH(bool, hasB);
    QFETCH(bool, ascending);
    QFETCH(int, expected);
    const auto a = hasA ? std::optional(QDateTime::fromSecsSinceEpoch(10, Qt::UTC)) : std::nullopt;
    const auto b = hasB ? std::optional(QDateTime::fromSecsSinceEpoch(20, Qt::UTC)) : std::nullopt;
    // The result is compared as an exact number, so -1, 0 and 1 are required, not just the right
    // sign.
    QCOMPARE(compareOptionalDates(a, b, FileSortOrder{SortKey::Modified, ascending, true}),
             expected);
}

void SortOrderTest::reorderPutsEveryRecordInItsPlace_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shape");
    // Records are dealt into blocks of 4,096 places: one block, one record more or
    // less than a block, and several blocks with a part-filled last one.
    for (const int count : {2, 4095, 4096, 4097, 3 * 4096 + 17}) {
        for (const QString &shape : {u"shuffled"_s, u"reversed"_s, u"one cycle"_s, u"in place"_s})
            QTest::addRow("%d %s", count, qPrintable(shape)) << count << shape;
    }
}

void SortOrderTest::reorderPutsEveryRecordInItsPlace()
{
    QFETCH(int, count);
    QFETCH(QString, shape);
    QList<FileItem> items;
    for (int i = 0; i < count; ++i) {
        // Every third record is a folder without a size and every fifth has a tag, so neighbours
        // differ in more than their names and a record moved only in part would show.
        FileItem item = make(u"item %1"_s.arg(i), i % 3 == 0, i);
        if (i % 5 == 0)
            item.tagNames = QStringList{u"tag %1"_s.arg(i)};
        items.append(item);
    }
    // order[i] is the old index of the record that belongs at place i. Left as filled here, it is
    // the "in place" shape, where nothing moves.
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (shape == u"shuffled"_s)
        std::shuffle(order.begin(), order.end(), std::mt19937(count));
    else if (shape == u"reversed"_s)
        std::reverse(order.begin(), order.end());
    else if (shape == u"one cycle"_s)
        std::rotate(order.begin(), order.begin() + 1, order.end());
    // Keeps the original records to compare with. Detaching then gives items a buffer of its own,
    // so the records being moved are not the ones the expected values are read from.
    const QList<FileItem> before = items;
    items.detach();
    reorderItems(items, order);
    QCOMPARE(items.size(), qsizetype(count));
    for (int i = 0; i < count; ++i) {
        // Reads order again after the call, so the check relies on reorderItems leaving the
        // caller's vector unchanged.
        const FileItem &expected = before.at(order[size_t(i)]);
        QCOMPARE(items.at(i).name, expected.name);
        QCOMPARE(items.at(i).url(), expected.url());
        QCOMPARE(items.at(i).isFolder, expected.isFolder);
        QCOMPARE(items.at(i).size, expected.size);
        QCOMPARE(items.at(i).tagNames.list(), expected.tagNames.list());
    }
}

void SortOrderTest::namesCompareAsTheirCollationKeys_data()
{
    // The rows carry no expected result, since the collation keys supply it. They pair names where
    // digits, case, punctuation or accents could make the two routes disagree.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("numbers by value") << QStringLiteral("file2") << QStringLiteral("file10");
    QTest::newRow("case ignored") << QStringLiteral("alpha") << QStringLiteral("Beta");
    QTest::newRow("only case apart") << QStringLiteral("Read") << QStringLiteral("read");
    QTest::newRow("leading zeros") << QStringLiteral("x01") << QStringLiteral("x1");
    QTest::newRow("space and hyphen") << QStringLiteral("a b") << QStringLiteral("a-b");
    QTest::newRow("punctuation before letters") << QStringLiteral("_x") << QStringLiteral("x");
    QTest::newRow("dot and digit") << QStringLiteral("a.txt") << QStringLiteral("a1.txt");
    QTest::newRow("a name and its longer self")
        << QStringLiteral("zeta") << QStringLiteral("Zeta2");
    QTest::newRow("beyond ASCII") << QStringLiteral("\u00e9t\u00e9") << QStringLiteral("ete");
    QTest::newRow("one beyond ASCII") << QStringLiteral("b") << QStringLiteral("\u00e1");
}

// Two names compare as their collation keys do, whether plain keys or the collator
// compare them: a row put in place by the watch lands where a listing sorts it.
void SortOrderTest::namesCompareAsTheirCollationKeys()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // A comparison promises only a sign, not a size, so both results are reduced to -1, 0 or 1
    // before they are matched.
    const auto sign = [](int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); };
    const int byKeys = sign(nameSortKey(a).compare(nameSortKey(b)));
    QCOMPARE(sign(compareNames(a, b)), byKeys);
    // Swapping the names must turn the sign round, and a tie must stay 0; a sort needs this
    // symmetry to give a consistent order.
    QCOMPARE(sign(compareNames(b, a)), -byKeys);
}

// Runs the tests with a core application and no GUI. The generated moc file is included after it
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(SortOrderTest)
#include "SortOrderTest.moc"
