#include "model/FolderArrangement.h"

#include "support/ItemShapes.h"
#include "support/LaneStall.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Generous, a safety net and no target: the suite runs in parallel on a busy machine, where
// listing 12,000 files under the sanitizer has taken over 20 s.
constexpr int arrangeTimeout = 60'000;

// A view of an arrangement that shows whatever it is given, and takes the steps from
// the rows it shows to the next ones on its own rows, as a folder view does.
class ShowingView final : public ArrangementObserver
{
public:
    bool showsFolderListing() const override { return true; }
    const FolderSizes &knownFolderSizes() const override { return sizes; }
    void rowsArranged(FolderArrangement &arrangement) override
    {
        ++shownCount;
        ++wholeCount;
        shown = arrangement.visible();
        revision = arrangement.rowsRevision();
    }
    void rowsChanged(FolderArrangement &arrangement, const RowChanges &changes) override
    {
        ++shownCount;
        if (revision == changes.from) {
            applyRowChanges(shown, changes);
            ++stepsTaken;
        } else {
            shown = arrangement.visible();
        }
        revision = changes.to;
    }
    void listingArranged(FolderArrangement &) override { ++listedCount; }
    void entriesArranged(FolderArrangement &, const ReadEntries &) override {}

    FolderSizes sizes;
    QList<FileItem> shown;
    std::optional<quint64> revision;
    int shownCount = 0;
    // Rows shown whole, not as steps from those shown.
    int wholeCount = 0;
    int stepsTaken = 0;
    int listedCount = 0;
};

FolderArrangement::Key keyOf(SortKey key, bool ascending, const QString &filter = {})
{
    FileSortOrder order;
    order.key = key;
    order.ascending = ascending;
    return {order, filter};
}

QStringList namesOf(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.displayName());
    return names;
}

// More files than are sorted on the main thread, named in order.
constexpr int manyFiles = 12'000;

QString manyFileName(int index) { return u"f%1"_s.arg(index, 5, 10, QChar(u'0')); }

bool writeManyFiles(const QTemporaryDir &dir)
{
    for (int i = 0; i < manyFiles; ++i) {
        if (!writeFile(dir.filePath(manyFileName(i))))
            return false;
    }
    return true;
}

// The shapes of a listing of `folder` read now, in `key`'s order and filtered by its text,
// as a view coming to the folder would show it.
QStringList freshShapes(const QUrl &folder, const FolderArrangement::Key &key)
{
    Result<QList<FileItem>> listing = QList<FileItem>();
    // The listing is read off the main thread, as the program reads it.
    std::thread reader([&] { listing = readSortedListing(folder, false, key.order, {}); });
    reader.join();
    QStringList shapes;
    if (!listing)
        return {u"(not listed)"_s};
    for (const QString &shape : shapesOfItems(*listing)) {
        if (shape.section(u':', 0, 0).contains(key.filter, Qt::CaseInsensitive))
            shapes.append(shape);
    }
    return shapes;
}

} // namespace

class FolderArrangementTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void viewsAskingTheSameShareOneArrangement();
    void aSortOvertakenByAnotherOrderIsDropped();
    void aViewJoiningInAnotherOrderFollowsTheWatch_data();
    void aViewJoiningInAnotherOrderFollowsTheWatch();
    void aNewOrderReachesTheViewAsSteps();
    void aFilteredArrangementTakesTheWatchAsSteps_data();
    void aFilteredArrangementTakesTheWatchAsSteps();
    void newerResultsReachTheViewAsSteps_data();
    void newerResultsReachTheViewAsSteps();
    void anArrangementInAnOrderOfItsOwnTakesTheWatch_data();
    void anArrangementInAnOrderOfItsOwnTakesTheWatch();
};

// One order and filter, one arrangement and one sort for every view asking it; another
// filter or an order by size is a view's own.
void FolderArrangementTest::viewsAskingTheSameShareOneArrangement()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : {u"b1"_s, u"a1"_s, u"c2"_s, u"d1"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    ShowingView first;
    ShowingView second;
    ShowingView filtering;
    ShowingView bySize;
    ShowingView bySizeToo;

    const auto descending = keyOf(SortKey::Name, false);
    FolderArrangement *shared =
        FolderArrangement::attach(folder, false, descending, first, nullptr);
    shared->model()->load(FileSortOrder{}, {});
    QTRY_COMPARE_WITH_TIMEOUT(first.listedCount, 1, arrangeTimeout);
    QCOMPARE(namesOf(first.shown), (QStringList{u"d1"_s, u"c2"_s, u"b1"_s, u"a1"_s}));
    QCOMPARE(shared->sortsStarted(), 1);

    QCOMPARE(FolderArrangement::attach(folder, false, descending, second, nullptr), shared);
    QVERIFY(shared->isPresented());
    QCOMPARE(shared->observerCount(), 2);

    FolderArrangement *own = FolderArrangement::attach(
        folder, false, keyOf(SortKey::Name, false, u"1"_s), filtering, nullptr);
    QVERIFY(own != shared);
    QCOMPARE(own->model(), shared->model());
    own->arrange();
    QCOMPARE(namesOf(filtering.shown), (QStringList{u"d1"_s, u"b1"_s, u"a1"_s}));
    // The order another view made is taken, not made again.
    QCOMPARE(own->sortsStarted(), 0);

    const auto largest = keyOf(SortKey::Size, false);
    FolderArrangement *sized = FolderArrangement::attach(folder, false, largest, bySize, nullptr);
    FolderArrangement *sizedToo =
        FolderArrangement::attach(folder, false, largest, bySizeToo, nullptr);
    QVERIFY(sizedToo != sized);

    // Each goes with its last view, and the model with the last arrangement.
    const QPointer<FolderModel> model = shared->model();
    const QPointer<FolderArrangement> watched = shared;
    FolderArrangement::detach(sized, bySize);
    FolderArrangement::detach(sizedToo, bySizeToo);
    FolderArrangement::detach(own, filtering);
    FolderArrangement::detach(shared, first);
    QVERIFY(watched);
    QVERIFY(model);
    FolderArrangement::detach(shared, second);
    QVERIFY(!watched);
    QVERIFY(!model);
}

// A sort into another order still running in the background when the view goes back to
// the order shown is dropped: the rows stay in the order asked for last.
void FolderArrangementTest::aSortOvertakenByAnotherOrderIsDropped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeManyFiles(dir));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    ShowingView view;
    const auto ascending = keyOf(SortKey::Name, true);
    FolderArrangement *arrangement =
        FolderArrangement::attach(folder, false, ascending, view, nullptr);
    arrangement->model()->load(ascending.order, {});
    QTRY_COMPARE_WITH_TIMEOUT(view.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
    QCOMPARE(view.shown.size(), manyFiles);

    for (int round = 0; round < 3; ++round) {
        // The view is the only one: the arrangement takes each key itself.
        QCOMPARE(FolderArrangement::attach(folder, false, keyOf(SortKey::Name, false), view,
                                           arrangement),
                 arrangement);
        arrangement->arrange();
        QVERIFY(arrangement->isArranging());
        QCOMPARE(FolderArrangement::attach(folder, false, ascending, view, arrangement),
                 arrangement);
        arrangement->arrange();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
    QCOMPARE(arrangement->order(), std::optional<FileSortOrder>(ascending.order));
    QCOMPARE(view.shown.first().name, u"f00000"_s);
    QCOMPARE(view.shown.last().name, manyFileName(manyFiles - 1));
    FolderArrangement::detach(arrangement, view);
}

void FolderArrangementTest::aViewJoiningInAnotherOrderFollowsTheWatch_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("joinerAscending");
    QTest::addColumn<QString>("joinerFilter");
    QTest::newRow("listing order, joined in reverse") << true << QString() << false << QString();
    QTest::newRow("listing order, joined filtered") << true << QString() << true << u"1"_s;
    QTest::newRow("reverse, joined in reverse and filtered")
        << false << QString() << false << u"1"_s;
    QTest::newRow("filtered, joined in listing order") << true << u"1"_s << true << QString();
}

// A second view joins the folder a first one shows, in another order or filter: as the
// watch reports files that came, went and were renamed, each view shows the folder's
// rows in its own order and filter, whether it takes the arrangement's steps or its rows.
void FolderArrangementTest::aViewJoiningInAnotherOrderFollowsTheWatch()
{
    QFETCH(bool, ascending);
    QFETCH(QString, filter);
    QFETCH(bool, joinerAscending);
    QFETCH(QString, joinerFilter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList names{u"b1"_s, u"a1"_s, u"c2"_s, u"d1"_s, u"e2"_s, u"f1"_s};
    for (const QString &name : std::as_const(names))
        QVERIFY(writeFile(dir.filePath(name)));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const auto expected = [&names](bool inAscending, const QString &containing) {
        QStringList shown;
        for (const QString &name : names) {
            if (name.contains(containing))
                shown.append(name);
        }
        std::sort(shown.begin(), shown.end());
        if (!inAscending)
            std::reverse(shown.begin(), shown.end());
        return shown;
    };

    ShowingView first;
    FolderArrangement *shown = FolderArrangement::attach(
        folder, false, keyOf(SortKey::Name, ascending, filter), first, nullptr);
    shown->model()->load(keyOf(SortKey::Name, true).order, {});
    QTRY_COMPARE_WITH_TIMEOUT(first.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(shown->model()->isWatching(), arrangeTimeout);
    QCOMPARE(namesOf(first.shown), expected(ascending, filter));

    ShowingView joiner;
    FolderArrangement *joined = FolderArrangement::attach(
        folder, false, keyOf(SortKey::Name, joinerAscending, joinerFilter), joiner, nullptr);
    QVERIFY(joined != shown);
    QCOMPARE(joined->model(), shown->model());
    joined->arrange();
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(joiner.shown), expected(joinerAscending, joinerFilter),
                              arrangeTimeout);

    // Files come between, before and after the rows shown, one goes, one is renamed.
    for (const QString &name : {u"a0"_s, u"c1"_s, u"g1"_s}) {
        QVERIFY(writeFile(dir.filePath(name)));
        names.append(name);
    }
    QVERIFY(QFile::remove(dir.filePath(u"d1"_s)));
    names.removeAll(u"d1"_s);
    QVERIFY(QFile::rename(dir.filePath(u"b1"_s), dir.filePath(u"e1"_s)));
    names.removeAll(u"b1"_s);
    names.append(u"e1"_s);

    QTRY_COMPARE_WITH_TIMEOUT(namesOf(first.shown), expected(ascending, filter), arrangeTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(joiner.shown), expected(joinerAscending, joinerFilter),
                              arrangeTimeout);
    QCOMPARE(namesOf(shown->visible()), namesOf(first.shown));
    QCOMPARE(namesOf(joined->visible()), namesOf(joiner.shown));
    // Each view took the watch's changes as steps, not as new rows, in any order and
    // under any filter.
    QVERIFY(first.stepsTaken > 0);
    QVERIFY(joiner.stepsTaken > 0);
    FolderArrangement::detach(joined, joiner);
    FolderArrangement::detach(shown, first);
}

// A new order of many rows, made in the background, reaches the view as the new place
// of each row, which its own rows take.
void FolderArrangementTest::aNewOrderReachesTheViewAsSteps()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeManyFiles(dir));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    ShowingView view;
    const auto ascending = keyOf(SortKey::Name, true);
    FolderArrangement *arrangement =
        FolderArrangement::attach(folder, false, ascending, view, nullptr);
    arrangement->model()->load(ascending.order, {});
    QTRY_COMPARE_WITH_TIMEOUT(view.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);

    QCOMPARE(
        FolderArrangement::attach(folder, false, keyOf(SortKey::Name, false), view, arrangement),
        arrangement);
    arrangement->arrange();
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
    QCOMPARE(view.stepsTaken, 1);
    QCOMPARE(view.shown.size(), manyFiles);
    QCOMPARE(view.shown.first().name, manyFileName(manyFiles - 1));
    QCOMPARE(namesOf(view.shown), namesOf(arrangement->visible()));
    FolderArrangement::detach(arrangement, view);
}

void FolderArrangementTest::aFilteredArrangementTakesTheWatchAsSteps_data()
{
    QTest::addColumn<bool>("many");
    QTest::newRow("filtered at once") << false;
    QTest::newRow("filtered in the background") << true;
}

// Under a filter, files that come, go, are renamed into and out of the filter or across
// the rows, and grow where they stand reach the view as steps from the rows it shows,
// which give the arrangement's rows; never as new rows.
void FolderArrangementTest::aFilteredArrangementTakesTheWatchAsSteps()
{
    QFETCH(bool, many);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (many)
        QVERIFY(writeManyFiles(dir));
    for (const QString &name : {u"a-keep"_s, u"b-other"_s, u"c-keep"_s, u"d-other"_s, u"e-keep"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    ShowingView view;
    const auto key = keyOf(SortKey::Name, true, u"keep"_s);
    FolderArrangement *arrangement = FolderArrangement::attach(folder, false, key, view, nullptr);
    arrangement->model()->load(key.order, {});
    QTRY_COMPARE_WITH_TIMEOUT(view.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(arrangement->model()->isWatching(), arrangeTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(view.shown),
                              (QStringList{u"a-keep"_s, u"c-keep"_s, u"e-keep"_s}),
                              arrangeTimeout);
    const int whole = view.wholeCount;

    const auto path = [&dir](const QString &name) { return dir.filePath(name); };
    const std::vector<std::pair<std::function<bool()>, QStringList>> steps{
        {[&] { return writeFile(path(u"b-keep"_s)); },
         {u"a-keep"_s, u"b-keep"_s, u"c-keep"_s, u"e-keep"_s}},
        {[&] { return QFile::remove(path(u"c-keep"_s)); },
         {u"a-keep"_s, u"b-keep"_s, u"e-keep"_s}},
        {[&] { return QFile::rename(path(u"d-other"_s), path(u"d-keep"_s)); },
         {u"a-keep"_s, u"b-keep"_s, u"d-keep"_s, u"e-keep"_s}},
        {[&] { return QFile::rename(path(u"a-keep"_s), path(u"a-other"_s)); },
         {u"b-keep"_s, u"d-keep"_s, u"e-keep"_s}},
        {[&] { return QFile::rename(path(u"b-keep"_s), path(u"f-keep"_s)); },
         {u"d-keep"_s, u"e-keep"_s, u"f-keep"_s}},
        {[&] { return writeFile(path(u"e-keep"_s), "grown"); },
         {u"d-keep"_s, u"e-keep:5"_s, u"f-keep"_s}},
    };
    for (const auto &[make, expected] : steps) {
        const int stepsTaken = view.stepsTaken;
        QVERIFY(make());
        QTRY_COMPARE_WITH_TIMEOUT(namesOf(view.shown), namesOf(itemsOfShapes(expected)),
                                  arrangeTimeout);
        if (expected.contains(u"e-keep:5"_s))
            QTRY_VERIFY_WITH_TIMEOUT(shapesOfItems(view.shown).contains(u"e-keep:5"_s),
                                     arrangeTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
        QVERIFY(view.stepsTaken > stepsTaken);
        QCOMPARE(view.revision, arrangement->rowsRevision());
        QCOMPARE(shapesOfItems(view.shown), shapesOfItems(arrangement->visible()));
        QVERIFY(view.shown == arrangement->visible());
    }
    QCOMPARE(view.wholeCount, whole);
    FolderArrangement::detach(arrangement, view);
}

void FolderArrangementTest::newerResultsReachTheViewAsSteps_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("compared at once") << 40;
    QTest::newRow("compared in the background") << 6000;
}

// Newer lists of the same results, found in no order, reach the view as steps from the
// rows it shows, which give the arrangement's rows: a list overtaken by a newer one before
// it is shown is dropped, and results of a new search come whole.
void FolderArrangementTest::newerResultsReachTheViewAsSteps()
{
    QFETCH(int, count);
    // Every other result at first; later lists bring those between and lose some.
    const auto results = [](int count, int step, int from, int lost) {
        QList<FileItem> items;
        for (int n = from; n < count; n += step) {
            if (lost == 0 || n % lost != 0)
                items.append(itemOfShape(u"r%1"_s.arg(n, 5, 10, QChar(u'0'))));
        }
        // As a search finds them: not in their order.
        std::reverse(items.begin(), items.end());
        return items;
    };
    const auto sortedNames = [](QList<FileItem> items) {
        QStringList names = namesOf(items);
        names.sort();
        return names;
    };
    ShowingView view;
    FolderArrangement arrangement(view);
    arrangement.setKey(keyOf(SortKey::Name, true));
    arrangement.replace(results(count, 2, 0, 0), std::nullopt);
    arrangement.arrange();
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement.isArranging(), arrangeTimeout);
    QCOMPARE(view.wholeCount, 1);
    QCOMPARE(namesOf(view.shown), sortedNames(results(count, 2, 0, 0)));

    arrangement.replaceComparing(results(count, 1, 0, 0));
    arrangement.arrange();
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement.isArranging(), arrangeTimeout);
    QCOMPARE(view.stepsTaken, 1);
    QCOMPARE(namesOf(view.shown), sortedNames(results(count, 1, 0, 0)));

    // Two lists one after the other: the second is compared with the rows shown.
    arrangement.replaceComparing(results(count, 1, 0, 7));
    arrangement.arrange();
    arrangement.replaceComparing(results(count, 1, 0, 5));
    arrangement.arrange();
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement.isArranging(), arrangeTimeout);
    QCOMPARE(view.wholeCount, 1);
    QCOMPARE(view.stepsTaken, count > 4000 ? 2 : 3);
    QCOMPARE(namesOf(view.shown), sortedNames(results(count, 1, 0, 5)));
    QCOMPARE(namesOf(view.shown), namesOf(arrangement.visible()));

    // Another search's results.
    arrangement.replace(results(count, 3, 1, 0), std::nullopt);
    arrangement.arrange();
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement.isArranging(), arrangeTimeout);
    QCOMPARE(view.wholeCount, 2);
    QCOMPARE(namesOf(view.shown), sortedNames(results(count, 3, 1, 0)));
}

void FolderArrangementTest::anArrangementInAnOrderOfItsOwnTakesTheWatch_data()
{
    QTest::addColumn<bool>("many");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<SortKey>("sortKey");
    QTest::newRow("few, filtered meanwhile") << false << false << u"1"_s << SortKey::Name;
    QTest::newRow("few, sorted by size meanwhile") << false << false << QString() << SortKey::Size;
    QTest::newRow("many, filtered meanwhile") << true << false << u"1"_s << SortKey::Name;
    QTest::newRow("many, sorted by size meanwhile") << true << false << QString() << SortKey::Size;
    QTest::newRow("many, sorted by date meanwhile")
        << true << false << QString() << SortKey::Modified;
    QTest::newRow("many, sorted as listed meanwhile") << true << true << QString() << SortKey::Name;
}

// Two views show a folder in reverse, an order of their own beside the listing's. Files
// are made, deleted, renamed and grown in quick batches, the next one coming while the
// one before is still being put into the arrangement's list (in the background when the
// items are many); meanwhile one view moves to another order or filter. At rest each
// view shows a listing read afresh in its order and filter, and took the watch's changes
// as steps from the rows it showed.
void FolderArrangementTest::anArrangementInAnOrderOfItsOwnTakesTheWatch()
{
    QFETCH(bool, many);
    QFETCH(bool, ascending);
    QFETCH(QString, filter);
    QFETCH(SortKey, sortKey);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (many) {
        QVERIFY(writeManyFiles(dir));
    } else {
        for (int i = 0; i < 12; ++i)
            QVERIFY(writeFile(dir.filePath(manyFileName(i))));
    }
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const auto path = [&dir](const QString &name) { return dir.filePath(name); };

    // The model lists the folder by name; a view shows it so.
    ShowingView listed;
    const auto listingKey = keyOf(SortKey::Name, true);
    FolderArrangement *listing =
        FolderArrangement::attach(folder, false, listingKey, listed, nullptr);
    listing->model()->load(listingKey.order, {});
    QTRY_COMPARE_WITH_TIMEOUT(listed.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(listing->model()->isWatching(), arrangeTimeout);

    // Two views share the reverse order, a list of its own.
    ShowingView staying;
    ShowingView moving;
    const auto reverse = keyOf(SortKey::Name, false);
    FolderArrangement *own = FolderArrangement::attach(folder, false, reverse, staying, nullptr);
    QVERIFY(own != listing);
    own->arrange();
    QCOMPARE(FolderArrangement::attach(folder, false, reverse, moving, nullptr), own);
    QTRY_VERIFY_WITH_TIMEOUT(!own->isArranging(), arrangeTimeout);
    QCOMPARE(shapesOfItems(staying.shown), freshShapes(folder, reverse));
    // The second view came to rows shown already.
    QVERIFY(own->isPresented());
    moving.shown = own->visible();
    moving.revision = own->rowsRevision();

    // The listing's view shows a change once the model has it.
    const auto modelTook = [&] {
        const QStringList expected = freshShapes(folder, listingKey);
        return QTest::qWaitFor([&] { return shapesOfItems(listed.shown) == expected; },
                               arrangeTimeout);
    };
    const auto atRest = [&](FolderArrangement *arrangement, const ShowingView &view,
                            const FolderArrangement::Key &key) {
        QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
        QVERIFY(arrangement->isPresented());
        QCOMPARE(shapesOfItems(arrangement->visible()), freshShapes(folder, key));
        QCOMPARE(view.revision, arrangement->rowsRevision());
        QCOMPARE(shapesOfItems(view.shown), shapesOfItems(arrangement->visible()));
        QVERIFY(view.shown == arrangement->visible());
    };

    {
        // Two batches, the second read while the first waits for the worker.
        LaneStall stall(IoExecutor::Lane::Listing);
        stall.arm();
        const int steps = staying.stepsTaken;
        const int whole = staying.wholeCount;
        QVERIFY(writeFile(path(u"f00000a"_s)));
        QVERIFY(writeFile(path(u"a-made"_s)));
        QVERIFY(writeFile(path(u"g-made"_s)));
        QVERIFY(modelTook());
        QCOMPARE(own->isArranging(), many);
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), many ? 1 : 0, arrangeTimeout);
        QVERIFY(QFile::remove(path(manyFileName(3))));
        QVERIFY(QFile::rename(path(manyFileName(5)), path(u"h-renamed"_s)));
        QVERIFY(modelTook());
        QCOMPARE(own->isArranging(), many);
        stall.release();
        atRest(own, staying, reverse);
        atRest(own, moving, reverse);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(staying.stepsTaken > steps);
        QCOMPARE(staying.wholeCount, whole);
    }

    // A view moves to another order or filter between two batches not yet taken: its
    // new order lands while the first batch is still being put into the list it was made
    // from.
    const auto moved = keyOf(sortKey, ascending, filter);
    FolderArrangement *movedTo = nullptr;
    {
        LaneStall stall(IoExecutor::Lane::Listing);
        stall.arm();
        QVERIFY(writeFile(path(manyFileName(1)), "grown"));
        QVERIFY(writeFile(path(u"f00007b1"_s)));
        QVERIFY(modelTook());
        movedTo = FolderArrangement::attach(folder, false, moved, moving, own);
        QVERIFY(movedTo != own);
        // The batch is being put into both lists, the one left and the one made from it.
        const bool madeOne = movedTo != listing;
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), many ? (madeOne ? 2 : 1) : 0, arrangeTimeout);
        stall.disarm();
        movedTo->arrange();
        QTRY_VERIFY_WITH_TIMEOUT(movedTo->order() == moved.order, arrangeTimeout);
        QVERIFY(QFile::remove(path(u"a-made"_s)));
        QVERIFY(QFile::rename(path(u"g-made"_s), path(u"e-renamed1"_s)));
        QVERIFY(writeFile(path(u"z-made1"_s), "z"));
        QVERIFY(modelTook());
        stall.release();
        atRest(own, staying, reverse);
        atRest(movedTo, moving, moved);
        if (QTest::currentTestFailed())
            return;
    }

    // At rest, the next batch comes as steps again.
    const int steps = moving.stepsTaken;
    const int whole = moving.wholeCount;
    QVERIFY(writeFile(path(u"f00002x1"_s)));
    QVERIFY(QFile::remove(path(manyFileName(9))));
    QVERIFY(modelTook());
    atRest(own, staying, reverse);
    atRest(movedTo, moving, moved);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(moving.stepsTaken > steps);
    QCOMPARE(moving.wholeCount, whole);

    FolderArrangement::detach(movedTo, moving);
    FolderArrangement::detach(own, staying);
    FolderArrangement::detach(listing, listed);
}

QTEST_GUILESS_MAIN(FolderArrangementTest)
#include "FolderArrangementTest.moc"
