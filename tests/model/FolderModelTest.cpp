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
// read again into it.
class ShowingHost final : public FolderModelHost
{
public:
    ShownListing shownListing() const override { return {items, order, {}}; }
    bool showsFolderListing() const override { return !showsResults; }
    void folderListed(const QUrl &folder,
                      Result<QList<FileItem>> listed,
                      const FileSortOrder &listedOrder) override
    {
        listedFolders.append(folder);
        items = listed ? *listed : QList<FileItem>();
        order = listedOrder;
    }
    void entriesRead(MergedEntries merged) override
    {
        merged.base = {};
        applyListingEdits(items, merged.edits);
        ++mergeCount;
    }
    void listingIsStale() override { ++staleCount; }

    QList<FileItem> items;
    std::optional<FileSortOrder> order;
    QList<QUrl> listedFolders;
    bool showsResults = false;
    int mergeCount = 0;
    int staleCount = 0;
};

} // namespace

class FolderModelTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void whenListed_data();
    void whenListed();
    void mergesWatchedEntries();
};

void FolderModelTest::whenListed_data()
{
    QTest::addColumn<bool>("movesOn");
    QTest::addColumn<bool>("runs");
    QTest::newRow("after the listing") << false << true;
    QTest::newRow("dropped for another folder") << true << false;
}

void FolderModelTest::whenListed()
{
    QFETCH(bool, movesOn);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"first/a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"second/b.txt"_s)));
    const QUrl first = QUrl::fromLocalFile(dir.filePath(u"first"_s));
    const QUrl second = QUrl::fromLocalFile(dir.filePath(u"second"_s));
    ShowingHost host;
    FolderModel model(host);
    model.load(first, true, {}, {});
    QStringList seen;
    model.whenListed([&] { seen = namesOf(host.items); });
    if (movesOn)
        model.load(second, true, {}, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), listingTimeout);
    // Only the newest load reaches the host.
    QCOMPARE(host.listedFolders, QList<QUrl>{movesOn ? second : first});
    QCOMPARE(seen, runs ? QStringList{u"a.txt"_s} : QStringList());
}

void FolderModelTest::mergesWatchedEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    ShowingHost host;
    FolderModel model(host);
    QSignalSpy merged(&model, &FolderModel::entriesMerged);
    model.load(QUrl::fromLocalFile(dir.path()), true, {}, {});
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading() && model.isWatching(), listingTimeout);
    QCOMPARE(namesOf(host.items), QStringList{u"b.txt"_s});
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"c.txt"_s)));
    // Read again entry by entry and put in their places, without listing the folder.
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(host.items),
                              (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}), listingTimeout);
    QVERIFY(merged.size() >= 1);
    QCOMPARE(host.listedFolders.size(), 1);
}

QTEST_GUILESS_MAIN(FolderModelTest)
#include "FolderModelTest.moc"
