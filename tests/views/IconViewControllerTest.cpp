/*
 * Checks how an IconViewController lays out cells, keeps a selection, takes drops, asks for
 * thumbnails and renames, using real files in a shown window. Fixture writes the files, links view
 * and host to each other and calls showItems, so its tests start with a filled view; the test that
 * destroys the view during a rename builds its own. Input goes in as Qt events or direct calls,
 * and results are read from the view, its model and the lists kept by RecordingHost. Layout,
 * painting and the end of an edit may wait for the event loop, so such checks poll.
 */
#include "views/IconViewController.h"

#include "RecordingHost.h"
#include "model/FolderListing.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"
#include "views/IconCellDelegate.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class IconViewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellSize_data();
    void cellSize();
    void showItemsKeepsStillShownSelection_data();
    void showItemsKeepsStillShownSelection();
    void secondaryClick_data();
    void secondaryClick();
    void dropTarget_data();
    void dropTarget();
    void thumbnailsOnlyForPaintedCells();
    void lateThumbnailForReusedRowIsNotShown();
    void beginRenameSelectsBaseName_data();
    void beginRenameSelectsBaseName();
    void renameCommitsThroughHost();
    void editWithoutRenameChangesNothing();
    void deletedMidRenameReachesNoOne();
};

namespace {

struct Fixture
{
    QTemporaryDir dir;
    IconViewController view;
    RecordingHost host;
    QList<FileItem> items;

    explicit Fixture(const QStringList &files, const QStringList &folders = {})
    {
        for (const QString &name : files)
            writeFile(dir.filePath(name), "x");
        for (const QString &name : folders)
            QDir(dir.path()).mkpath(name);
        items = sortedItems(dir.path());
        host.folder = QUrl::fromLocalFile(dir.path());
        host.view = &view;
        view.setHost(&host);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // This call may itself report to the host, so tests that count selection changes set the
        // counter to zero first.
        view.showItems(items, host.folder);
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    // Goes from name to URL to row to rectangle, in viewport coordinates. The item must be shown,
    // and the result is out of date after a scroll or a new layout, so callers ask again each
    // time.
    QRect cellRect(const QString &name) const
    {
        return view.collectionView()->visualRect(
            view.model()->index(view.model()->rowForUrl(url(name)), 0));
    }
};

QStringList manyNames(int count)
{
    QStringList names;
    // Padding to four digits makes name order equal number order: file0009 comes before file0010.
    // This holds for counts up to 10000.
    for (int i = 0; i < count; ++i)
        names.append(u"file%1.txt"_s.arg(i, 4, 10, QChar(u'0')));
    return names;
}

} // namespace

void IconViewControllerTest::cellSize_data()
{
    QTest::addColumn<double>("iconSize");
    QTest::addColumn<QSize>("cell");
    // The height is the icon size plus 48 in each row. The width is the icon size plus 16 for 96
    // and 512, but 32 would give only 48 and the cell is kept at 84.
    QTest::newRow("32") << 32.0 << QSize(84, 80);
    QTest::newRow("96") << 96.0 << QSize(112, 144);
    QTest::newRow("512") << 512.0 << QSize(528, 560);
}

void IconViewControllerTest::cellSize()
{
    QFETCH(double, iconSize);
    QFETCH(QSize, cell);
    QCOMPARE(IconCellDelegate::cellSize(iconSize), cell);
    Fixture f({u"a.txt"_s, u"b.txt"_s});
    // Two of the largest cells need 2 × (528 + 6) = 1068 across; in the 600 wide fixture window
    // the second would wrap and the distance check would fail.
    f.view.resize(1300, 800);
    f.view.setIconSize(iconSize);
    // Laid out on that cell with its gaps (6 across, 10 down).
    QTRY_COMPARE(f.cellRect(u"a.txt"_s).size(), cell + QSize(6, 10));
    QCOMPARE(f.cellRect(u"b.txt"_s).left() - f.cellRect(u"a.txt"_s).left(), cell.width() + 6);
}

void IconViewControllerTest::showItemsKeepsStillShownSelection_data()
{
    QTest::addColumn<QStringList>("selectedBefore");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("selectedAfter");
    QTest::newRow("some left") << QStringList{u"file0150.txt"_s, u"file0003.txt"_s}
                               << QStringList{u"file0003.txt"_s} << QStringList{u"file0150.txt"_s};
    // Removing file0001.txt moves file0190.txt from row 190 to row 189, so a selection kept by row
    // number would end up on the wrong files.
    QTest::newRow("all stay") << QStringList{u"file0190.txt"_s, u"file0199.txt"_s}
                              << QStringList{u"file0001.txt"_s}
                              << QStringList{u"file0190.txt"_s, u"file0199.txt"_s};
    QTest::newRow("nothing selected")
        << QStringList() << QStringList{u"file0001.txt"_s} << QStringList();
}

void IconViewControllerTest::showItemsKeepsStillShownSelection()
{
    QFETCH(QStringList, selectedBefore);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, selectedAfter);
    Fixture f(manyNames(200));
    QSet<QUrl> before;
    for (const QString &name : selectedBefore)
        before.insert(f.url(name));
    f.view.selectItems(before);
    QScrollBar *scroll = f.view.collectionView()->verticalScrollBar();
    // Selecting may have scrolled the view. Back at the top, rows 150 and beyond are out of sight,
    // so finding one visible later shows that showItems scrolled to it.
    scroll->setValue(0);
    const int scrolledBefore = scroll->value();

    QList<FileItem> remaining;
    for (const FileItem &item : std::as_const(f.items)) {
        if (!removed.contains(item.name))
            remaining.append(item);
    }
    f.host.selectionChanges = 0;
    f.view.showItems(remaining, f.host.folder);
    // One report is expected for each table row, even when the same files stay selected or nothing
    // was selected.
    QCOMPARE(f.host.selectionChanges, 1);
    QCOMPARE(namesOf(f.view.selectedItems()), selectedAfter);
    if (selectedAfter.isEmpty()) {
        // With nothing selected there is nothing to scroll to, so the user's place in the list
        // must be kept.
        QCOMPARE(scroll->value(), scrolledBefore);
    } else {
        const QRect first = f.cellRect(selectedAfter.first());
        // Partly visible is enough; the cell need not fit whole.
        QVERIFY(f.view.collectionView()->viewport()->rect().intersects(first));
    }
}

void IconViewControllerTest::secondaryClick_data()
{
    QTest::addColumn<QStringList>("selectedBefore");
    QTest::addColumn<QString>("clicked"); // empty: the background
    QTest::addColumn<QStringList>("selectedAfter");
    QTest::newRow("empty space") << QStringList{u"a.txt"_s} << QString() << QStringList();
    QTest::newRow("unselected item")
        << QStringList{u"a.txt"_s, u"b.txt"_s} << u"c.txt"_s << QStringList{u"c.txt"_s};
    QTest::newRow("one of several selected")
        << QStringList{u"a.txt"_s, u"b.txt"_s} << u"b.txt"_s << QStringList{u"a.txt"_s, u"b.txt"_s};
}

void IconViewControllerTest::secondaryClick()
{
    QFETCH(QStringList, selectedBefore);
    QFETCH(QString, clicked);
    QFETCH(QStringList, selectedAfter);
    Fixture f({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    QSet<QUrl> before;
    for (const QString &name : selectedBefore)
        before.insert(f.url(name));
    f.view.selectItems(before);
    // The point is near the lower right corner of the 600 × 400 view, away from the three cells at
    // the top.
    const QPoint at = clicked.isEmpty() ? QPoint(580, 380) : f.cellRect(clicked).center();
    // The caller owns the menu and deletes it without opening it.
    QMenu *menu = f.view.contextMenuAtPoint(at);
    QVERIFY(menu != nullptr);
    delete menu;
    QCOMPARE(namesOf(f.view.selectedItems()), selectedAfter);
    // The background menu is asked for with no items.
    QCOMPARE(namesOf(f.host.menusAskedFor.last()), selectedAfter);
}

void IconViewControllerTest::dropTarget_data()
{
    QTest::addColumn<QString>("onto"); // empty: the background
    QTest::addColumn<QString>("target");
    // An empty target stands for the shown folder, so a drop on a file counts as a drop on the
    // background.
    QTest::newRow("onto a file") << u"b.txt"_s << QString();
    QTest::newRow("onto a folder") << u"folder"_s << u"folder"_s;
    QTest::newRow("background") << QString() << QString();
}

void IconViewControllerTest::dropTarget()
{
    QFETCH(QString, onto);
    QFETCH(QString, target);
    Fixture f({u"b.txt"_s}, {u"folder"_s});
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(u"dragged.txt"_s), "d");
    const QUrl dragged = QUrl::fromLocalFile(elsewhere.filePath(u"dragged.txt"_s));
    QMimeData data;
    data.setUrls({dragged});
    const QPoint at = onto.isEmpty() ? QPoint(580, 380) : f.cellRect(onto).center();
    QWidget *viewport = f.view.collectionView()->viewport();

    // Enter, move and drop are sent in the order of a real drag. Each of the first two must be
    // accepted, because Qt delivers no drop where the drag was refused. Both copy and move are
    // offered, which leaves the choice to the Ctrl key.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::ControlModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::ControlModifier);
    QApplication::sendEvent(viewport, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::ControlModifier);
    QApplication::sendEvent(viewport, &drop);

    QCOMPARE(f.host.drops.size(), 1);
    const auto &[urls, folder, copy] = f.host.drops.first();
    QCOMPARE(urls, QList<QUrl>{dragged});
    // Only a folder under the pointer replaces the shown folder as the destination.
    QCOMPARE(folder, target.isEmpty() ? f.host.folder : f.url(target));
    QVERIFY(copy); // Ctrl copies
}

void IconViewControllerTest::thumbnailsOnlyForPaintedCells()
{
    Fixture f(manyNames(2000));
    QSet<QUrl> asked;
    // Records each request and returns a null pixmap, meaning no thumbnail yet, so the set ends up
    // holding the files the view asked about.
    f.view.setThumbnailSource([&asked](const FileItem &item, double, qreal) {
        asked.insert(item.url());
        return QPixmap();
    });
    f.view.setIconSize(64);
    // Laid out and painted from the event loop.
    QTRY_VERIFY(!asked.isEmpty());
    // Gives requests beyond the first paint time to turn up before they are counted.
    Test::watchNothingHappens(50);
    // A 600 × 400 view shows a few dozen cells of 80 × 112.
    QVERIFY2(asked.size() < 60, qPrintable(QString::number(asked.size())));
    QVERIFY(asked.contains(f.url(u"file0000.txt"_s)));
    // The last of 2000 files is far below the visible part, so a request for it would mean that
    // cells are served without being painted.
    QVERIFY(!asked.contains(f.url(u"file1999.txt"_s)));
}

void IconViewControllerTest::lateThumbnailForReusedRowIsNotShown()
{
    Fixture f({u"a.png"_s, u"b.txt"_s});
    QPixmap red(64, 64);
    red.fill(Qt::red);
    bool ready = false;
    const QUrl a = f.url(u"a.png"_s);
    // ready is captured by reference, so setting it later changes the answer without installing a
    // new source.
    f.view.setThumbnailSource([&](const FileItem &item, double, qreal) {
        return ready && item.url() == a ? red : QPixmap();
    });
    // The row that showed a.png now shows b.txt when a.png's thumbnail arrives.
    f.view.showItems({f.items[1]}, f.host.folder);
    QTRY_VERIFY(f.view.collectionView()->visualRect(f.view.model()->index(0, 0)).isValid());
    ready = true;
    // The arrival is reported by URL for a file no longer in the list; applying it to the old row
    // would paint b.txt red.
    f.view.thumbnailArrived(a);
    const QImage shown = f.view.collectionView()->viewport()->grab().toImage();
    int redPixels = 0;
    // Every second pixel in both directions is enough, since a 64 × 64 red picture would cover
    // many of the sampled points.
    for (int y = 0; y < shown.height(); y += 2) {
        for (int x = 0; x < shown.width(); x += 2)
            redPixels += shown.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    }
    QCOMPARE(redPixels, 0);
    // Shown again, the thumbnail is drawn.
    f.view.showItems(f.items, f.host.folder);
    // Grabs the viewport and looks up the cell anew on each call, so polling sees the layout as it
    // is at that moment. The sampled point is 5 + 4 + 48 = 57 below the cell's top, at its
    // horizontal centre.
    const auto iconCentre = [&f] {
        const QImage again = f.view.collectionView()->viewport()->grab().toImage();
        const QRect cell = f.cellRect(u"a.png"_s);
        return again.pixelColor(cell.center().x(), cell.top() + 5 + 4 + 48);
    };
    QTRY_COMPARE(iconCentre(), QColor(Qt::red));
}

void IconViewControllerTest::beginRenameSelectsBaseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");
    // Only the last extension is left out of the selection, so typing replaces report.final and
    // keeps .pdf.
    QTest::newRow("two extensions") << u"report.final.pdf"_s << u"report.final"_s;
    QTest::newRow("no extension") << u"Makefile"_s << u"Makefile"_s;
    // A leading dot does not start an extension; the whole name is selected.
    QTest::newRow("dot file") << u".profile"_s << u".profile"_s;
}

void IconViewControllerTest::beginRenameSelectsBaseName()
{
    QFETCH(QString, name);
    QFETCH(QString, selected);
    Fixture f({u"other.txt"_s, name});
    f.host.selectionChanges = 0;
    f.view.beginRename(f.url(name));
    QCOMPARE(f.view.renamingUrl(), std::optional<QUrl>(f.url(name)));
    // The editor exists only during a rename and is found by type among the children of the
    // collection view.
    auto *editor = f.view.collectionView()->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    // The field holds the full name even when only part of it is selected.
    QCOMPARE(editor->text(), name);
    QCOMPARE(editor->selectedText(), selected);
    // A reader names the field, not only its text.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(editor);
    QVERIFY(spoken != nullptr);
    QCOMPARE(spoken->text(QAccessible::Name), u"Name"_s);
    // Starting a rename selects the item, though the host is told of no change.
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{name});
    // The status line is not updated by the view for a rename.
    QCOMPARE(f.host.selectionChanges, 0);

    // A URL not shown starts nothing.
    IconViewController other;
    other.beginRename(f.url(u"missing"_s));
    QCOMPARE(other.renamingUrl(), std::nullopt);
}

void IconViewControllerTest::renameCommitsThroughHost()
{
    Fixture f({u"notes.txt"_s});
    f.view.beginRename(f.url(u"notes.txt"_s));
    auto *editor = f.view.collectionView()->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    // beginRename selects only notes, so typing at once would give a/b.txt; selecting everything
    // makes the typed text the whole name.
    editor->selectAll();
    QTest::keyClicks(editor, u"a/b"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(f.host.renames.size(), 1);
    QCOMPARE(f.host.renames.first().first.url(), f.url(u"notes.txt"_s));
    // The pane refuses the name with its message; the cell keeps the old name.
    QCOMPARE(f.host.renames.first().second, u"a/b"_s);
    // The view only passes the request on. The model keeps its old name until new items are shown,
    // so a refused name needs no undoing.
    QCOMPARE(f.view.model()->items().first().displayName(), u"notes.txt"_s);
    QCOMPARE(f.view.renamingUrl(), std::nullopt);
}

void IconViewControllerTest::deletedMidRenameReachesNoOne()
{
    // A pane closing while a name is being edited: the editor closes as the view goes,
    // and its delegate's report must not reach the half-destroyed controller (which the
    // sanitizer build stops on) or rename anything.
    QTemporaryDir dir;
    writeFile(dir.filePath(u"notes.txt"_s), "x");
    // Declared before the view so that it outlives it and can still be asked about renames after
    // the view is gone.
    RecordingHost host;
    auto view = std::make_unique<IconViewController>();
    host.folder = QUrl::fromLocalFile(dir.path());
    host.view = view.get();
    view->setHost(&host);
    view->resize(600, 400);
    view->show();
    // Active, not just exposed: the editor gets keyboard focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->showItems(sortedItems(dir.path()), host.folder);
    view->beginRename(QUrl::fromLocalFile(dir.filePath(u"notes.txt"_s)));
    auto *editor = view->collectionView()->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    // Qt's item delegates commit an edit when its editor loses focus, so a focused editor is what
    // makes destruction risk a late commit.
    QTRY_VERIFY(editor->hasFocus());
    // The text must differ from the old name, so that a commit slipping through would be a real
    // rename.
    QTest::keyClicks(editor, u"changed"_s);
    // Destroys the controller with the editor still open; the host is alive to record any stray
    // call.
    view.reset();
    QVERIFY(host.renames.isEmpty());
}

void IconViewControllerTest::editWithoutRenameChangesNothing()
{
    Fixture f({u"notes.txt"_s});
    // An edit ending while no rename is in progress.
    QVERIFY(!f.view.model()->setData(f.view.model()->index(0, 0), u"other.txt"_s, Qt::EditRole));
    QVERIFY(f.host.renames.isEmpty());
    // Escape ends a rename without one.
    f.view.beginRename(f.url(u"notes.txt"_s));
    auto *editor = f.view.collectionView()->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    // Text is typed first, so that Escape has a change to throw away.
    QTest::keyClicks(editor, u"changed"_s);
    QTest::keyClick(editor, Qt::Key_Escape);
    // The rename must be over before the host is checked, otherwise a late commit could be missed.
    QTRY_COMPARE(f.view.renamingUrl(), std::nullopt);
    QVERIFY(f.host.renames.isEmpty());
}

QTEST_MAIN(IconViewControllerTest)
#include "IconViewControllerTest.moc"
