/*
 * Checks OutlineLayout, which turns a tree model and a set of open folders into a flat run of
 * numbered rows. Each check sets a model and root, then opens folders or sets a row height or
 * indentation, and compares the answers with a table worked out by hand. The layout refers to a
 * model it is given, so the tests declare the model first and it outlives the layout. After a
 * change in the model the owner calls invalidate() before asking for rows again.
 */
#include "views/OutlineLayout.h"

#include "support/NameTree.h"

#include <QStandardItemModel>
#include <QTest>
#include <functional>
#include <memory>

using namespace Vorel;
using namespace Qt::StringLiterals;

using Rows = OutlineLayout::Rows;
// Lets these types travel through QVariant, which the columns of the data tables use to store
// their values and QFETCH to read them back.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(OutlineLayout::Move)
Q_DECLARE_METATYPE(OutlineLayout::Placement)

namespace Vorel {
// Sits in the namespace of Rows so that QCOMPARE finds it by argument-dependent lookup; a failed
// comparison then prints the two bounds, such as "rows 3 to 5".
char *toString(const OutlineLayout::Rows &rows)
{
    return QTest::toString(u"rows %1 to %2"_s.arg(rows.first).arg(rows.last));
}
} // namespace Vorel

namespace {

// Builds a tree of two columns from slash-separated paths, creating one item for each folder along
// the way. The caller owns the model and must keep it while a layout uses it.
std::unique_ptr<QStandardItemModel> makeTree(const QStringList &paths)
{
    return Test::makeNameTree(paths);
}

QModelIndex find(const QAbstractItemModel &model, const QString &path)
{
    return Test::findInNameTree(model, path);
}

// Lists the first-column names from top to bottom by asking for each row in turn, so a wrong row
// count and a wrong order both show up in one comparison.
QStringList shownNames(const OutlineLayout &layout)
{
    QStringList names;
    for (int row = 0; row < layout.rowCount(); ++row)
        names.append(layout.indexAt(row).data().toString());
    return names;
}

// Once a, a/a2 and c are open, the rows are a a1 a2 x y a3 b c c1 d.
const QStringList treePaths{u"a/a1"_s, u"a/a2/x"_s, u"a/a2/y"_s, u"a/a3"_s,
                            u"b"_s,    u"c/c1"_s,   u"d"_s};

} // namespace

// The arithmetic of the list view's rows, apart from the widget: the open folders
// flattened into rows, rows to heights and back, moves and scrolling, and the indent of
// a name by its depth.
class OutlineLayoutTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsFollowOpenFolders_data();
    void rowsFollowOpenFolders();
    void rowsFollowTheModel();
    void selectionRunsByFolder_data();
    void selectionRunsByFolder();
    void rowsTouched_data();
    void rowsTouched();
    void heightsAndRows_data();
    void heightsAndRows();
    void bands_data();
    void bands();
    void moves_data();
    void moves();
    void scrolling_data();
    void scrolling();
    void indent_data();
    void indent();
};

// Paths give the tree, "open" the folders to expand and "root" the item whose children are the top
// level, with an empty root standing for the whole model. A folder opened inside a closed one is
// remembered but gets no rows, so opening "a/a2" while "a" is closed adds nothing.
void OutlineLayoutTest::rowsFollowOpenFolders_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden"); // items with no row

    const QStringList paths{u"a/a1"_s,       u"a/a2/x"_s, u"a/a2/y"_s, u"a/a3"_s, u"b"_s,
                            u"c/c1/c2/c3"_s, u"c/c4"_s,   u"d"_s,      u"e/e1"_s};
    QTest::newRow("all closed") << paths << QStringList{} << QString()
                                << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
                                << QStringList{u"a/a1"_s, u"a/a2/x"_s};
    QTest::newRow("open at every depth")
        << paths << QStringList{u"a"_s, u"a/a2"_s, u"c"_s, u"c/c1"_s, u"c/c1/c2"_s, u"e"_s}
        << QString()
        << QStringList{u"a"_s,  u"a1"_s, u"a2"_s, u"x"_s,  u"y"_s, u"a3"_s, u"b"_s, u"c"_s,
                       u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s, u"d"_s, u"e"_s,  u"e1"_s}
        << QStringList{};
    QTest::newRow("open inside a closed folder has no rows")
        << paths << QStringList{u"a/a2"_s, u"c"_s} << QString()
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"c1"_s, u"c4"_s, u"d"_s, u"e"_s}
        << QStringList{u"a/a2"_s, u"a/a2/x"_s, u"c/c1/c2"_s};
    QTest::newRow("the last row an open folder")
        << paths << QStringList{u"e"_s} << QString()
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"e1"_s} << QStringList{u"c/c4"_s};
    QTest::newRow("the first row an open folder")
        << paths << QStringList{u"a"_s} << QString()
        << QStringList{u"a"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
        << QStringList{u"a/a2/y"_s};
    // An empty folder can be opened too: expand() must still return true, though the row count
    // stays at 2.
    QTest::newRow("an empty folder open")
        << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s} << QString()
        << QStringList{u"a"_s, u"b"_s} << QStringList{};
    // With "c" as the root, its own row is gone and its children start the list. The open "a" lies
    // outside the root and so adds no rows.
    QTest::newRow("under a root") << paths << QStringList{u"a"_s, u"c/c1"_s} << u"c"_s
                                  << QStringList{u"c1"_s, u"c2"_s, u"c4"_s}
                                  << QStringList{u"a"_s, u"a/a1"_s, u"c/c1/c2/c3"_s};
    QTest::newRow("nothing") << QStringList{} << QStringList{} << QString() << QStringList{}
                             << QStringList{};
}

void OutlineLayoutTest::rowsFollowOpenFolders()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, open);
    QFETCH(QString, root);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    const auto model = makeTree(paths);
    OutlineLayout layout;
    const QModelIndex rootIndex = root.isEmpty() ? QModelIndex() : find(*model, root);
    layout.setModel(model.get(), rootIndex);
    // The second-column sibling is passed on purpose: opening must work from whichever cell of the
    // row is given.
    for (const QString &folder : std::as_const(open))
        QVERIFY(layout.expand(find(*model, folder).siblingAtColumn(1)));
    QCOMPARE(shownNames(layout), shown);
    QCOMPARE(layout.rowCount(), shown.size());
    // Rows and indexes must map onto each other both ways. The index handed out is in the first
    // column, while the lookup takes either column of the row.
    for (int row = 0; row < layout.rowCount(); ++row) {
        const QModelIndex index = layout.indexAt(row);
        QCOMPARE(index.column(), 0);
        QCOMPARE(layout.rowOf(index), row);
        QCOMPARE(layout.rowOf(index.siblingAtColumn(1)), row);
        // One level in for each folder between the item and the root.
        int depth = 1;
        // Climbs from the item to the root. For "c/c1/c2/c3" under the whole model that passes c2,
        // c1 and c, giving 4; with "c" as the root, "c/c1/c2" passes just c1 and gives 2.
        for (QModelIndex up = index.parent(); up != rootIndex; up = up.parent())
            ++depth;
        QCOMPARE(layout.depthOf(index), depth);
    }
    for (const QString &path : std::as_const(hidden))
        QCOMPARE(layout.rowOf(find(*model, path)), -1);
    // Rows one before the first and one past the last yield an invalid index, and an invalid index
    // yields -1, so callers can pass a failed lookup on.
    QVERIFY(!layout.indexAt(-1).isValid());
    QVERIFY(!layout.indexAt(layout.rowCount()).isValid());
    QCOMPARE(layout.rowOf(QModelIndex()), -1);
    // An item of another model has no row here, though its place matches.
    const auto other = makeTree(paths);
    // The empty tree is left out, as it has no first item to ask about.
    if (!shown.isEmpty())
        QCOMPARE(layout.rowOf(other->index(0, 0)), -1);
}

// Takes one layout through a chain of changes, where each step starts from the state the last one
// left: opening, a new child, a sort, closing, another root and finally no model.
void OutlineLayoutTest::rowsFollowTheModel()
{
    const auto model = makeTree({u"a/a1"_s, u"a/a2/x"_s, u"b"_s, u"c/c1"_s});
    OutlineLayout layout;
    layout.setModel(model.get(), {});
    QVERIFY(layout.expand(find(*model, u"a"_s)));
    // Opening a folder that is already open returns false, which tells the caller that nothing
    // changed. Closing one twice does the same further down.
    QVERIFY(!layout.expand(find(*model, u"a"_s)));
    QVERIFY(layout.expand(find(*model, u"a/a2"_s)));
    QCOMPARE(shownNames(layout), (QStringList{u"a"_s, u"a1"_s, u"a2"_s, u"x"_s, u"b"_s, u"c"_s}));

    // Rows are worked out again only when the owner says the model changed.
    QStandardItem *a2 = model->itemFromIndex(find(*model, u"a/a2"_s));
    // The new row fills both columns, as the rest of the tree does. It lands inside an open
    // folder, so it must appear in the flat list once the layout is invalidated.
    a2->appendRow({new QStandardItem(u"z"_s), new QStandardItem(u"#z"_s)});
    layout.invalidate();
    QCOMPARE(shownNames(layout),
             (QStringList{u"a"_s, u"a1"_s, u"a2"_s, u"x"_s, u"z"_s, u"b"_s, u"c"_s}));
    // An open folder keeps its place as rows move above it.
    model->sort(0, Qt::DescendingOrder);
    layout.invalidate();
    QCOMPARE(shownNames(layout),
             (QStringList{u"c"_s, u"b"_s, u"a"_s, u"a2"_s, u"z"_s, u"x"_s, u"a1"_s}));

    // Closing the outer folder keeps the inner one open for when it opens again.
    QVERIFY(layout.collapse(find(*model, u"a"_s)));
    QVERIFY(!layout.collapse(find(*model, u"a"_s)));
    QCOMPARE(shownNames(layout), (QStringList{u"c"_s, u"b"_s, u"a"_s}));
    QVERIFY(layout.isExpanded(find(*model, u"a/a2"_s)));
    layout.expand(find(*model, u"a"_s));
    // Seven rows mean that a/a2 came back open with "a": c, b, a, a2, z, x and a1. With a2 closed
    // there would be five.
    QCOMPARE(layout.rowCount(), 7);

    // Another root lays the rows out anew.
    layout.setModel(model.get(), find(*model, u"a"_s));
    QCOMPARE(shownNames(layout), (QStringList{u"a2"_s, u"z"_s, u"x"_s, u"a1"_s}));
    layout.collapseAll();
    QCOMPARE(shownNames(layout), (QStringList{u"a2"_s, u"a1"_s}));
    // Dropping the model must leave an empty layout that can still be asked for rows.
    layout.setModel(nullptr, {});
    QCOMPARE(layout.rowCount(), 0);
    QVERIFY(!layout.indexAt(0).isValid());
}

// A selection range can span just rows that share a parent, so a run of rows is cut wherever the
// folder changes. Rows 4 to 7 are y, a3, b and c, in three folders, and give y-y, a3-a3 and b-c.
void OutlineLayoutTest::selectionRunsByFolder_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("ranges"); // "first-last" of the first column's names
    // Rows: a a1 a2 x y a3 b c c1 d
    QTest::newRow("all") << Rows{0, 9} << QStringList{u"a-a"_s, u"a1-a2"_s, u"x-y"_s, u"a3-a3"_s,
                                                      u"b-c"_s, u"c1-c1"_s, u"d-d"_s};
    QTest::newRow("within one folder") << Rows{1, 2} << QStringList{u"a1-a2"_s};
    QTest::newRow("out of a folder") << Rows{4, 7} << QStringList{u"y-y"_s, u"a3-a3"_s, u"b-c"_s};
    QTest::newRow("one row") << Rows{6, 6} << QStringList{u"b-b"_s};
    // Rows -3 to 1 are first cut to 0 to 1, which are "a" and its child a1. They have different
    // parents and so give two ranges.
    QTest::newRow("clamped to the rows") << Rows{-3, 1} << QStringList{u"a-a"_s, u"a1-a1"_s};
    QTest::newRow("past the last") << Rows{9, 40} << QStringList{u"d-d"_s};
    QTest::newRow("none") << Rows{} << QStringList{};
}

void OutlineLayoutTest::selectionRunsByFolder()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, ranges);
    const auto model = makeTree(treePaths);
    OutlineLayout layout;
    layout.setModel(model.get(), {});
    for (const QString &folder : {u"a"_s, u"a/a2"_s, u"c"_s})
        layout.expand(find(*model, folder));
    const QItemSelection selection = layout.selection(rows);
    QStringList found;
    for (const QItemSelectionRange &range : selection) {
        // Whole rows: every column.
        QCOMPARE(range.left(), 0);
        QCOMPARE(range.right(), 1);
        // The bottom right corner lies in the second column, so its name is read from the first
        // column of the same row.
        found.append(range.topLeft().data().toString() + u'-'
                     + QModelIndex(range.bottomRight()).siblingAtColumn(0).data().toString());
    }
    QCOMPARE(found, ranges);
}

// The result is one band from the first touched row to the last, and may take in rows that are not
// selected. Selecting a1 to a3 covers rows 1 to 5, with x and y in between, since they are drawn
// there although they belong to a2.
void OutlineLayoutTest::rowsTouched_data()
{
    QTest::addColumn<QStringList>("selected"); // "first-last" in one folder
    QTest::addColumn<Rows>("within");
    QTest::addColumn<Rows>("band");
    // Rows: a a1 a2 x y a3 b c c1 d
    QTest::newRow("a range across an open folder")
        << QStringList{u"a/a1-a/a3"_s} << Rows{0, 9} << Rows{1, 5};
    QTest::newRow("cut to the rows within")
        << QStringList{u"a/a1-a/a3"_s} << Rows{3, 9} << Rows{3, 5};
    // x is row 3 and d is row 9, so the band runs from 3 to 9 across everything between them.
    QTest::newRow("two ranges, one band")
        << QStringList{u"a/a2/x-a/a2/x"_s, u"d-d"_s} << Rows{0, 9} << Rows{3, 9};
    QTest::newRow("outside the rows within") << QStringList{u"d-d"_s} << Rows{0, 5} << Rows{};
    QTest::newRow("in another open folder")
        << QStringList{u"c/c1-c/c1"_s} << Rows{0, 9} << Rows{8, 8};
    QTest::newRow("nothing within") << QStringList{u"b-b"_s} << Rows{} << Rows{};
}

void OutlineLayoutTest::rowsTouched()
{
    QFETCH(QStringList, selected);
    QFETCH(Rows, within);
    QFETCH(Rows, band);
    const auto model = makeTree(treePaths);
    OutlineLayout layout;
    layout.setModel(model.get(), {});
    for (const QString &folder : {u"a"_s, u"a/a2"_s, u"c"_s})
        layout.expand(find(*model, folder));
    QItemSelection selection;
    for (const QString &range : std::as_const(selected)) {
        // The dash separates the ends, so the names in the tree must not contain one. Both ends
        // have to lie in the same folder to form a valid range.
        const QStringList ends = range.split(u'-');
        selection.append(
            QItemSelectionRange(find(*model, ends[0]), find(*model, ends[1]).siblingAtColumn(1)));
    }
    const Rows touched = layout.rowsTouched(selection, within);
    // Emptiness is compared first, and the bounds just for a band that has rows: an empty one has
    // no bounds worth comparing.
    QCOMPARE(touched.isEmpty(), band.isEmpty());
    if (!band.isEmpty())
        QCOMPARE(touched, band);
}

// A row owns its top pixel but not the top pixel of the next. With a height of 22, y 219 falls in
// row 9 and 220 lies past the ten rows.
void OutlineLayoutTest::heightsAndRows_data()
{
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<int>("row");
    // Ten rows.
    QTest::newRow("top of the first") << 22 << qint64(0) << 0;
    QTest::newRow("bottom of the first") << 22 << qint64(21) << 0;
    QTest::newRow("top of the second") << 22 << qint64(22) << 1;
    QTest::newRow("bottom of the last") << 22 << qint64(219) << 9;
    QTest::newRow("below the last") << 22 << qint64(220) << -1;
    // Plain division would round -1 / 22 to 0 and report the first row, so a position above the
    // rows needs its own answer.
    QTest::newRow("above the first") << 22 << qint64(-1) << -1;
    // 1 << 33 cut down to 32 bits is 0, which would wrongly hit the first row; the position has to
    // stay 64 bits wide throughout.
    QTest::newRow("far below, past an int") << 22 << (qint64(1) << 33) << -1;
    QTest::newRow("a height of none counts as one") << 0 << qint64(7) << 7;
}

void OutlineLayoutTest::heightsAndRows()
{
    QFETCH(int, rowHeight);
    QFETCH(qint64, y);
    QFETCH(int, row);
    QStandardItemModel model(10, 1);
    OutlineLayout layout;
    layout.setModel(&model, {});
    layout.setRowHeight(rowHeight);
    QCOMPARE(layout.rowAt(y), row);
    // The height is read back from the layout instead of the table, because a given height of 0 is
    // held as 1 and makes the total 10.
    QCOMPARE(layout.height(), qint64(10) * layout.rowHeight());
    if (row >= 0) {
        QVERIFY(layout.top(row) <= y);
        QVERIFY(y < layout.top(row) + layout.rowHeight());
    }
}

// Both calls turn two heights into rows and cut them to those that exist: 15 to 42 touches rows 1
// to 4, and 75 to 500 ends at row 9. They differ when the bottom lies above the top, as in a drag
// upwards: the rows to draw are then none, while the band takes 1 to 4 all the same.
void OutlineLayoutTest::bands_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<qint64>("top");
    QTest::addColumn<qint64>("bottom");
    QTest::addColumn<Rows>("between"); // the rows drawn
    QTest::addColumn<Rows>("band");    // the rows a drag over them takes
    // Rows of 10.
    QTest::newRow("within one row") << 10 << qint64(12) << qint64(18) << Rows{1, 1} << Rows{1, 1};
    QTest::newRow("across rows") << 10 << qint64(15) << qint64(42) << Rows{1, 4} << Rows{1, 4};
    QTest::newRow("upwards") << 10 << qint64(42) << qint64(15) << Rows{} << Rows{1, 4};
    QTest::newRow("from above the first")
        << 10 << qint64(-30) << qint64(25) << Rows{0, 2} << Rows{0, 2};
    QTest::newRow("to below the last")
        << 10 << qint64(75) << qint64(500) << Rows{7, 9} << Rows{7, 9};
    QTest::newRow("below the last") << 10 << qint64(100) << qint64(500) << Rows{} << Rows{};
    QTest::newRow("no rows") << 0 << qint64(0) << qint64(50) << Rows{} << Rows{};
}

void OutlineLayoutTest::bands()
{
    QFETCH(int, rowCount);
    QFETCH(qint64, top);
    QFETCH(qint64, bottom);
    QFETCH(Rows, between);
    QFETCH(Rows, band);
    QStandardItemModel model(rowCount, 1);
    OutlineLayout layout;
    layout.setModel(&model, {});
    layout.setRowHeight(10);
    const Rows drawn = layout.rowsBetween(top, bottom);
    QCOMPARE(drawn.isEmpty(), between.isEmpty());
    if (!between.isEmpty())
        QCOMPARE(drawn, between);
    const Rows taken = layout.rowsOfBand(top, bottom);
    QCOMPARE(taken.isEmpty(), band.isEmpty());
    if (!band.isEmpty())
        QCOMPARE(taken, band);
}

// A page is the number of whole rows the view holds, but at least one: 109 / 10 gives 10, so row 3
// goes to 13, and a view 5 high still moves by one. The target is then cut to rows 0 to 19, so 15
// + 10 ends at 19.
void OutlineLayoutTest::moves_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<OutlineLayout::Move>("move");
    QTest::addColumn<int>("viewHeight");
    QTest::addColumn<int>("to");
    using M = OutlineLayout::Move;
    // 20 rows of 10.
    QTest::newRow("down") << 3 << M::Down << 100 << 4;
    QTest::newRow("down on the last stays") << 19 << M::Down << 100 << 19;
    QTest::newRow("up") << 3 << M::Up << 100 << 2;
    QTest::newRow("up on the first stays") << 0 << M::Up << 100 << 0;
    QTest::newRow("page down: the rows a view holds") << 3 << M::PageDown << 100 << 13;
    QTest::newRow("page down: part of a row does not count") << 3 << M::PageDown << 109 << 13;
    QTest::newRow("page down stops at the last") << 15 << M::PageDown << 100 << 19;
    QTest::newRow("page up") << 15 << M::PageUp << 50 << 10;
    QTest::newRow("page up stops at the first") << 4 << M::PageUp << 100 << 0;
    QTest::newRow("a view lower than a row pages by one") << 4 << M::PageDown << 5 << 5;
    QTest::newRow("home") << 7 << M::Home << 100 << 0;
    QTest::newRow("end") << 7 << M::End << 100 << 19;
}

void OutlineLayoutTest::moves()
{
    QFETCH(int, from);
    QFETCH(OutlineLayout::Move, move);
    QFETCH(int, viewHeight);
    QFETCH(int, to);
    QStandardItemModel model(20, 1);
    OutlineLayout layout;
    layout.setModel(&model, {});
    layout.setRowHeight(10);
    QCOMPARE(layout.moved(from, move, viewHeight), to);
}

// "Visible" moves as little as it can. Row 30 spans 300 to 310, so from above it needs an offset
// of 310 - 45 = 265, while row 4 ends at 50 and needs just 5.
void OutlineLayoutTest::scrolling_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<OutlineLayout::Placement>("placement");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("offsetAfter");
    using P = OutlineLayout::Placement;
    // 100 rows of 10 in a view 45 high.
    QTest::newRow("visible already stays") << 3 << P::Visible << 0 << 0;
    QTest::newRow("above comes to the top") << 3 << P::Visible << 200 << 30;
    QTest::newRow("below comes to the bottom") << 30 << P::Visible << 0 << 265;
    QTest::newRow("partly below comes in whole") << 4 << P::Visible << 0 << 5;
    QTest::newRow("at the top") << 30 << P::Top << 0 << 300;
    QTest::newRow("at the bottom") << 30 << P::Bottom << 0 << 265;
    // The row leaves 35 of the 45 pixels free, and 17 of them go above it: 300 - 17 = 283.
    QTest::newRow("in the middle") << 30 << P::Center << 0 << 283;
}

void OutlineLayoutTest::scrolling()
{
    QFETCH(int, row);
    QFETCH(OutlineLayout::Placement, placement);
    QFETCH(int, offset);
    QFETCH(int, offsetAfter);
    QStandardItemModel model(100, 1);
    OutlineLayout layout;
    layout.setModel(&model, {});
    layout.setRowHeight(10);
    const int viewHeight = 45;
    QCOMPARE(layout.scrolledTo(row, placement, offset, viewHeight), offsetAfter);
    QCOMPARE(layout.scrollRange(viewHeight), 1000 - viewHeight);
    // A view higher than the 1000 pixels of rows has nothing to scroll, so the range stops at 0
    // and does not turn negative.
    QCOMPARE(layout.scrollRange(2000), 0);
}

// "a/b/c" is at depth 3, so its indent is 60 wide, the name starts at 160 and the triangle takes
// the last level, 140 to 160. Right to left mirrors this within the cell: it ends at 300, so the
// indent starts at 240 and the triangle with it.
void OutlineLayoutTest::indent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isRightToLeft");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<QRect>("indent");
    QTest::addColumn<QRect>("name");
    QTest::addColumn<QRect>("triangle");
    // Cells start at x 100, y 40, 10 high; an indent of 20 per level.
    QTest::newRow("top level") << u"a"_s << false << 200 << QRect(100, 40, 20, 10)
                               << QRect(120, 40, 180, 10) << QRect(100, 40, 20, 10);
    QTest::newRow("two in") << u"a/b/c"_s << false << 200 << QRect(100, 40, 60, 10)
                            << QRect(160, 40, 140, 10) << QRect(140, 40, 20, 10);
    QTest::newRow("right to left, top level") << u"a"_s << true << 200 << QRect(280, 40, 20, 10)
                                              << QRect(100, 40, 180, 10) << QRect(280, 40, 20, 10);
    QTest::newRow("right to left, two in") << u"a/b/c"_s << true << 200 << QRect(240, 40, 60, 10)
                                           << QRect(100, 40, 140, 10) << QRect(240, 40, 20, 10);
    // The indent of 60 is cut to the cell's 50. The name keeps a width of 0 instead of a negative
    // one, and the triangle loses the half that would stick out.
    QTest::newRow("a narrow cell is all indent")
        << u"a/b/c"_s << false << 50 << QRect(100, 40, 50, 10) << QRect(150, 40, 0, 10)
        << QRect(140, 40, 10, 10);
    QTest::newRow("right to left, a narrow cell")
        << u"a/b/c"_s << true << 50 << QRect(100, 40, 50, 10) << QRect(100, 40, 0, 10)
        << QRect(100, 40, 10, 10);
}

void OutlineLayoutTest::indent()
{
    QFETCH(QString, path);
    QFETCH(bool, isRightToLeft);
    QFETCH(int, cellWidth);
    QFETCH(QRect, indent);
    QFETCH(QRect, name);
    QFETCH(QRect, triangle);
    const auto model = makeTree({u"a/b/c"_s});
    OutlineLayout layout;
    layout.setModel(model.get(), {});
    layout.setIndentation(20);
    const QModelIndex index = find(*model, path);
    const QRect cell(100, 40, cellWidth, 10);
    QCOMPARE(layout.indentOf(index), layout.depthOf(index) * 20);
    QCOMPARE(layout.indentRect(cell, index, isRightToLeft), indent);
    QCOMPARE(layout.nameRect(cell, index, isRightToLeft), name);
    // The triangle sits in the level of the item's own depth, the one next to its name.
    QCOMPARE(layout.levelRect(cell, layout.depthOf(index), isRightToLeft), triangle);
}

// No widget or window is made here, so a core application is enough and the tests need no display.
QTEST_GUILESS_MAIN(OutlineLayoutTest)
#include "OutlineLayoutTest.moc"
