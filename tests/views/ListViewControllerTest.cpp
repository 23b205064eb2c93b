/*
 * Checks what the file list shows: how much of a name counts as its base, the size and drawing of
 * tag dots, the height of rows, and what stays selected. The name and dot size cases are plain
 * tables of input and result. The others write real files to a temporary folder, read them with
 * readFolderItems, hand the items to a ListViewController and read the outcome back through its
 * model and outline view.
 */
#include "views/ListViewController.h"

#include "model/FolderListing.h"
#include "model/FreeNames.h"
#include "support/TestFiles.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/ListCellDelegate.h"
#include "views/ListColumn.h"
#include "views/TagDotsView.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class ListViewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void baseNameLength_data();
    void baseNameLength();
    void tagDotsSize_data();
    void tagDotsSize();
    void tagDotsDrawnFromTags();
    void rowHeightFollowsIconSize_data();
    void rowHeightFollowsIconSize();
    void selectionOfUnshownUrlsIsEmpty();
};

// The length is judged by what it keeps of the name. "archive.tar.gz" gives 11, up to the last
// dot, while a dot at the very start or end begins no extension: ".profile" keeps all 8 characters
// and "draft." all 6.
void ListViewControllerTest::baseNameLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");
    QTest::newRow("last extension only") << u"archive.tar.gz"_s << u"archive.tar"_s;
    QTest::newRow("dot file") << u".profile"_s << u".profile"_s;
    QTest::newRow("no extension") << u"notes"_s << u"notes"_s;
    QTest::newRow("trailing dot") << u"draft."_s << u"draft."_s;
    // Counted in UTF-16 units: the emoji takes two.
    QTest::newRow("surrogate pair") << u"😀 photo.jpg"_s << u"😀 photo"_s;
}

void ListViewControllerTest::baseNameLength()
{
    QFETCH(QString, name);
    QFETCH(QString, selected);
    QCOMPARE(name.left(Vorel::baseNameLength(name)), selected);
}

// The first coloured tag takes 9 pixels and each further one 5, so two give 14 and three give 19.
// A tag without a colour, such as "work", adds nothing.
void ListViewControllerTest::tagDotsSize_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("width");
    QTest::newRow("none") << QStringList() << 0;
    QTest::newRow("uncoloured only") << QStringList{u"work"_s} << 0;
    QTest::newRow("one colour") << QStringList{u"Red"_s, u"work"_s} << 9;
    QTest::newRow("grey spelled upper") << QStringList{u"GREY"_s, u"blue"_s} << 14;
    QTest::newRow("three") << QStringList{u"red"_s, u"green"_s, u"purple"_s} << 19;
}

void ListViewControllerTest::tagDotsSize()
{
    QFETCH(QStringList, tags);
    QFETCH(int, width);
    TagDotsView view;
    view.setTagNames(tags);
    QCOMPARE(view.sizeHint(), QSize(width, 8));
}

// Counts the pixels within 23 of the colour in red, green and blue alike, so that slightly blended
// edges still count. For a red of 255, 59, 48 that means red from 232, green 36 to 82 and blue 25
// to 71.
static int countNear(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 24
                && std::abs(pixel.green() - color.green()) < 24
                && std::abs(pixel.blue() - color.blue()) < 24)
                ++count;
        }
    }
    return count;
}

void ListViewControllerTest::tagDotsDrawnFromTags()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"tagged.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"plain.txt"_s)));
    // The tags are stored as extended attributes, which the file system under the temporary folder
    // may refuse; the case is then skipped, not failed.
    if (!setTags(dir.filePath(u"tagged.txt"_s), "Red,work"))
        QSKIP("no user extended attributes on this file system");
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    QVERIFY(items.has_value());

    ListViewController list;
    list.resize(600, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.showItems(*items, QUrl::fromLocalFile(dir.path()));
    FileTreeModel *model = list.model();
    FileOutlineView *outline = list.outlineView();
    const QColor red(0xff, 0x3b, 0x30);
    for (const FileItem &item : *items) {
        const QModelIndex index = model->indexForNode(model->nodeForUrl(item.url()));
        const QRect row = outline->visualRect(index);
        // Grabbing just this row keeps a dot in the neighbouring row out of the count. The
        // untagged file is the control: no pixel near red may appear in its row.
        const QImage image = outline->viewport()->grab(row).toImage();
        const int redPixels = countNear(image, red);
        if (item.name == u"tagged.txt")
            QVERIFY2(redPixels >= 20, qPrintable(QString::number(redPixels)));
        else
            QCOMPARE(redPixels, 0);
    }
}

// A row is 6 pixels higher than its icon: 16 gives 22 and 40 gives 46.
void ListViewControllerTest::rowHeightFollowsIconSize_data()
{
    QTest::addColumn<double>("iconSize");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("16") << 16.0 << 22;
    QTest::newRow("40") << 40.0 << 46;
}

void ListViewControllerTest::rowHeightFollowsIconSize()
{
    QFETCH(double, iconSize);
    QFETCH(int, rowHeight);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    ListViewController list;
    list.resize(400, 200);
    list.show();
    list.setIconSize(iconSize);
    list.showItems(*items, {});
    QCOMPARE(list.outlineView()->visualRect(list.model()->index(0, 0)).height(), rowHeight);
}

void ListViewControllerTest::selectionOfUnshownUrlsIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"sub/inner.txt"_s)));
    auto items = readFolderItems(QUrl::fromLocalFile(dir.path()), false);
    ListViewController list;
    list.showItems(*items, {});
    // Starting from one selected item matters: the empty result below then shows that URLs without
    // a row clear the old selection instead of leaving it in place.
    list.selectItems({QUrl::fromLocalFile(dir.filePath(u"a.txt"_s))});
    QCOMPARE(list.selectedItems().size(), 1);
    // A missing URL, and one inside a folder that was never opened.
    list.selectItems({QUrl::fromLocalFile(dir.filePath(u"gone.txt"_s)),
                      QUrl::fromLocalFile(dir.filePath(u"sub/inner.txt"_s))});
    QVERIFY(list.selectedItems().isEmpty());
}

QTEST_MAIN(ListViewControllerTest)
#include "ListViewControllerTest.moc"
