/*
 * Drives the list of a column view's first column with keys, clicks and scrolling, and compares
 * what it answers with a plain QListView or with positions worked out from row numbers. A Fixture
 * shows the items through a ColumnViewController and hands out the list once it has its height and
 * a scroll range. The key test puts both lists on one start row, sends both the same key and
 * compares them. The second test has no other list to compare with: its expected values follow
 * from the row count, the row height and the viewport height.
 */
#include "views/ColumnListView.h"

#include "RecordingHost.h"
#include "views/ColumnViewController.h"
#include "views/FileItemListModel.h"

#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class ColumnListViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysAsTheStockList_data();
    void keysAsTheStockList();
    void millionthRow();
};

namespace {

// `count` files named after their rows; `count` copies of one file when `alike`.
QList<FileItem> numberedFiles(int count, bool alike = false)
{
    // With `alike` the name and URL are built for row 0 alone and that item is appended again and
    // again, so a million rows need no million strings or URLs.
    QList<FileItem> items;
    items.reserve(count);
    FileItem item;
    for (int row = 0; row < count; ++row) {
        if (!alike || row == 0) {
            // Seven digits padded with zeros keep the names in row order when sorted as text: row
            // 42 becomes "file 0000042.txt".
            item.name = u"file %1.txt"_s.arg(row, 7, 10, QChar(u'0'));
            item.setUrl(QUrl::fromLocalFile(u"/nowhere/"_s + item.name));
        }
        items.append(item);
    }
    return items;
}

// A column view showing `items` in its first column.
struct Fixture
{
    ColumnViewController view;
    RecordingHost host{QUrl::fromLocalFile(u"/nowhere"_s)};
    // Stays null when the window is not exposed in time, so a test checks it before using it. The
    // list belongs to the view.
    FileCollectionView *list = nullptr;

    explicit Fixture(const QList<FileItem> &items)
    {
        // The host and the view are joined both ways before any items are shown.
        host.view = &view;
        view.setHost(&host);
        view.resize(900, 400);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return;
        view.showItems(items, host.folder);
        list = view.columnList(0);
        // The new column takes its height, then its rows, in later events.
        QTRY_VERIFY(list->viewport()->height() > 300);
        // A maximum above 0 needs more rows than fit in the viewport, so a fixture with a handful
        // of items would time out here.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    }
};

void startAt(QAbstractItemView &view, int row)
{
    // Makes the row current and the sole selected one, which also makes it the start of a range
    // taken with Shift.
    view.selectionModel()->setCurrentIndex(view.model()->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect);
}

QList<int> selectedRowsOf(const QAbstractItemView &view)
{
    return selectedRows(*view.selectionModel());
}

} // namespace

void ColumnListViewTest::keysAsTheStockList_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Default flags hold no modifier.
    const Qt::KeyboardModifiers none;
    QTest::newRow("down") << 5 << int(Qt::Key_Down) << none;
    QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << none;
    QTest::newRow("down at the end") << 99 << int(Qt::Key_Down) << none;
    QTest::newRow("down off the screen") << 18 << int(Qt::Key_Down) << none;
    QTest::newRow("page down") << 5 << int(Qt::Key_PageDown) << none;
    QTest::newRow("page down near the end") << 90 << int(Qt::Key_PageDown) << none;
    QTest::newRow("page up") << 50 << int(Qt::Key_PageUp) << none;
    QTest::newRow("page up near the top") << 10 << int(Qt::Key_PageUp) << none;
    QTest::newRow("home") << 50 << int(Qt::Key_Home) << none;
    QTest::newRow("end") << 10 << int(Qt::Key_End) << none;
    // The flags type is spelled out because a bare Qt::ShiftModifier is the enum, not the column's
    // type, and test data must match its column exactly.
    QTest::newRow("shift down") << 5 << int(Qt::Key_Down)
                                << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("shift page down")
        << 5 << int(Qt::Key_PageDown) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("shift home") << 40 << int(Qt::Key_Home)
                                << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void ColumnListViewTest::keysAsTheStockList()
{
    // The column's list places its rows itself; a stock list on the same rows, with the
    // same delegate and size, answers each key with the same row, selection and scrolling.
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Fixture f(numberedFiles(100));
    QVERIFY(f.list != nullptr);
    QListView stock;
    // The model is shared, but each view has its own selection model, so moving in one list leaves
    // the other where it was.
    stock.setModel(f.list->model());
    stock.setItemDelegate(f.list->itemDelegate());
    stock.setUniformItemSizes(true);
    stock.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Frame, horizontal scroll bar and size all affect the viewport. The two comparisons after
    // exposure make sure a page means the same number of rows in both lists.
    stock.setFrameShape(QFrame::NoFrame);
    stock.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stock.resize(f.list->size());
    stock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stock));
    QCOMPARE(stock.viewport()->size(), f.list->viewport()->size());
    QCOMPARE(stock.verticalScrollBar()->maximum(), f.list->verticalScrollBar()->maximum());

    startAt(stock, start);
    startAt(*f.list, start);
    // The lists must already agree before the key, or a later difference would not be the key's
    // doing.
    QCOMPARE(f.list->verticalScrollBar()->value(), stock.verticalScrollBar()->value());
    QTest::keyClick(&stock, Qt::Key(key), modifiers);
    QTest::keyClick(f.list, Qt::Key(key), modifiers);
    QCOMPARE(f.list->currentIndex().row(), stock.currentIndex().row());
    QCOMPARE(selectedRowsOf(*f.list), selectedRowsOf(stock));
    QCOMPARE(f.list->verticalScrollBar()->value(), stock.verticalScrollBar()->value());
    const QModelIndex current = f.list->currentIndex();
    QCOMPARE(f.list->visualRect(current), stock.visualRect(stock.currentIndex()));
}

void ColumnListViewTest::millionthRow()
{
    // Where a row is comes from its number: the last of a million rows is drawn, hit and
    // scrolled to where the stock list would put it.
    constexpr int rows = 1000000;
    Fixture f(numberedFiles(rows, true));
    QVERIFY(f.list != nullptr);
    FileCollectionView &list = *f.list;
    const int height = f.view.rowHeight();
    // Whole rows alone count. With a viewport of 390 and rows of 20, page is 19 and the scroll
    // bar's maximum is 999981: its value is the number of the row at the top.
    const int page = list.viewport()->height() / height;
    QCOMPARE(list.verticalScrollBar()->maximum(), rows - page);

    const QModelIndex last = list.model()->index(rows - 1, 0);
    list.scrollTo(last);
    QCOMPARE(list.verticalScrollBar()->value(), rows - page);
    const QRect rect = list.visualRect(last);
    // Scrolled to the end, the top row is rows - page, so the last one is at place page - 1. In
    // the same example it starts at 18 * 20 = 360.
    QCOMPARE(rect, QRect(0, (page - 1) * height, list.viewport()->width(), height));
    QCOMPARE(list.indexAt(rect.center()), last);
    // One pixel below the last row there is no item, even where the viewport goes on.
    QCOMPARE(list.indexAt(rect.bottomLeft() + QPoint(0, 1)), QModelIndex());

    // A click there selects it; Home goes back to the first row and End to the last.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(selectedRowsOf(list), QList<int>{rows - 1});
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.currentIndex().row(), 0);
    QCOMPARE(list.verticalScrollBar()->value(), 0);
    // Home left row 0 current and selected, so Shift+End extends from there over the whole list.
    QTest::keyClick(&list, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(list.currentIndex().row(), rows - 1);
    QCOMPARE(list.verticalScrollBar()->value(), rows - page);
    // The million selected rows are held as one range, not as one range a row.
    QCOMPARE(list.selectionModel()->selection().size(), 1);
    QCOMPARE(list.selectionModel()->selection().first().height(), rows);
}

QTEST_MAIN(ColumnListViewTest)
#include "ColumnListViewTest.moc"
