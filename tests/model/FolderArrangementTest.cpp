#include "model/FolderArrangement.h"

#include "support/TestFiles.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Generous, a safety net and no target: the suite runs in parallel on a busy machine, where
// listing 12,000 files under the sanitizer has taken over 20 s.
constexpr int arrangeTimeout = 60'000;

// A view of an arrangement that shows whatever it is given.
class ShowingView final : public ArrangementObserver
{
public:
    bool showsFolderListing() const override { return true; }
    const FolderSizes &knownFolderSizes() const override { return sizes; }
    void rowsArranged(FolderArrangement &arrangement, const QSet<QUrl> *) override
    {
        ++shownCount;
        shown = arrangement.visible();
    }
    bool reorderRows(FolderArrangement &, QList<FileItem> &, const ListReorder &) override
    {
        return false;
    }
    bool editRows(FolderArrangement &,
                  QList<FileItem> &,
                  const ListingEdits &,
                  const QSet<QUrl> &) override
    {
        return false;
    }
    void rowsEdited(FolderArrangement &, bool) override {}
    void listingArranged(FolderArrangement &) override { ++listedCount; }
    void entriesArranged(FolderArrangement &, const ReadEntries &) override {}

    FolderSizes sizes;
    QList<FileItem> shown;
    int shownCount = 0;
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

} // namespace

class FolderArrangementTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void viewsAskingTheSameShareOneArrangement();
    void aSortOvertakenByAnotherOrderIsDropped();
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
    FolderArrangement *shared = FolderArrangement::attach(folder, false, descending, first, nullptr);
    shared->model()->load(FileSortOrder{}, {});
    QTRY_COMPARE_WITH_TIMEOUT(first.listedCount, 1, arrangeTimeout);
    QCOMPARE(namesOf(first.shown), (QStringList{u"d1"_s, u"c2"_s, u"b1"_s, u"a1"_s}));
    QCOMPARE(shared->sortsStarted(), 1);

    QCOMPARE(FolderArrangement::attach(folder, false, descending, second, nullptr), shared);
    QVERIFY(shared->isPresented());
    QCOMPARE(shared->observerCount(), 2);

    FolderArrangement *own =
        FolderArrangement::attach(folder, false, keyOf(SortKey::Name, false, u"1"_s), filtering,
                                  nullptr);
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
    // More than are sorted on the main thread.
    constexpr int count = 12'000;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1"_s.arg(i, 5, 10, QChar(u'0')))));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    ShowingView view;
    const auto ascending = keyOf(SortKey::Name, true);
    FolderArrangement *arrangement =
        FolderArrangement::attach(folder, false, ascending, view, nullptr);
    arrangement->model()->load(ascending.order, {});
    QTRY_COMPARE_WITH_TIMEOUT(view.listedCount, 1, arrangeTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!arrangement->isArranging(), arrangeTimeout);
    QCOMPARE(view.shown.size(), count);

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
    QCOMPARE(view.shown.last().name, u"f%1"_s.arg(count - 1, 5, 10, QChar(u'0')));
    FolderArrangement::detach(arrangement, view);
}

QTEST_GUILESS_MAIN(FolderArrangementTest)
#include "FolderArrangementTest.moc"
