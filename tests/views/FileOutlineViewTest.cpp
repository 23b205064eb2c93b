/*
 * Tests a tree view that finds its rows itself, by comparing it with slower or stock ways to the
 * same answer. A test builds a model from paths, shows it, opens folders and then acts through
 * keys, the mouse, the model or the accessibility interface. The rows are checked against a plain
 * recursive walk of the model, and the header sizes against an ordinary QHeaderView on the same
 * model. Two numberings meet here: a model row counts within one parent, a shown row counts down
 * the whole view, and shownRowOf and indexAtShownRow lead from one to the other.
 */
#include "views/FileOutlineView.h"

#include "views/ListViewController.h"

#include <QAccessible>
#include <QHeaderView>
#include <QSignalSpy>
#include "support/NameTree.h"

#include <QStandardItemModel>
#include <QTest>
#include <functional>
#include <memory>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

// A path names an item and the folders above it, and paths with the same beginning share those
// folders: "a/a1" and "a/a2" make one a with two items. The second column holds the name with a #
// in front, such as "#b".
std::unique_ptr<QStandardItemModel> makeTree(const QStringList &paths)
{
    return Test::makeNameTree(paths);
}

QModelIndex find(const QAbstractItemModel &model, const QString &path)
{
    return Test::findInNameTree(model, path);
}

// The rows as they should show, worked out the slow way: every item in order, and
// under an open folder whose folders above are open too, its items.
QModelIndexList expectedRows(const QAbstractItemModel &model, const FileOutlineView &view)
{
    QModelIndexList rows;
    // Held in a std::function so that the lambda can call itself by name. A folder is added before
    // its items, which gives the order from top to bottom. What lies in a closed folder is not
    // visited, even if a folder in there is marked open.
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            rows.append(index);
            if (view.isExpanded(index))
                walk(index);
        }
    };
    // The invalid index stands for the root, so the walk starts with the top-level rows.
    walk({});
    return rows;
}

QStringList names(const QModelIndexList &indexes)
{
    QStringList list;
    for (const QModelIndex &index : indexes)
        list.append(index.data().toString());
    return list;
}

QStringList shownNames(const FileOutlineView &view)
{
    // Goes by row number through the view's own lookup, so comparing it with the walk above tests
    // that lookup.
    QModelIndexList rows;
    for (int row = 0; row < view.shownRowCount(); ++row)
        rows.append(view.indexAtShownRow(row));
    return names(rows);
}

// The names of the selected rows, in the order shown.
QStringList selectedNames(const FileOutlineView &view)
{
    QStringList list;
    for (int row = 0; row < view.shownRowCount(); ++row) {
        const QModelIndex index = view.indexAtShownRow(row);
        // The parent is needed because row numbers start again in each folder: row 0 of a and row
        // 0 of the root are different rows.
        if (view.selectionModel()->isRowSelected(index.row(), index.parent()))
            list.append(index.data().toString());
    }
    return list;
}

} // namespace

// The list view's own layout: rows found through the open folders alone, the keys
// that move and open, selections of whole rows, and what a screen reader is told.
class FileOutlineViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each of its data rows, so open folders, selection and layout
    // direction do not carry over.
    void init();
    void cleanup();
    void rowsFollowOpenFolders();
    void placesOnScreenMatchRows_data();
    void placesOnScreenMatchRows();
    void keysMoveAndOpen_data();
    void keysMoveAndOpen();
    void rangesAcrossOpenFolders();
    void triangleClickTogglesWithoutChoosing_data();
    void triangleClickTogglesWithoutChoosing();
    void collapsingKeepsInnerFoldersOpen();
    void screenReaderReadsRows();
    void headerSizesFollowTitles_data();
    void headerSizesFollowTitles();

private:
    void show(const QStringList &paths);
    void expand(const QString &path);
    void checkRows();

    // The view is built on a reference to the controller and shows a model it does not own, so
    // both must outlive it.
    std::unique_ptr<ListViewController> m_list;
    std::unique_ptr<FileOutlineView> m_view;
    std::unique_ptr<QStandardItemModel> m_model;
};

void FileOutlineViewTest::init()
{
    m_list = std::make_unique<ListViewController>();
    m_view = std::make_unique<FileOutlineView>(*m_list);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Some tests depend on this size: short trees fit in it whole, and 200 rows do not.
    m_view->resize(400, 300);
}

void FileOutlineViewTest::cleanup()
{
    // The view goes first, while the model and the controller it refers to still exist.
    m_view.reset();
    m_model.reset();
    m_list.reset();
}

void FileOutlineViewTest::show(const QStringList &paths)
{
    // The view has no model yet at this point, as init() has just made it, so no earlier model is
    // taken from under it.
    m_model = makeTree(paths);
    m_view->setModel(m_model.get());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void FileOutlineViewTest::expand(const QString &path)
{
    const QModelIndex index = find(*m_model, path);
    // A mistyped path fails here with its name, not later as a puzzling row count.
    QVERIFY2(index.isValid(), qPrintable(path));
    m_view->expand(index);
}

void FileOutlineViewTest::checkRows()
{
    // Checks the lookup both ways: from row number to item by name, then from item to row number
    // by index, which also tells apart items with equal names.
    const QModelIndexList expected = expectedRows(*m_model, *m_view);
    QCOMPARE(shownNames(*m_view), names(expected));
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(m_view->shownRowOf(expected[row]), row);
    // One past the last row and one before the first must give no item.
    QVERIFY(!m_view->indexAtShownRow(int(expected.size())).isValid());
    QVERIFY(!m_view->indexAtShownRow(-1).isValid());
}

void FileOutlineViewTest::rowsFollowOpenFolders()
{
    // Five top-level items; a, c and e have items inside, with c going three levels down.
    show({u"a/a1"_s, u"a/a2/x"_s, u"a/a2/y"_s, u"a/a3"_s, u"b"_s, u"c/c1/c2/c3"_s, u"c/c4"_s,
          u"d"_s, u"e/e1"_s});
    checkRows();
    QCOMPARE(m_view->shownRowCount(), 5);
    expand(u"a"_s);
    expand(u"a/a2"_s);
    expand(u"c"_s);
    expand(u"c/c1"_s);
    expand(u"c/c1/c2"_s);
    expand(u"e"_s);
    checkRows();
    // Fifteen rows: the 5 at the top, 3 in a, 2 in a2, 2 in c, 1 in c1, 1 in c2 and 1 in e.
    QCOMPARE(shownNames(*m_view),
             (QStringList{u"a"_s, u"a1"_s, u"a2"_s, u"x"_s, u"y"_s, u"a3"_s, u"b"_s, u"c"_s,
                          u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s, u"d"_s, u"e"_s, u"e1"_s}));
    // An item inside a closed folder has no row.
    QCOMPARE(m_view->shownRowOf(find(*m_model, u"a/a2/x"_s)), 3);
    m_view->collapse(find(*m_model, u"a"_s));
    // The item still exists in the model, but with a closed it has no place on screen.
    QCOMPARE(m_view->shownRowOf(find(*m_model, u"a/a2/x"_s)), -1);
    checkRows();
    // The folder a2 was left open inside a, so x and y are back as well; the walk in checkRows()
    // expects them.
    m_view->expand(find(*m_model, u"a"_s));
    checkRows();

    // Rows come and go above, inside and below open folders at every depth.
    QStandardItem *root = m_model->invisibleRootItem();
    // A row takes one item for each of the two columns. Inserted at the top, it moves all shown
    // rows down by one.
    root->insertRow(0, {new QStandardItem(u"0"_s), new QStandardItem(u"#0"_s)});
    checkRows();
    // Looked up afresh, since a plain QModelIndex does not follow its item when rows are inserted.
    // The QStandardItem pointer stays good through the two insertions below.
    QStandardItem *a2 = m_model->itemFromIndex(find(*m_model, u"a/a2"_s));
    // In the middle and then at the end of an open folder: x, x2, y, z.
    a2->insertRow(1, {new QStandardItem(u"x2"_s), new QStandardItem(u"#x2"_s)});
    a2->appendRow({new QStandardItem(u"z"_s), new QStandardItem(u"#z"_s)});
    checkRows();
    QStandardItem *c2 = m_model->itemFromIndex(find(*m_model, u"c/c1/c2"_s));
    // Takes away c3, the one item of c2, so an open folder is left with nothing in it.
    c2->removeRow(0);
    checkRows();
    // With c2 empty, c4 comes directly below it although it is two levels further out.
    QCOMPARE(m_view->shownRowOf(find(*m_model, u"c/c1/c2"_s)) + 1,
             m_view->shownRowOf(find(*m_model, u"c/c4"_s)));
    // An open folder that goes takes its rows with it.
    m_model->itemFromIndex(find(*m_model, u"a"_s))->removeRow(1);
    checkRows();
    QVERIFY(!shownNames(*m_view).contains(u"x"_s));
    // The row is looked up because the item inserted at the top has moved b from 1 to 2.
    root->removeRow(find(*m_model, u"b"_s).row());
    checkRows();

    // A new order keeps each open folder open where it went.
    m_model->sort(0, Qt::DescendingOrder);
    checkRows();
    QCOMPARE(shownNames(*m_view).first(), u"e"_s);
    // The folder has been empty since c3 went, and still counts as open after the sort.
    QVERIFY(m_view->isExpanded(find(*m_model, u"c/c1/c2"_s)));
    m_model->sort(0, Qt::AscendingOrder);
    checkRows();

    // A reset closes every folder.
    m_model->clear();
    // Zero rows at once, with no event handled in between.
    QCOMPARE(m_view->shownRowCount(), 0);
    QVERIFY(!m_view->indexAtShownRow(0).isValid());
}

void FileOutlineViewTest::placesOnScreenMatchRows_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void FileOutlineViewTest::placesOnScreenMatchRows()
{
    // Set before the view is shown, so the first layout already has this direction.
    QFETCH(Qt::LayoutDirection, direction);
    m_view->setLayoutDirection(direction);
    // Names f000 to f199, two of them inside f010. Open, that makes 202 rows: f010 is row 10, its
    // items are 11 and 12, f011 is 13 and f199 is 201. The rows tried below are the ends, one in
    // the middle and those around the open folder.
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths.append(u"f%1"_s.arg(i, 3, 10, QChar(u'0')));
    paths.append(u"f010/in1"_s);
    paths.append(u"f010/in2"_s);
    show(paths);
    expand(u"f010"_s);
    // One height for all rows, which the loop compares with each rectangle it gets.
    const int height = m_view->rowHeight();
    QVERIFY(height > 0);
    for (const int row : {0, 10, 11, 12, 13, 150, 201}) {
        const QModelIndex index = m_view->indexAtShownRow(row);
        m_view->scrollTo(index);
        // Rectangles are relative to the viewport, so this one is asked for after the scrolling
        // that may move it.
        const QRect rect = m_view->visualRect(index);
        QVERIFY2(m_view->viewport()->rect().contains(rect.center()),
                 qPrintable(index.data().toString()));
        QCOMPARE(rect.height(), height);
        // The way back: the point in the middle of an item's rectangle must lead to that same
        // item.
        QCOMPARE(m_view->indexAt(rect.center()), index);
        // Items inside a folder start further in than the folder's own.
        if (index.parent().isValid() && direction == Qt::LeftToRight)
            QVERIFY(rect.left() > m_view->visualRect(index.parent()).left());
        // Mirrored, the indent is taken from the right side, so the right edges are compared.
        if (index.parent().isValid() && direction == Qt::RightToLeft)
            QVERIFY(rect.right() < m_view->visualRect(index.parent()).right());
        // The same in the second column, to show that the lookup tells columns apart and not just
        // rows.
        const QModelIndex second = index.siblingAtColumn(1);
        QCOMPARE(m_view->indexAt(m_view->visualRect(second).center()), second);
    }
    // The last row sits at the bottom of the view once scrolled to.
    m_view->scrollTo(m_view->indexAtShownRow(m_view->shownRowCount() - 1));
    // The bottom of a QRect is the last pixel inside it, so a row that ends flush with a viewport
    // of 300 has its bottom at 299.
    QCOMPARE(m_view->visualRect(m_view->indexAtShownRow(m_view->shownRowCount() - 1)).bottom(),
             m_view->viewport()->height() - 1);
}

void FileOutlineViewTest::keysMoveAndOpen_data()
{
    // `start` is a path, since it is looked up in the model, while `end` is the bare name read
    // from the current item. `open` lists the folders left open afterwards, in the order a, c.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("open");
    using K = QList<int>;
    QTest::newRow("down into an open folder")
        << u"a"_s << K{Qt::Key_Down} << u"a1"_s << QStringList{u"a"_s};
    // The last item in a is followed by b, which is a level further out.
    QTest::newRow("down out of it")
        << u"a/a2"_s << K{Qt::Key_Down} << u"b"_s << QStringList{u"a"_s};
    QTest::newRow("up into it") << u"b"_s << K{Qt::Key_Up} << u"a2"_s << QStringList{u"a"_s};
    QTest::newRow("down on the last row stays")
        << u"d"_s << K{Qt::Key_Down} << u"d"_s << QStringList{u"a"_s};
    QTest::newRow("end and home") << u"b"_s << K{Qt::Key_End} << u"d"_s << QStringList{u"a"_s};
    QTest::newRow("home") << u"d"_s << K{Qt::Key_Home} << u"a"_s << QStringList{u"a"_s};
    // The first Right just opens the folder; the current row stays on it.
    QTest::newRow("right opens") << u"c"_s << K{Qt::Key_Right} << u"c"_s
                                 << QStringList{u"a"_s, u"c"_s};
    // The second Right finds c open and moves to its first item.
    QTest::newRow("right twice goes in")
        << u"c"_s << K{Qt::Key_Right, Qt::Key_Right} << u"c1"_s << QStringList{u"a"_s, u"c"_s};
    QTest::newRow("left goes to the folder")
        << u"a/a2"_s << K{Qt::Key_Left} << u"a"_s << QStringList{u"a"_s};
    // The first Left goes from a2 out to a, and the second closes a.
    QTest::newRow("left then left closes")
        << u"a/a2"_s << K{Qt::Key_Left, Qt::Key_Left} << u"a"_s << QStringList{};
    QTest::newRow("right on a file stays")
        << u"b"_s << K{Qt::Key_Right} << u"b"_s << QStringList{u"a"_s};
    // Six short rows fit in the view, so one page reaches the last.
    QTest::newRow("page down") << u"a"_s << K{Qt::Key_PageDown} << u"d"_s << QStringList{u"a"_s};
}

void FileOutlineViewTest::keysMoveAndOpen()
{
    QFETCH(QString, start);
    QFETCH(QList<int>, keys);
    QFETCH(QString, end);
    QFETCH(QStringList, open);
    // With a opened below, the rows are a, a1, a2, b, c, d; c starts closed.
    show({u"a/a1"_s, u"a/a2"_s, u"b"_s, u"c/c1"_s, u"d"_s});
    expand(u"a"_s);
    m_view->setFocus();
    // The Rows flag selects the second column too, so the whole row counts as selected.
    m_view->selectionModel()->setCurrentIndex(
        find(*m_model, start), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const int key : std::as_const(keys))
        QTest::keyClick(m_view.get(), Qt::Key(key));
    QCOMPARE(m_view->currentIndex().data().toString(), end);
    QStringList opened;
    // The two items of this tree that have something inside.
    for (const QString &folder : {u"a"_s, u"c"_s}) {
        if (m_view->isExpanded(find(*m_model, folder)))
            opened.append(folder);
    }
    QCOMPARE(opened, open);
    // Folders may have been opened or closed by the keys, so the row numbering is checked again.
    checkRows();
}

void FileOutlineViewTest::rangesAcrossOpenFolders()
{
    show({u"a/a1"_s, u"a/a2/x"_s, u"a/a3"_s, u"b"_s, u"c/c1"_s, u"d"_s});
    expand(u"a"_s);
    expand(u"a/a2"_s);
    expand(u"c"_s);
    // Rows: a a1 a2 x a3 b c c1 d
    const auto click = [this](const QString &path, Qt::KeyboardModifiers modifiers) {
        // Found and measured at each click, so a click lands on the item wherever its row is at
        // that moment.
        const QModelIndex index = find(*m_model, path);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, modifiers,
                          m_view->visualRect(index).center());
    };
    click(u"a/a1"_s, Qt::NoModifier);
    QCOMPARE(selectedNames(*m_view), QStringList{u"a1"_s});
    // Extends from a1, where the plain click left the anchor, over three levels of the tree.
    click(u"c/c1"_s, Qt::ShiftModifier);
    QCOMPARE(selectedNames(*m_view),
             (QStringList{u"a1"_s, u"a2"_s, u"x"_s, u"a3"_s, u"b"_s, u"c"_s, u"c1"_s}));
    // One range per run of rows of one folder: a1-a2, x, a3, b-c, c1.
    QCOMPARE(m_view->selectionModel()->selection().size(), 5);
    // Ctrl takes out b alone. It splits the range b-c, of which c stays.
    click(u"b"_s, Qt::ControlModifier);
    QCOMPARE(selectedNames(*m_view),
             (QStringList{u"a1"_s, u"a2"_s, u"x"_s, u"a3"_s, u"c"_s, u"c1"_s}));
    // Upwards from the anchor.
    click(u"d"_s, Qt::NoModifier);
    click(u"a/a2/x"_s, Qt::ShiftModifier);
    // From row 8 up to row 3. The names still come from top to bottom, as selectedNames() goes by
    // shown rows and not by the order of selecting.
    QCOMPARE(selectedNames(*m_view),
             (QStringList{u"x"_s, u"a3"_s, u"b"_s, u"c"_s, u"c1"_s, u"d"_s}));
    // Shift+Up from there takes one more row, inside the folder above.
    QTest::keyClick(m_view.get(), Qt::Key_Up, Qt::ShiftModifier);
    // The range still starts at d, so the step from x to a2 makes it seven rows.
    QCOMPARE(m_view->currentIndex().data().toString(), u"a2"_s);
    QCOMPARE(selectedNames(*m_view),
             (QStringList{u"a2"_s, u"x"_s, u"a3"_s, u"b"_s, u"c"_s, u"c1"_s, u"d"_s}));

    // Select All takes every shown row, one range for each folder's rows.
    m_view->collapse(find(*m_model, u"c"_s));
    m_view->selectAll();
    // With c closed, c1 has no row and is not selected. The shown rows are a, a1, a2, x, a3, b, c
    // and d.
    QCOMPARE(selectedNames(*m_view), shownNames(*m_view));
    // a, a1-a2, x, a3, b-d
    QCOMPARE(m_view->selectionModel()->selection().size(), 5);
    // A click below the last row chooses nothing.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, m_view->viewport()->height() - 3));
    // Eight rows leave room at the bottom, so a point 3 pixels above the edge is on no row, and a
    // plain click there clears the selection.
    QVERIFY(selectedNames(*m_view).isEmpty());
}

void FileOutlineViewTest::triangleClickTogglesWithoutChoosing_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void FileOutlineViewTest::triangleClickTogglesWithoutChoosing()
{
    QFETCH(Qt::LayoutDirection, direction);
    m_view->setLayoutDirection(direction);
    show({u"a/a1"_s, u"b"_s});
    // A plain index is enough for the whole test, since the model does not change in it; opening a
    // folder concerns the view alone.
    const QModelIndex a = find(*m_model, u"a"_s);
    // Attached once the view is shown, so the counts start with the clicks below.
    QSignalSpy expanded(m_view.get(), &FileOutlineView::expanded);
    QSignalSpy collapsed(m_view.get(), &FileOutlineView::collapsed);
    // The triangle sits in the indent just before the name.
    const QRect name = m_view->visualRect(a);
    // Half an indent outside the name, on its leading side. With a name from x = 40 and an indent
    // of 20 the point is at 30; right to left it is as far beyond the right edge.
    const QPoint triangle(direction == Qt::LeftToRight ? name.left() - m_view->indentation() / 2
                                                       : name.right() + m_view->indentation() / 2,
                          name.center().y());
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, triangle);
    QCOMPARE(expanded.size(), 1);
    // The signal carries the folder that was opened.
    QCOMPARE(expanded.first().first().value<QModelIndex>(), a);
    // Opening by the triangle must leave the selection empty, as it was.
    QVERIFY(!m_view->selectionModel()->hasSelection());
    QCOMPARE(shownNames(*m_view), (QStringList{u"a"_s, u"a1"_s, u"b"_s}));
    // A quick second click (a double click) toggles nothing more and opens nothing.
    QSignalSpy doubleClicked(m_view.get(), &QAbstractItemView::doubleClicked);
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, triangle);
    // A double click beside the name must not be passed on as one on the item.
    QCOMPARE(doubleClicked.size(), 0);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, triangle);
    // One collapse in all from the double click and the single click after it. With a closed, the
    // two top-level rows are left.
    QCOMPARE(collapsed.size(), 1);
    QCOMPARE(m_view->shownRowCount(), 2);
    // A click on the name chooses the row, without toggling.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, name.center());
    QCOMPARE(selectedNames(*m_view), QStringList{u"a"_s});
    // Still the one from the first click on the triangle.
    QCOMPARE(expanded.size(), 1);
}

void FileOutlineViewTest::collapsingKeepsInnerFoldersOpen()
{
    show({u"a/b/c"_s, u"z"_s});
    expand(u"a"_s);
    expand(u"a/b"_s);
    QCOMPARE(shownNames(*m_view), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"z"_s}));
    m_view->collapse(find(*m_model, u"a"_s));
    QCOMPARE(shownNames(*m_view), (QStringList{u"a"_s, u"z"_s}));
    // Asked while b has no row: whether a folder is open is kept apart from whether it is shown.
    QVERIFY(m_view->isExpanded(find(*m_model, u"a/b"_s)));
    // Only a is opened again, and c comes back with it because b was open all along.
    expand(u"a"_s);
    QCOMPARE(shownNames(*m_view), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"z"_s}));
}

void FileOutlineViewTest::screenReaderReadsRows()
{
    show({u"a/a1"_s, u"b"_s, u"c"_s});
    expand(u"a"_s);
    m_view->setFocus();
    // Focus arrives with the window's activation, in a later event. The focused state read below
    // depends on it.
    QTRY_VERIFY(m_view->hasFocus());
    m_view->selectionModel()->setCurrentIndex(
        find(*m_model, u"b"_s), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Qt keeps and owns the interfaces it hands out, so none of them is deleted here.
    QAccessibleInterface *outline = QAccessible::queryAccessibleInterface(m_view.get());
    QVERIFY(outline);
    QCOMPARE(outline->role(), QAccessible::Tree);
    QAccessibleTableInterface *table = outline->tableInterface();
    QVERIFY(table);
    // The rows are a, a1, b and c: the tree is told as a flat table of the shown rows.
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(table->columnCount(), 2);
    // 4 rows of 2 columns. The column titles are not among the children.
    QCOMPARE(outline->childCount(), 8);
    QStringList read;
    for (int row = 0; row < table->rowCount(); ++row)
        read.append(table->cellAt(row, 0)->text(QAccessible::Name));
    QCOMPARE(read, (QStringList{u"a"_s, u"a1"_s, u"b"_s, u"c"_s}));
    // Row 2 is b, and its second column holds the text with the # in front.
    QCOMPARE(table->cellAt(2, 1)->text(QAccessible::Name), u"#b"_s);

    QAccessibleInterface *b = table->cellAt(2, 0);
    QVERIFY(b->state().selected);
    QVERIFY(b->state().focused);
    // The row below is asked too, so that a state reported for all rows would not pass.
    QVERIFY(!table->cellAt(3, 0)->state().selected);
    QCOMPARE(table->selectedRows(), QList<int>{2});
    QAccessibleInterface *a = table->cellAt(0, 0);
    QVERIFY(a->state().expandable);
    QVERIFY(a->state().expanded);
    // Children are counted along each row, then down: row 2 * 2 columns + column 0 = 4.
    QCOMPARE(outline->indexOfChild(b), 4);
    // Compared as pointers: asking again for a cell must give the same object, not a new one for
    // it.
    QCOMPARE(outline->child(4), b);
    QCOMPARE(a->parent(), outline);
    // Accessible rectangles and childAt() both use screen coordinates, so nothing is converted.
    const QRect rect = b->rect();
    QCOMPARE(outline->childAt(rect.center().x(), rect.center().y()), b);

    // A screen reader's choice of a row selects it.
    QVERIFY(table->selectRow(3));
    // The row is added to the selection; b stays selected.
    QCOMPARE(selectedNames(*m_view), (QStringList{u"b"_s, u"c"_s}));
}

void FileOutlineViewTest::headerSizesFollowTitles_data()
{
    // What changes after the sizes were first asked for.
    QTest::addColumn<QString>("change");
    // Matches none of the branches in the test, so the sizes are simply asked for twice and must
    // come out the same.
    QTest::newRow("as made") << u"none"_s;
    QTest::newRow("larger font") << u"font"_s;
    QTest::newRow("title renamed") << u"title"_s;
    QTest::newRow("column added in front") << u"insert"_s;
    QTest::newRow("first column removed") << u"remove"_s;
    QTest::newRow("titles set again") << u"reset"_s;
    QTest::newRow("sort indicator hidden") << u"sort"_s;
    QTest::newRow("column hidden") << u"hide"_s;
}

void FileOutlineViewTest::headerSizesFollowTitles()
{
    QFETCH(QString, change);
    // Made by hand instead of through show(), as the test needs three titled columns and no tree.
    m_model = std::make_unique<QStandardItemModel>(1, 3);
    m_model->setHorizontalHeaderLabels({u"Name"_s, u"Date Modified"_s, u"Size"_s});
    m_view->setModel(m_model.get());
    QHeaderView *header = m_view->header();
    // Qt's own header, measuring every time, on the same titles and through the same
    // steps.
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(m_model.get());
    // The comparison header has no parent to take a font from, so it is given the same one.
    plain.setFont(header->font());
    // A sort indicator takes room in a section's size, so both headers must agree on it.
    for (QHeaderView *each : {header, &plain})
        each->setSortIndicatorShown(true);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    const auto compareSizes = [&] {
        // The counts come first, because the loop asks both headers for the same section numbers.
        QCOMPARE(header->count(), plain.count());
        for (int section = 0; section < header->count(); ++section)
            QCOMPARE(header->sectionSizeHint(section), plain.sectionSizeHint(section));
        // The view lays its rows out below the header's height; the width Qt may
        // leave as it was before a section was hidden.
        QCOMPARE(header->sizeHint().height(), plain.sizeHint().height());
    };
    // Needed before the change too: it makes the header work out its sizes once, so a size wrongly
    // kept from then would show in the second comparison.
    compareSizes();

    if (change == u"font") {
        // Set on the view, not on its header, to test that the header follows a font it inherits.
        // The other header is outside the view and gets it directly.
        QFont font = m_view->font();
        font.setPointSizeF(font.pointSizeF() * 2);
        m_view->setFont(font);
        plain.setFont(font);
    } else if (change == u"title") {
        m_model->setHeaderData(2, Qt::Horizontal, u"Size on the disk, in bytes"_s);
    } else if (change == u"insert") {
        // Two steps, a column without a title and then its title. The old sections move up by one,
        // so a size kept by number would belong to the wrong title.
        m_model->insertColumn(0);
        m_model->setHeaderData(0, Qt::Horizontal, u"Where it is kept"_s);
    } else if (change == u"remove") {
        // Moves the other way: "Date Modified" becomes section 0, and two are left.
        m_model->removeColumn(0);
    } else if (change == u"reset") {
        // Goes from three columns to none and then to two with new titles.
        m_model->clear();
        m_model->setHorizontalHeaderLabels({u"A"_s, u"Kind of the document"_s});
    } else if (change == u"sort") {
        // The indicator and hidden sections belong to a header and not to the model, so these last
        // two changes are made on both.
        for (QHeaderView *each : {header, &plain})
            each->setSortIndicatorShown(false);
    } else if (change == u"hide") {
        for (QHeaderView *each : {header, &plain})
            each->hideSection(1);
    }
    compareSizes();
}

QTEST_MAIN(FileOutlineViewTest)
#include "FileOutlineViewTest.moc"
