/*
 * Runs a ColumnViewController over a small folder tree on disk and checks which columns open, what
 * is selected in them and what its host is told. The Fixture builds the tree, shows the root's
 * items and offers select(), which asks for a selection and waits until it has come about. Folders
 * are read after the call that asks for them, so results that depend on a read are waited for with
 * the QTRY macros, while what must hold at once is compared directly. The RecordingHost keeps
 * lists and counts that grow through a test, so tests look at the last entry or at the difference
 * from an earlier count.
 */
#include "views/ColumnViewController.h"

#include "RecordingHost.h"
#include "support/TestFiles.h"
#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class ColumnViewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnFolder_data();
    void columnFolder();
    void reloadRestoresDeepSelection();
    void twoSelectedBecomeTheOneOnThePath();
    void selectionOutsideTheRootChangesNothing();
    void rowHeight_data();
    void rowHeight();
    void openingFolders();
    void columnsFilledInTheBackground();
};

namespace {

// root/a/b/file.txt, root/a/b/other.txt, root/a/b/c/, root/a/d/, root/x.txt
struct Fixture
{
    // Declared first and so destroyed last: the view is gone before its folder is deleted from the
    // disk.
    QTemporaryDir dir;
    ColumnViewController view;
    RecordingHost host;

    Fixture()
    {
        writeFile(dir.filePath(u"a/b/file.txt"_s), "f");
        writeFile(dir.filePath(u"a/b/other.txt"_s), "o");
        QDir(dir.path()).mkpath(u"a/b/c"_s);
        QDir(dir.path()).mkpath(u"a/d"_s);
        writeFile(dir.filePath(u"x.txt"_s), "x");
        host.folder = QUrl::fromLocalFile(dir.path());
        host.view = &view;
        view.setHost(&host);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The folder a comes at row 0 and x.txt at row 1; tests below reach them by these numbers.
        view.showItems(sortedItems(dir.path()), host.folder);
    }
    QUrl url(const QString &path) const { return QUrl::fromLocalFile(dir.filePath(path)); }
    // Selects and waits until the walk down the path has read its columns.
    void select(const QStringList &paths, const QStringList &expected)
    {
        // The set has no order, so the order of `paths` does not matter. That of `expected` does:
        // it must be the order in which the view lists its selected items.
        QSet<QUrl> urls;
        for (const QString &path : paths)
            urls.insert(url(path));
        view.selectItems(urls);
        QStringList names;
        // Only the last part of a path is compared: "a/b/file.txt" is expected as "file.txt".
        for (const QString &path : expected)
            names.append(QFileInfo(path).fileName());
        QTRY_COMPARE(namesOf(view.selectedItems()), names);
    }
};

} // namespace

void ColumnViewControllerTest::columnFolder_data()
{
    QTest::addColumn<QStringList>("selecting");
    QTest::addColumn<QString>("columnFolder"); // relative to the root; empty: the root
    // A selected file gives the folder it is in, and a single selected folder gives itself. With
    // two folders no single one can be shown, so their parent a is the answer.
    QTest::newRow("a file in the third column") << QStringList{u"a/b/file.txt"_s} << u"a/b"_s;
    QTest::newRow("one folder") << QStringList{u"a/d"_s} << u"a/d"_s;
    QTest::newRow("two folders") << QStringList{u"a/b"_s, u"a/d"_s} << u"a"_s;
    QTest::newRow("no selection") << QStringList() << QString();
}

void ColumnViewControllerTest::columnFolder()
{
    QFETCH(QStringList, selecting);
    QFETCH(QString, columnFolder);
    Fixture f;
    f.select(selecting, selecting);
    QVERIFY(!f.host.columnFolders.isEmpty());
    // The last report is compared, as the walk down to a deep item may have reported folders
    // before it.
    QCOMPARE(f.host.columnFolders.last(),
             columnFolder.isEmpty() ? f.host.folder : f.url(columnFolder));
}

void ColumnViewControllerTest::reloadRestoresDeepSelection()
{
    Fixture f;
    f.select({u"a/b/file.txt"_s}, {u"a/b/file.txt"_s});
    // Root, a and a/b.
    QCOMPARE(f.view.columnCount(), 3);
    // Shows the same folder again without naming a selection, so what comes back was remembered by
    // the view.
    f.view.showItems(sortedItems(f.dir.path()), f.host.folder);
    QTRY_COMPARE(namesOf(f.view.selectedItems()), QStringList{u"file.txt"_s});
    // The intermediate columns are open again, with the path selected in them.
    QCOMPARE(f.view.columnCount(), 3);
    QCOMPARE(f.view.columnFolderUrl(1), f.url(u"a"_s));
    QCOMPARE(f.view.columnFolderUrl(2), f.url(u"a/b"_s));
    QCOMPARE(f.view.selectedColumn(), 2);
    QCOMPARE(f.host.columnFolders.last(), f.url(u"a/b"_s));
}

void ColumnViewControllerTest::twoSelectedBecomeTheOneOnThePath()
{
    Fixture f;
    f.select({u"a/b/file.txt"_s, u"a/b/other.txt"_s}, {u"a/b/file.txt"_s, u"a/b/other.txt"_s});
    FileCollectionView *last = f.view.columnList(2);
    const int current = last->currentIndex().row();
    // The name is taken before the reload, which replaces the rows this number refers to. Of the
    // two selected files the current one is expected to stay.
    const QString kept = last->fileModel()->items()[current].name;
    f.view.showItems(sortedItems(f.dir.path()), f.host.folder);
    QTRY_COMPARE(namesOf(f.view.selectedItems()), QStringList{kept});
}

void ColumnViewControllerTest::selectionOutsideTheRootChangesNothing()
{
    Fixture f;
    f.select({u"x.txt"_s}, {u"x.txt"_s});
    // Both counts are taken after the first selection has settled, so any later growth comes from
    // the two calls below.
    const int changes = f.host.selectionChanges;
    const qsizetype folders = f.host.columnFolders.size();
    // A folder that does exist, but not below the root.
    QTemporaryDir elsewhere;
    f.view.selectItems({QUrl::fromLocalFile(elsewhere.path())});
    f.view.selectItems({f.host.folder}); // the root itself is not below it
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"x.txt"_s});
    QCOMPARE(f.host.selectionChanges, changes);
    QCOMPARE(f.host.columnFolders.size(), folders);
}

void ColumnViewControllerTest::rowHeight_data()
{
    QTest::addColumn<double>("iconSize");
    QTest::addColumn<int>("height");
    // A row is four pixels higher than its icon: 16 gives 20, 64 gives 68.
    QTest::newRow("16") << 16.0 << 20;
    QTest::newRow("24") << 24.0 << 28;
    QTest::newRow("64") << 64.0 << 68;
}

void ColumnViewControllerTest::rowHeight()
{
    QFETCH(double, iconSize);
    QFETCH(int, height);
    Fixture f;
    f.view.setIconSize(iconSize);
    FileCollectionView *list = f.view.columnList(0);
    // The new height may come with a later layout, hence the wait. Row 1 then starts where row 0
    // ends, with no gap between them.
    QTRY_COMPARE(list->visualRect(list->model()->index(0, 0)).height(), height);
    QTRY_COMPARE(list->visualRect(list->model()->index(1, 0)).top(), height);
}

void ColumnViewControllerTest::openingFolders()
{
    Fixture f;
    f.select({u"a"_s}, {u"a"_s});
    FileCollectionView *list = f.view.columnList(0);
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // A double click on a folder opens nothing: its items show to the right.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // Compared at once, after the whole double click has been delivered.
    QVERIFY(f.host.opened.isEmpty());
    QTRY_COMPARE(f.view.columnCount(), 2);
    // Ctrl+O takes it into the pane.
    QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
    // One entry for each opening, holding the items opened together.
    QCOMPARE(f.host.opened.size(), 1);
    QCOMPARE(namesOf(f.host.opened.first()), QStringList{u"a"_s});
    // A double click on a file opens it.
    f.select({u"x.txt"_s}, {u"x.txt"_s});
    const QRect file = list->visualRect(list->model()->index(1, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, file.center());
    // The list still holds the folder opened with Ctrl+O, so the file is the second entry.
    QCOMPARE(f.host.opened.size(), 2);
    QCOMPARE(namesOf(f.host.opened.last()), QStringList{u"x.txt"_s});
}

void ColumnViewControllerTest::columnsFilledInTheBackground()
{
    // A click on a folder shows its column at once and its rows when they arrive.
    Fixture f;
    FileCollectionView *list = f.view.columnList(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    // No waiting here or on the next line: the column must be there, still empty, as soon as the
    // click returns. A folder read within the click would fail the row count.
    QCOMPARE(f.view.columnCount(), 2);
    QCOMPARE(f.view.columnList(1)->model()->rowCount(), 0);
    // The folders b and d.
    QTRY_COMPARE(f.view.columnList(1)->model()->rowCount(), 2);
    QCOMPARE(f.host.columnFolders.last(), f.url(u"a"_s));
    // Right moves into it and selects its first row; Left goes back.
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"b"_s});
    // Selecting b opens a column for it in turn, the third.
    QTRY_COMPARE(f.view.columnCount(), 3);
    // The key goes to the second column's list, where the selection is now. Going back to a also
    // takes away the column that showed b.
    QTest::keyClick(f.view.columnList(1), Qt::Key_Left);
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"a"_s});
    QCOMPARE(f.view.columnCount(), 2);
}

QTEST_MAIN(ColumnViewControllerTest)
#include "ColumnViewControllerTest.moc"
