/*
 * Drives a GalleryViewController over real files in a temporary directory and checks its
 * selection, preview, strip layout and refusal of drops. Fixture writes the files, links the view
 * to a RecordingHost and shows the window, but leaves the view empty, so a test calls showItems
 * before it looks at anything. The orientation test needs no controller and calls makePreviewView
 * directly. Images are decoded after the preview exists, so those checks poll while events run.
 */
#include "views/GalleryViewController.h"

#include "RecordingHost.h"
#include "support/TestFiles.h"
#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"
#include "views/PreviewBuilder.h"

#include <QImageWriter>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

class GalleryViewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test; a slot ending in _data fills the table whose rows
    // the slot of the same name is run with.
    void followsTheSelection();
    void newPreviewStopsTheOldOne();
    void stripSizes_data();
    void stripSizes();
    void dropsRefused();
    void imagePreviewIsUpright();
};

namespace {

struct Fixture
{
    QTemporaryDir dir;
    GalleryViewController view;
    RecordingHost host;
    QList<FileItem> items;

    explicit Fixture(const QStringList &names)
    {
        for (const QString &name : names) {
            // A .png name gets a real 40 × 30 image that can be decoded; other names get a
            // one-byte file.
            if (name.endsWith(u".png")) {
                QImage image(40, 30, QImage::Format_RGB32);
                image.fill(Qt::blue);
                image.save(dir.filePath(name));
            } else {
                writeFile(dir.filePath(name), "x");
            }
        }
        // Read back from disk once the files exist, so the order is that of sortedItems, not of
        // names.
        items = sortedItems(dir.path());
        host.folder = QUrl::fromLocalFile(dir.path());
        view.setHost(&host);
        view.resize(700, 500);
        view.show();
        // Visibility and geometry checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
};

} // namespace

void GalleryViewControllerTest::followsTheSelection()
{
    Fixture f({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    // With no earlier selection the first item is selected and previewed.
    f.view.showItems(f.items, f.host.folder);
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"a.txt"_s});
    QCOMPARE(f.view.shownUrl(), std::optional<QUrl>(f.url(u"a.txt"_s)));
    QVERIFY(f.view.previewView() != nullptr);
    QVERIFY(f.view.previewView()->isVisible());

    // Several selected: the preview stays.
    QWidget *preview = f.view.previewView();
    // a.txt is in neither place of this selection, so a kept preview can be told from one that
    // moved to the first selected item, b.txt.
    f.view.selectItems({f.url(u"b.txt"_s), f.url(u"c.txt"_s)});
    QCOMPARE(namesOf(f.view.selectedItems()), (QStringList{u"b.txt"_s, u"c.txt"_s}));
    // Comparing pointers shows that the widget itself was kept, not rebuilt for the same file.
    QCOMPARE(f.view.previewView(), preview);
    QCOMPARE(f.view.shownUrl(), std::optional<QUrl>(f.url(u"a.txt"_s)));

    // URLs not shown: the first item.
    f.view.selectItems({f.url(u"gone.txt"_s)});
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"a.txt"_s});

    // A secondary click on empty strip space keeps the selection.
    delete f.view.contextMenuAtPoint(QPoint(690, 5));
    QCOMPARE(namesOf(f.view.selectedItems()), QStringList{u"a.txt"_s});

    // An empty list empties the preview.
    f.view.showItems({}, f.host.folder);
    QVERIFY(f.view.selectedItems().isEmpty());
    QCOMPARE(f.view.previewView(), nullptr);
    QCOMPARE(f.view.shownUrl(), std::nullopt);
}

void GalleryViewControllerTest::newPreviewStopsTheOldOne()
{
    Fixture f({u"a.png"_s, u"b.png"_s});
    f.view.showItems(f.items, f.host.folder);
    // QPointer turns null when the widget is destroyed, so the checks below can ask about the old
    // preview without touching freed memory.
    QPointer<ImagePreviewView> first = qobject_cast<ImagePreviewView *>(f.view.previewView());
    QVERIFY(first != nullptr);
    QVERIFY(!first->isStopped());
    f.view.selectItems({f.url(u"b.png"_s)});
    // The old preview may already be gone at this point; if it is not, it must have been stopped.
    QVERIFY(first == nullptr || first->isStopped());
    QVERIFY(f.view.previewView() != first);
    QTRY_VERIFY(first == nullptr); // removed, not kept behind the new one
    auto *second = qobject_cast<ImagePreviewView *>(f.view.previewView());
    QVERIFY(second != nullptr);
    QSignalSpy decoded(second, &ImagePreviewView::imageDecoded);
    QTRY_VERIFY_WITH_TIMEOUT(!second->image().isNull(), 10000);
}

void GalleryViewControllerTest::stripSizes_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("strip");
    // The cell is the icon size plus 8 and the strip is the cell plus 20: 64 gives 72 and 92.
    QTest::newRow("64") << 64.0 << 72 << 92;
    QTest::newRow("160") << 160.0 << 168 << 188;
}

void GalleryViewControllerTest::stripSizes()
{
    QFETCH(double, size);
    QFETCH(int, cell);
    QFETCH(int, strip);
    Fixture f({u"a.txt"_s, u"b.txt"_s});
    f.view.setIconSize(size);
    f.view.showItems(f.items, f.host.folder);
    QCOMPARE(f.view.cellSize(), QSize(cell, cell));
    // Polled because the height may settle only once the layout has run.
    QTRY_COMPARE(f.view.stripHeight(), strip);
    // Neighbouring thumbnails 6 apart.
    FileCollectionView *strip_ = f.view.collectionView();
    const QRect a = strip_->visualRect(f.view.model()->index(0, 0));
    const QRect b = strip_->visualRect(f.view.model()->index(1, 0));
    // With 64 the second cell starts 72 + 6 = 78 to the right of the first; equal tops show a
    // single row.
    QCOMPARE(b.left() - a.left(), cell + 6);
    QCOMPARE(a.top(), b.top());
}

void GalleryViewControllerTest::dropsRefused()
{
    Fixture f({u"a.txt"_s});
    f.view.showItems(f.items, f.host.folder);
    QVERIFY(!f.view.collectionView()->acceptDrops());
    QTemporaryDir elsewhere;
    // The file comes from another directory, so the refusal can't be put down to it being in the
    // folder already.
    writeFile(elsewhere.filePath(u"x.txt"_s), "x");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(elsewhere.filePath(u"x.txt"_s))});
    const QPoint at = f.view.collectionView()->visualRect(f.view.model()->index(0, 0)).center();
    // Sent straight to the viewport with no drag enter before it: even a drop that gets this far
    // must not reach the host.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.collectionView()->viewport(), &drop);
    QVERIFY(f.host.drops.isEmpty());
}

void GalleryViewControllerTest::imagePreviewIsUpright()
{
    // Stored landscape with an orientation tag for a quarter turn: shown portrait.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"turned.jpg"_s);
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::green);
    QImageWriter writer(path);
    // The writer records the turn as metadata and leaves the stored pixels at 80 × 40, so a reader
    // that ignored the tag would report that size instead of 40 × 80.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(image));
    const FileItem item = *readFileItem(QUrl::fromLocalFile(path));
    std::unique_ptr<QWidget> preview(makePreviewView(item, true));
    auto *imageView = qobject_cast<ImagePreviewView *>(preview.get());
    QVERIFY(imageView != nullptr);
    preview->resize(300, 300);
    preview->show();
    QTRY_VERIFY_WITH_TIMEOUT(!imageView->image().isNull(), 10000);
    QCOMPARE(imageView->image().size(), QSize(40, 80));

    // Folders and other files: the icon view, stoppable too.
    const FileItem folder = *readFileItem(QUrl::fromLocalFile(dir.path()));
    std::unique_ptr<QWidget> iconPreview(makePreviewView(folder, true));
    QVERIFY(qobject_cast<IconPreviewView *>(iconPreview.get()) != nullptr);
    // dynamic_cast needs no Qt meta-object, so it also works for an interface that is not a
    // QObject.
    QVERIFY(dynamic_cast<StoppableViewer *>(iconPreview.get()) != nullptr);
}

// Supplies main with an application object, which widgets need; the moc include follows because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(GalleryViewControllerTest)
#include "GalleryViewControllerTest.moc"
