#include "model/FolderModel.h"

#include "model/FolderListing.h"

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
    bool holdsListing(const QList<FileItem> &listing) const override
    {
        return items.constData() == listing.constData() && items.size() == listing.size();
    }
    void folderListed(FolderModel &model) override
    {
        listedFolders.append(model.folder());
        items = model.items();
        listed = items;
        order = model.itemsOrder();
    }
    std::optional<QList<FileItem>> entriesRead(const MergedEntries &merged) override
    {
        ++mergeCount;
        if (merged.items && merged.isBaseOf(items))
            items = *merged.items;
        else if (merged.isBaseOf(items))
            applyListingEdits(items, merged.edits);
        else
            applyListingEdits(items, listingEdits(items, merged.entries, order, {}));
        return items;
    }

    QList<FileItem> items;
    QList<FileItem> listed; // the records as the listing brought them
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
    void detailsArriveAfterTheRows_data();
    void detailsArriveAfterTheRows();
    void watchedChangeDuringDetailsStands();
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


namespace {

const FileItem *named(const QList<FileItem> &items, const QString &name)
{
    for (const FileItem &item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

} // namespace

void FolderModelTest::detailsArriveAfterTheRows_data()
{
    QTest::addColumn<SortKey>("key");
    QTest::newRow("by name") << SortKey::Name;
    QTest::newRow("by kind") << SortKey::Kind;
}

void FolderModelTest::detailsArriveAfterTheRows()
{
    // The listing brings rows with types by name and no tags; the types by content
    // and the tags follow as merges into the same rows, never a second listing, and
    // an order by kind puts the rows whose kind changed in their places.
    QFETCH(SortKey, key);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"a-picture.q7z"_s),
                      QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29)));
    QVERIFY(writeFile(dir.filePath(u"b-paper.q7z"_s), "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"));
    QVERIFY(writeFile(dir.filePath(u"c-script.q7z"_s), "#!/bin/sh\necho hello\n"));
    QVERIFY(writeFile(dir.filePath(u"d-notes.txt"_s), "words\n"));
    const bool hasTags = setTags(dir.filePath(u"d-notes.txt"_s), "Green");
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const FileSortOrder order{key, true, true};

    ShowingObserver observer;
    FolderModel *model = FolderModel::attach(folder, false, observer);
    QSignalSpy detailsRead(model, &FolderModel::detailsRead);
    model->load(order, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), listingTimeout);
    QCOMPARE(observer.listed.size(), 4);
    QVERIFY(named(observer.listed, u"a-picture.q7z"_s)->contentType() != u"image/png"_s);
    QVERIFY(named(observer.listed, u"d-notes.txt"_s)->tagNames.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(detailsRead.size(), 1, listingTimeout);
    QVERIFY(!model->isReadingDetails());
    QVERIFY(observer.mergeCount >= 1);
    QCOMPARE(observer.listedFolders.size(), 1);
    auto reference = readSortedFolderItems(folder, false, order);
    QVERIFY(reference);
    for (const QList<FileItem> &shown : {observer.items, model->items()}) {
        QCOMPARE(namesOf(shown), namesOf(*reference));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown.at(i).contentType(), reference->at(i).contentType());
            QCOMPARE(shown.at(i).kind(), reference->at(i).kind());
            QCOMPARE(shown.at(i).tagNames.list(), reference->at(i).tagNames.list());
        }
    }
    QCOMPARE(named(observer.items, u"a-picture.q7z"_s)->contentType(), u"image/png"_s);
    QCOMPARE(named(observer.items, u"c-script.q7z"_s)->contentType(),
             u"application/x-shellscript"_s);
    if (hasTags)
        QCOMPARE(named(observer.items, u"d-notes.txt"_s)->tagNames.list(), QStringList{u"Green"_s});
    FolderModel::detach(model, observer);
}

void FolderModelTest::watchedChangeDuringDetailsStands()
{
    // A file the watch reads again while the details are read keeps its newer record.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 2000; ++i)
        QVERIFY(writeFile(dir.filePath(u"file-%1.q7z"_s.arg(i, 4, 10, QChar(u'0'))), "%PDF-1.4\n"));
    ShowingObserver observer;
    FolderModel *model = FolderModel::attach(QUrl::fromLocalFile(dir.path()), false, observer);
    QSignalSpy detailsRead(model, &FolderModel::detailsRead);
    model->load({}, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading() && model->isWatching(), listingTimeout);
    QVERIFY(writeFile(dir.filePath(u"file-0000.q7z"_s), "#!/bin/sh\necho changed\n"));
    QTRY_COMPARE_WITH_TIMEOUT(detailsRead.size(), 1, listingTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(named(observer.items, u"file-0000.q7z"_s)->contentType(),
                              std::optional(u"application/x-shellscript"_s), listingTimeout);
    QCOMPARE(named(observer.items, u"file-1999.q7z"_s)->contentType(),
             std::optional(u"application/pdf"_s));
    QCOMPARE(named(model->items(), u"file-0000.q7z"_s)->contentType(),
             std::optional(u"application/x-shellscript"_s));
    FolderModel::detach(model, observer);
}

QTEST_GUILESS_MAIN(FolderModelTest)
#include "FolderModelTest.moc"
