#include "model/FolderModel.h"

#include "support/TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Generous: the suite runs in parallel on a busy machine.
constexpr int listingTimeout = 10'000;

QStringList namesOf(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.displayName());
    return names;
}

// Shows a folder the way a pane does: takes each listing whole, and puts entries
// read again into its own copy.
class ShowingObserver final : public FolderModelObserver
{
public:
    bool showsFolderListing() const override { return !showsResults; }
    void folderListed(FolderModel &model) override
    {
        listedFolders.append(model.folder());
        items = model.items();
        order = model.itemsOrder();
        revision = model.listingRevision();
    }
    void entriesRead(const MergedEntries &merged) override
    {
        ++mergeCount;
        if (revision == merged.baseRevision) {
            items = merged.items;
            revision = merged.revision;
        } else {
            applyListingEdits(items, listingEdits(items, merged.entries, order, {}));
        }
    }

    QList<FileItem> items;
    // The model's listing revision `items` is, when it is.
    std::optional<quint64> revision;
    std::optional<FileSortOrder> order;
    QList<QUrl> listedFolders;
    bool showsResults = false;
    int mergeCount = 0;
};

} // namespace

class FolderModelTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void whenListed_data();
    void whenListed();
    void mergesWatchedEntries();
    void sharedByItsObservers();
    void sharesAnOrderWhileItIsHeld();
};

void FolderModelTest::whenListed_data()
{
    QTest::addColumn<bool>("contextGoes");
    QTest::addColumn<bool>("runs");
    QTest::newRow("after the listing") << false << true;
    QTest::newRow("dropped with its context") << true << false;
}

void FolderModelTest::whenListed()
{
    QFETCH(bool, contextGoes);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"first/a.txt"_s)));
    const QUrl first = QUrl::fromLocalFile(dir.filePath(u"first"_s));
    ShowingObserver observer;
    FolderModel *model = FolderModel::attach(first, false, observer);
    model->load({}, {});
    QStringList seen;
    auto context = std::make_unique<QObject>();
    model->whenListed(context.get(), [&] { seen = namesOf(observer.items); });
    if (contextGoes)
        context.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), listingTimeout);
    QCOMPARE(observer.listedFolders, QList<QUrl>{first});
    QCOMPARE(seen, runs ? QStringList{u"a.txt"_s} : QStringList());
    FolderModel::detach(model, observer);
}

void FolderModelTest::mergesWatchedEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    ShowingObserver observer;
    FolderModel *model = FolderModel::attach(QUrl::fromLocalFile(dir.path()), false, observer);
    QSignalSpy merged(model, &FolderModel::entriesMerged);
    model->load({}, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading() && model->isWatching(), listingTimeout);
    QCOMPARE(namesOf(observer.items), QStringList{u"b.txt"_s});
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"c.txt"_s)));
    // Read again entry by entry and put in their places, without listing the folder.
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(observer.items),
                              (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}), listingTimeout);
    QVERIFY(merged.size() >= 1);
    QCOMPARE(observer.listedFolders.size(), 1);
    // The model's own listing took the entries too.
    QCOMPARE(namesOf(model->items()), namesOf(observer.items));
    FolderModel::detach(model, observer);
}

void FolderModelTest::sharedByItsObservers()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    const int alive = FolderModel::liveCount();
    ShowingObserver first;
    ShowingObserver second;
    FolderModel *model = FolderModel::attach(QUrl::fromLocalFile(dir.path()), false, first);
    // Another spelling of the same folder finds the same model.
    QCOMPARE(FolderModel::attach(QUrl::fromLocalFile(dir.path() + u"/./"_s), false, second), model);
    // Hidden files listed or not are two listings.
    QVERIFY(FolderModel::find(QUrl::fromLocalFile(dir.path()), true) == nullptr);
    QCOMPARE(model->observerCount(), 2);
    QCOMPARE(FolderModel::liveCount(), alive + 1);
    model->load({}, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading() && model->isWatching(), listingTimeout);
    QCOMPARE(namesOf(first.items), QStringList{u"b.txt"_s});
    QCOMPARE(namesOf(second.items), QStringList{u"b.txt"_s});
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(first.items), (QStringList{u"a.txt"_s, u"b.txt"_s}),
                              listingTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(second.items), (QStringList{u"a.txt"_s, u"b.txt"_s}),
                              listingTimeout);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);

    const QPointer<FolderModel> watched = model;
    FolderModel::detach(model, first);
    QVERIFY(watched);
    FolderModel::detach(model, second);
    QVERIFY(!watched);
    QCOMPARE(FolderModel::liveCount(), alive);
    QVERIFY(FolderModel::find(QUrl::fromLocalFile(dir.path()), false) == nullptr);
}

// Two views of a folder in one order sort it once: the second takes the first's list
// while the first still holds it, and never a list older than the last merge.
void FolderModelTest::sharesAnOrderWhileItIsHeld()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    ShowingObserver first;
    ShowingObserver second;
    FolderModel *model = FolderModel::attach(QUrl::fromLocalFile(dir.path()), false, first);
    FolderModel::attach(QUrl::fromLocalFile(dir.path()), false, second);
    const FileSortOrder byName;
    model->load(byName, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading() && model->isWatching(), listingTimeout);
    // The listing itself is in the order it was asked in.
    QCOMPARE(model->itemsIn(byName)->constData(), model->items().constData());

    FileSortOrder descending;
    descending.ascending = false;
    QVERIFY(!model->itemsIn(descending));
    // A view shows the listing in another order.
    QList<FileItem> shown = model->items();
    sortItems(shown, descending, {});
    model->shareOrder(shown, descending);
    {
        const std::optional<QList<FileItem>> taken = model->itemsIn(descending);
        QVERIFY(taken);
        QCOMPARE(taken->constData(), shown.constData());
        QCOMPARE(namesOf(*taken), (QStringList{u"c.txt"_s, u"b.txt"_s, u"a.txt"_s}));
    }
    // Each view counts its own folder sizes: an order by size is never shared.
    FileSortOrder bySize;
    bySize.key = SortKey::Size;
    model->shareOrder(shown, bySize);
    QVERIFY(!model->itemsIn(bySize));

    // Held by no view any more, the list is let go.
    shown = {};
    QVERIFY(!model->itemsIn(descending));
    // A merge of the watch's changes makes every shared order stale.
    shown = model->items();
    sortItems(shown, descending, {});
    model->shareOrder(shown, descending);
    QVERIFY(model->itemsIn(descending));
    QSignalSpy merged(model, &FolderModel::entriesMerged);
    QVERIFY(writeFile(dir.filePath(u"d.txt"_s)));
    QVERIFY(merged.wait(listingTimeout));
    QVERIFY(!model->itemsIn(descending));
    FolderModel::detach(model, first);
    FolderModel::detach(model, second);
}

QTEST_GUILESS_MAIN(FolderModelTest)
#include "FolderModelTest.moc"
