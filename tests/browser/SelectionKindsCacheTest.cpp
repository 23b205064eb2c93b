/*
 * Checks when the cache answers at once, when it gathers in the background and what makes it
 * gather again. One data-driven test asks for the kinds of a selection, changes one thing, and
 * asks again. A missing answer means that work has been started, and the gathered signal tells
 * when a new call will find the result. Direct calls to gatherSelectionKinds supply the values to
 * compare with.
 */
#include "browser/SelectionKindsCache.h"

#include "support/LocalVolumes.h"

#include <QSignalSpy>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

// `count` images listed in one folder on the stick, as a listing makes them.
QList<FileItem> images(qsizetype count)
{
    QList<FileItem> items;
    items.reserve(count);
    for (qsizetype at = 0; at < count; ++at) {
        FileItem item;
        // Names differ by their index, so p0.png, p1.png and so on are distinct items.
        item.name = u"p%1.png"_s.arg(at);
        item.setListedIn(QUrl::fromLocalFile(u"/media/stick/photos"_s), false);
        item.setContentType(u"image/png"_s);
        items.append(item);
    }
    return items;
}

} // namespace

// The kinds of a window's selection, gathered once per selection: a small one at once, a
// large one in the background and only again when the selection or the mounts change.
class SelectionKindsCacheTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gathersOncePerSelection_data();
    void gathersOncePerSelection();
};

void SelectionKindsCacheTest::gathersOncePerSelection_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("change"); // what happens before it is asked again
    QTest::addColumn<bool>("gathersAgain");
    // onTheSpot is the largest count still answered at once; one more item goes to the background,
    // so the two sizes sit on either side of the limit.
    const qsizetype small = SelectionKindsCache::onTheSpot;
    const qsizetype large = SelectionKindsCache::onTheSpot + 1;
    QTest::newRow("small: always at once") << small << u"nothing"_s << false;
    QTest::newRow("large: the same list") << large << u"nothing"_s << false;
    QTest::newRow("large: the same list chosen anew") << large << u"forget"_s << true;
    // The new list has equal contents and equal length, yet it must count as another selection;
    // comparing lengths would miss the change.
    QTest::newRow("large: another list as long") << large << u"copy"_s << true;
    QTest::newRow("large: another mount table") << large << u"mounts"_s << true;
}

void SelectionKindsCacheTest::gathersOncePerSelection()
{
    QFETCH(qsizetype, count);
    QFETCH(QString, change);
    QFETCH(bool, gathersAgain);
    QList<FileItem> selection = images(count);
    QList<Volume> table{Test::localVolumeAt(u"/"_s, false),
                        Test::localVolumeAt(u"/media/stick"_s, true)};
    const std::optional<SelectionKinds> expected = gatherSelectionKinds(selection, table);
    // Confirms that the sample sets both flags to true, so that the comparisons below can't pass
    // on default values.
    QVERIFY(expected && expected->allImages && expected->anyEjectable);

    SelectionKindsCache cache;
    // Connected before the first request, so no signal is missed in the counts below.
    QSignalSpy gathered(&cache, &SelectionKindsCache::gathered);
    const bool isLarge = count > SelectionKindsCache::onTheSpot;
    const auto askUntilGathered = [&] {
        std::optional<SelectionKinds> kinds = cache.kinds(selection, table);
        if (isLarge) {
            // A large selection must not be answered on the calling thread's first request; an
            // immediate value is a failure here.
            if (kinds)
                return false;
            // Asked again while it is gathered, it starts nothing new.
            if (cache.kinds(selection, table) || !gathered.wait(20000))
                return false;
            // The signal carries no result to this test; the answer is fetched by asking once
            // more.
            kinds = cache.kinds(selection, table);
        }
        return kinds && kinds->count == count && kinds->allImages == expected->allImages
               && kinds->anyEjectable == expected->anyEjectable;
    };
    QVERIFY(askUntilGathered());
    // A small selection gives no signal at all, and asking a large one twice while it was being
    // gathered still gives one.
    QCOMPARE(gathered.size(), isLarge ? 1 : 0);

    if (change == u"forget")
        cache.forget();
    else if (change == u"copy")
        selection = images(count);
    else if (change == u"mounts")
        table[1].isEjectable = false;
    // For the changed cases this call also starts the second gathering, which the wait below
    // depends on.
    const std::optional<SelectionKinds> again = cache.kinds(selection, table);
    QCOMPARE(!again.has_value(), gathersAgain);
    if (gathersAgain) {
        QVERIFY(gathered.wait(20000));
        QCOMPARE(gathered.size(), 2);
        const std::optional<SelectionKinds> kinds = cache.kinds(selection, table);
        QVERIFY(kinds);
        // Shows that the new answer comes from the new table: with "mounts" the flag must now be
        // false, while the other changes leave it true.
        QCOMPARE(kinds->anyEjectable, change != u"mounts");
    } else {
        QVERIFY(again && again->count == count);
        QCOMPARE(gathered.size(), isLarge ? 1 : 0);
    }
}

QTEST_GUILESS_MAIN(SelectionKindsCacheTest)
#include "SelectionKindsCacheTest.moc"
