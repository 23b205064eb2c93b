/*
 * Checks the facts gathered about a selection in one pass: count, common parent, images, archives,
 * packages, and whether anything can be ejected. The helpers build items in two forms, listed in a
 * shared folder or read alone with their own URL, because the results must be right for both. A
 * fixed table of volumes stands for the mounted disks, and gatherSelectionKinds is called
 * directly, so no event loop is needed. Its result is optional and is empty when a caller cancels.
 */
#include "browser/SelectionKinds.h"

#include "support/LocalVolumes.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

// A record as a listing makes it: its folder's URL shared, its own made when asked.
FileItem listed(const QString &folder, const QString &name, const QString &type = {})
{
    FileItem item;
    item.name = name;
    item.setListedIn(QUrl::fromLocalFile(folder), false);
    // Without a type the item keeps whatever FileItem starts with, which the archive case below
    // uses.
    if (!type.isEmpty())
        item.setContentType(type);
    return item;
}

// A record read alone, with a URL of its own (as search results are).
FileItem alone(const QString &path)
{
    FileItem item;
    item.name = path.section(u'/', -1);
    item.setUrl(QUrl::fromLocalFile(path));
    return item;
}

// One ejectable volume, the stick, beside two fixed ones. The disk shares the parent /media with
// it, so tests can tell a mount point's own flag from its folder's.
QList<Volume> table()
{
    return {Test::localVolumeAt(u"/"_s, false), Test::localVolumeAt(u"/media/stick"_s, true),
            Test::localVolumeAt(u"/media/disk"_s, false)};
}

} // namespace

class SelectionKindsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ejectable_data();
    void ejectable();
    void oneParent_data();
    void oneParent();
    void kinds();
    void cancelled();
};

void SelectionKindsTest::ejectable_data()
{
    QTest::addColumn<QList<FileItem>>("items");
    QTest::addColumn<bool>("ejectable");
    // The second item is merely named "stick"; its full path lies on the root volume, so the name
    // must not matter.
    QTest::newRow("files on the root")
        << QList<FileItem>{listed(u"/home/u"_s, u"a"_s), listed(u"/home/u"_s, u"stick"_s)} << false;
    // The folder's volume is not ejectable, but one of its items is a mount point that is.
    QTest::newRow("a mount point among a folder's items")
        << QList<FileItem>{listed(u"/media"_s, u"disk"_s), listed(u"/media"_s, u"notes"_s),
                           listed(u"/media"_s, u"stick"_s)}
        << true;
    // Being a mount point is not enough: /media/disk is one, but its volume is not ejectable.
    QTest::newRow("a fixed mount point among them")
        << QList<FileItem>{listed(u"/media"_s, u"notes"_s), listed(u"/media"_s, u"disk"_s)}
        << false;
    QTest::newRow("files on the stick")
        << QList<FileItem>{listed(u"/media/stick/photos"_s, u"a.jpg"_s)} << true;
    // The folder changes at the third item, so an answer taken from the first folder alone would
    // be wrong.
    QTest::newRow("a later folder on the stick")
        << QList<FileItem>{listed(u"/home/u"_s, u"a"_s), listed(u"/home/u"_s, u"b"_s),
                           listed(u"/media/stick"_s, u"c"_s)}
        << true;
    // /media/stick is a prefix of /media/stick2 as text but not as a path; the match must end at a
    // slash.
    QTest::newRow("a name that only starts the same")
        << QList<FileItem>{listed(u"/media/stick2"_s, u"a"_s)} << false;
    QTest::newRow("results read alone")
        << QList<FileItem>{alone(u"/home/u/a"_s), alone(u"/media/stick/b"_s)} << true;
}

void SelectionKindsTest::ejectable()
{
    QFETCH(QList<FileItem>, items);
    QFETCH(bool, ejectable);
    const std::optional<SelectionKinds> kinds = gatherSelectionKinds(items, table());
    QVERIFY(kinds);
    QCOMPARE(kinds->anyEjectable, ejectable);
    // The same answer as asking the table item by item.
    QCOMPARE(std::any_of(items.cbegin(), items.cend(),
                         [](const FileItem &item) {
                             // Looks up each item separately, the slow but plain way. Comparing
                             // with it keeps any per-folder shortcut honest in every row.
                             return Volumes::ejectableVolume(table(), item.url()).has_value();
                         }),
             ejectable);
}

void SelectionKindsTest::oneParent_data()
{
    QTest::addColumn<QList<FileItem>>("items");
    QTest::addColumn<bool>("oneParent");
    QTest::newRow("one folder") << QList<FileItem>{listed(u"/a"_s, u"x"_s), listed(u"/a"_s, u"y"_s)}
                                << true;
    QTest::newRow("a trailing slash names the same folder")
        << QList<FileItem>{listed(u"/a"_s, u"x"_s), listed(u"/a/"_s, u"y"_s)} << true;
    // The second folder lies inside the first, but the direct parents /a and /a/x still differ.
    QTest::newRow("two folders") << QList<FileItem>{listed(u"/a"_s, u"x"_s),
                                                    listed(u"/a/x"_s, u"y"_s)}
                                 << false;
    // Comparing the first item with the last would wrongly report one parent; the /b in between
    // has to be remembered.
    QTest::newRow("back in the first folder")
        << QList<FileItem>{listed(u"/a"_s, u"x"_s), listed(u"/b"_s, u"y"_s),
                           listed(u"/a"_s, u"z"_s)}
        << false;
    // These items share no folder record, so the parent has to come from each item's own URL.
    QTest::newRow("read alone") << QList<FileItem>{alone(u"/a/x"_s), alone(u"/a/y"_s)} << true;
    QTest::newRow("read alone, two folders")
        << QList<FileItem>{alone(u"/a/x"_s), alone(u"/b/y"_s)} << false;
    // An empty selection has no parent, so the answer is false although no two folders disagree.
    QTest::newRow("none") << QList<FileItem>{} << false;
}

void SelectionKindsTest::oneParent()
{
    QFETCH(QList<FileItem>, items);
    QFETCH(bool, oneParent);
    const std::optional<SelectionKinds> kinds = gatherSelectionKinds(items, table());
    QVERIFY(kinds);
    QCOMPARE(kinds->oneParent, oneParent);
    QCOMPARE(kinds->count, items.size());
}

void SelectionKindsTest::kinds()
{
    QList<FileItem> items{listed(u"/p"_s, u"a.png"_s, u"image/png"_s),
                          listed(u"/p"_s, u"b.jpg"_s, u"image/jpeg"_s)};
    // The table is empty, since none of these flags depends on volumes.
    std::optional<SelectionKinds> kinds = gatherSelectionKinds(items, {});
    QVERIFY(kinds && kinds->allImages && kinds->anyAnimatable && !kinds->allArchives
            && !kinds->anyPackage);

    // The same JPEG without the PNG is not animatable, so in the list above it was the PNG that
    // set the flag. One archive among two items must not set allArchives either.
    items = {listed(u"/p"_s, u"b.jpg"_s, u"image/jpeg"_s),
             listed(u"/p"_s, u"c.zip"_s, u"application/zip"_s)};
    kinds = gatherSelectionKinds(items, {});
    QVERIFY(kinds && !kinds->allImages && !kinds->anyAnimatable && !kinds->allArchives);

    // No content type is given, so these must be recognised as archives without one.
    items = {listed(u"/p"_s, u"c.zip"_s), listed(u"/p"_s, u"d.tar.gz"_s)};
    // Set on one item of two: anyPackage needs a single package, while the "all" flags need every
    // item.
    items[1].isPackage = true;
    kinds = gatherSelectionKinds(items, {});
    QVERIFY(kinds && kinds->allArchives && kinds->anyPackage && !kinds->allImages);

    kinds = gatherSelectionKinds({}, {});
    // The "all" flags must be false for an empty selection, even though no item contradicts them;
    // otherwise actions for images or archives could appear with nothing selected.
    QVERIFY(kinds && kinds->count == 0 && !kinds->allImages && !kinds->allArchives);
}

void SelectionKindsTest::cancelled()
{
    // Ten thousand copies of one record, enough for a pass that looks at the cancel function just
    // now and then.
    QList<FileItem> items(10000, listed(u"/p"_s, u"a.png"_s, u"image/png"_s));
    // Cancelling gives no value rather than partial kinds; a function that returns false must
    // leave the result intact.
    QVERIFY(!gatherSelectionKinds(items, table(), [] { return true; }));
    QVERIFY(gatherSelectionKinds(items, table(), [] { return false; }));
}

QTEST_GUILESS_MAIN(SelectionKindsTest)
#include "SelectionKindsTest.moc"
