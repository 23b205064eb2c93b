/*
 * Checks how an image is read and at what scale it is shown: fitted at first without enlarging,
 * then freely zoomed between two limits. Most tests write an image to a temporary directory, open
 * a view on its URL and wait for loaded, whose first argument says whether there is an image;
 * others hand the view a QImage and need no loading. Files that can't be shown have to leave the
 * view empty, in some cases with a message naming the cause. The test for missing readers runs
 * this same program again as a child process with the reader libraries hidden.
 */
#include "viewerui/ImageViewerView.h"

#include "support/MediaFixtures.h"
#include "support/Waiting.h"
#include "viewerui/ImageDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Returns an empty URL when the image could not be written, for instance for want of a writer for
// `format`, so isValid() tells a caller whether there is a file.
QUrl writeImage(const QTemporaryDir &dir,
                const QString &name,
                const QImage &image,
                const QByteArray &format = "png")
{
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    if (!writer.write(image))
        return {};
    return QUrl::fromLocalFile(path);
}

QImage filled(QSize size, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A small PNG whose header states `width` × `height`, its header's check sum made anew.
QByteArray pngStating(quint32 width, quint32 height)
{
    // Starts from a real 4 × 4 image and changes its header alone, so the file stays tiny whatever
    // size it states.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    filled(QSize(4, 4)).save(&buffer, "PNG");
    // The signature (8 bytes), then the header chunk: length, "IHDR", 13 bytes, CRC.
    qToBigEndian(width, png.data() + 16);
    // Byte 16 is where the width starts: 8 of signature, 4 of length and 4 of "IHDR" come before
    // it. The height follows 4 bytes later, and PNG stores both with the high byte first.
    qToBigEndian(height, png.data() + 20);
    // The check sum covers the chunk's type and data but not its length: bytes 12 to 28, 4 + 13 =
    // 17 of them. With the old sum left in place, a reader could reject the header as damaged
    // before looking at the size.
    quint32 crc = 0xffffffff;
    for (qsizetype i = 12; i < 29; ++i) {
        crc ^= uchar(png.at(i));
        // One bit at a time: 0u - (crc & 1) is all ones when the lowest bit is set and zero
        // otherwise, so the polynomial is applied just when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    qToBigEndian(crc ^ 0xffffffff, png.data() + 29);
    return png;
}

// Sent to the viewport, which is the widget that receives the mouse in a scroll area.
void doubleClick(ImageViewerView &view)
{
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.viewport()->rect().center());
}

} // namespace

class ImageViewerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensFittedOrActualSize_data();
    void opensFittedOrActualSize();
    void staysFittedWhileResizedUntilPinched();
    void doubleClickTogglesFitAndActualSize();
    void smallImageIsCentred();
    void resolutionPlaysNoPart();
    void exifOrientationIsApplied();
    void largeJpegPreviewMatchesFullImage_data();
    void largeJpegPreviewMatchesFullImage();
    void unreadableImageLeavesAreaEmpty_data();
    void unreadableImageLeavesAreaEmpty();
    void imageStatingTooManyPixelsSaysSo_data();
    void imageStatingTooManyPixelsSaysSo();
    void missingReaderNamesItsPackage();
    void magnificationLimits();
};

void ImageViewerViewTest::opensFittedOrActualSize_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<double>("expected"); // 0: below 1.0

    // In a view of 960 × 640 the height decides for both shrunk images: 640 / 3000 is about 0.21
    // for the photo, and 640 / 6000 about 0.11 for the tall one. The small image would fit at 8
    // times its size but has to stay at 1.0.
    QTest::newRow("large photo is shrunk") << QSize(4000, 3000) << 0.0;
    QTest::newRow("small image is not enlarged") << QSize(100, 80) << 1.0;
    QTest::newRow("tall image fits its height") << QSize(300, 6000) << 0.0;
}

void ImageViewerViewTest::opensFittedOrActualSize()
{
    QFETCH(QSize, imageSize);
    QFETCH(double, expected);

    QTemporaryDir dir;
    const QUrl url = writeImage(dir, u"image.png"_s, filled(imageSize));
    QVERIFY(url.isValid());
    ImageViewerView view(url);
    view.resize(960, 640);
    view.show();
    // Connected after show(), which works as long as loaded is emitted from the event loop and not
    // within show() itself.
    QSignalSpy loaded(&view, &ImageViewerView::loaded);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(view.isFitted());
    if (expected > 0) {
        QCOMPARE(view.magnification(), expected);
    } else {
        QVERIFY(view.magnification() < 1.0);
        // Whole: the scaled image fits inside the view.
        QVERIFY(imageSize.width() * view.magnification() <= 960 + 1);
        // The extra pixel allows for rounding of the scaled size.
        QVERIFY(imageSize.height() * view.magnification() <= 640 + 1);
        // At least one side has to reach the view's edge, or the image would be smaller than the
        // fit allows: the photo comes to about 853 × 640.
        QVERIFY(view.widget()->width() >= 959 || view.widget()->height() >= 639);
    }
}

void ImageViewerViewTest::staysFittedWhileResizedUntilPinched()
{
    // Built from an image in memory, so the test waits for the scale to settle instead of for
    // loaded.
    ImageViewerView view(filled({4000, 3000}));
    view.resize(960, 640);
    view.show();
    QTRY_VERIFY(view.magnification() < 1.0);
    const double before = view.magnification();
    view.resize(480, 640);
    // The narrower view makes the width decide: the scale falls from about 640 / 3000 = 0.213 to
    // 480 / 4000 = 0.12, which is below 0.6 of the former, about 0.128.
    QTRY_VERIFY(view.magnification() < before * 0.6);
    QVERIFY(view.isFitted());

    // A pinch sets a scale of the user's own, which has to end the fitting.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(100, 100), QPointF(100, 100), QPointF(100, 100), 0.5,
                              QPointF(), 0);
    QCoreApplication::sendEvent(view.viewport(), &pinch);
    QVERIFY(!view.isFitted());
    const double pinched = view.magnification();
    view.resize(960, 640);
    // Gives a late refit time to happen; a view still fitted would go back to the scale it had at
    // this size.
    Test::watchNothingHappens(20);
    QCOMPARE(view.magnification(), pinched);
}

void ImageViewerViewTest::doubleClickTogglesFitAndActualSize()
{
    ImageViewerView view(filled({4000, 3000}));
    view.resize(960, 640);
    view.show();
    QTRY_VERIFY(view.magnification() < 1.0);
    // The first double click leaves the fit for actual size, the second returns to it, so the
    // order of the two matters.
    doubleClick(view);
    QCOMPARE(view.magnification(), 1.0);
    QVERIFY(!view.isFitted());
    doubleClick(view);
    QVERIFY(view.isFitted());
    QVERIFY(view.magnification() < 1.0);
}

void ImageViewerViewTest::smallImageIsCentred()
{
    ImageViewerView view(filled({100, 80}));
    view.resize(800, 600);
    view.show();
    QTRY_COMPARE(view.widget()->size(), QSize(100, 80));
    // The geometry is in viewport coordinates. One pixel of difference is allowed because
    // QRect::center() rounds down: a width of 100 starting at 350 has its centre at 399, while
    // half of 800 is 400.
    const QPoint centre = view.widget()->geometry().center();
    QVERIFY(qAbs(centre.x() - view.viewport()->width() / 2) <= 1);
    QVERIFY(qAbs(centre.y() - view.viewport()->height() / 2) <= 1);
}

void ImageViewerViewTest::resolutionPlaysNoPart()
{
    QTemporaryDir dir;
    QImage image = filled({300, 200});
    // Twice 72 dots per inch: a view that heeded the resolution could show the image at 150 × 100
    // points instead of one screen pixel for each of its own.
    image.setDotsPerMeterX(5669); // 144 dots per inch
    image.setDotsPerMeterY(5669);
    const QUrl url = writeImage(dir, u"retina.png"_s, image);
    const QImage read = readImageFile(url);
    QCOMPARE(read.size(), QSize(300, 200));
    ImageViewerView view(url);
    view.resize(800, 600);
    view.show();
    QSignalSpy loaded(&view, &ImageViewerView::loaded);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view.magnification(), 1.0);
    QCOMPARE(view.widget()->size(), QSize(300, 200));
}

void ImageViewerViewTest::exifOrientationIsApplied()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sideways.jpg"_s);
    QImageWriter writer(path, "jpeg");
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        QSKIP("this JPEG writer records no orientation");
    // The pixels stay stored as 64 × 32 and the turn is recorded beside them, so a reader that
    // ignored the record would return 64 × 32 and not 32 × 64.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(filled({64, 32})));
    QCOMPARE(readImageFile(QUrl::fromLocalFile(path)).size(), QSize(32, 64));
}

void ImageViewerViewTest::largeJpegPreviewMatchesFullImage_data()
{
    QTest::addColumn<bool>("turned");
    QTest::newRow("upright") << false;
    QTest::newRow("stored sideways") << true;
}

void ImageViewerViewTest::largeJpegPreviewMatchesFullImage()
{
    QFETCH(bool, turned);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.jpg"_s);
    QImageWriter writer(path, "jpeg");
    if (turned) {
        if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
            QSKIP("this JPEG writer records no orientation");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
    }
    QVERIFY(writer.write(filled({3000, 2000})));
    // The stored pixels are 3000 × 2000 in both rows; the recorded turn swaps the sides for
    // whoever looks at the image.
    const QSize upright = turned ? QSize(2000, 3000) : QSize(3000, 2000);

    // The preview is reduced to fit the box, yet has to state the size of the full image, already
    // turned. A size with its sides swapped here would make the view jump when the full image
    // replaces the preview.
    const ImagePreview preview = readImagePreview(QUrl::fromLocalFile(path), {600, 600});
    QCOMPARE(preview.fullSize, upright);
    QVERIFY(!preview.image.isNull());
    QVERIFY(preview.image.width() <= 600 && preview.image.height() <= 600);
    QCOMPARE(preview.image.width() > preview.image.height(), !turned);
    // Small enough already: no preview, the full decode is cheap.
    QVERIFY(readImagePreview(QUrl::fromLocalFile(path), {4000, 4000}).image.isNull());

    QWidget host;
    host.resize(600, 600);
    // The host owns the view and deletes it, which is why the view is made with new and not
    // deleted here.
    auto *view = new ImageViewerView(QUrl::fromLocalFile(path), &host);
    view->resize(600, 600);
    host.show();
    QSignalSpy loaded(view, &ImageViewerView::loaded);
    QVERIFY(loaded.wait(20000));
    // Once loaded has come, the view has to hold the full image and no longer the reduced one.
    QCOMPARE(view->image().size(), upright);
    QVERIFY(view->isFitted());
    // The long side is 3000 whichever way the image is turned, so both rows expect 0.2. The
    // tolerance below leaves room for a frame around the viewport.
    const double expected = 600.0 / 3000.0;
    QVERIFY(qAbs(view->magnification() - expected) < 0.02);
    QCOMPARE(view->widget()->size().width() > view->widget()->size().height(), !turned);
}

void ImageViewerViewTest::unreadableImageLeavesAreaEmpty_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("text with an image name") << QByteArray("not an image at all");
    // Ends after the 16 bytes of signature, length and chunk name, just before the width. The
    // length is given because the bytes include zeros, at which QByteArray would otherwise stop.
    QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("missing file") << QByteArray();
}

void ImageViewerViewTest::unreadableImageLeavesAreaEmpty()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.png"_s);
    // Empty contents stand for the missing file: nothing is written, and the view gets a path that
    // does not exist.
    if (!contents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, which puts its contents on disk before the
        // view opens it.
        file.write(contents);
    }
    ImageViewerView view(QUrl::fromLocalFile(path));
    view.resize(400, 300);
    view.show();
    QSignalSpy loaded(&view, &ImageViewerView::loaded);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), false);
    QVERIFY(!view.hasImage());
    QVERIFY(view.widget()->size().isEmpty());
    view.zoomIn(); // commands on an empty view change nothing visible and never crash
    view.zoomToFit();
}

void ImageViewerViewTest::imageStatingTooManyPixelsSaysSo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    // 482 bytes: a grid of one 64 × 48 tile stating and describing 100 megapixels, which
    // took 700 MB and seconds to decode.
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    // Comes back empty where HEIF can't be encoded. That row is then left out, and the PNG row
    // below still runs because it needs no such encoder.
    const QByteArray heic = Test::heicBytes({grey});
    if (!heic.isEmpty())
        QTest::newRow("HEIF") << u"<b>huge.heic"_s
                              << Test::heicGridBytes(heic, QSize(10000, 10000),
                                                     QSize(10000, 10000));
    QTest::newRow("PNG") << u"huge.png"_s << pngStating(10000, 10000);
}

void ImageViewerViewTest::imageStatingTooManyPixelsSaysSo()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QVERIFY(!contents.isEmpty());
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The number of bytes is compared because a file cut short could fail to load for another
    // reason than its size.
    QCOMPARE(file.write(contents), contents.size());
    file.close();
    ImageViewerView view(QUrl::fromLocalFile(file.fileName()));
    view.resize(400, 300);
    view.show();
    QSignalSpy loaded(&view, &ImageViewerView::loaded);
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.first().first().toBool(), false);
    QVERIFY(!view.hasImage());
    QCOMPARE(view.message(), u"The image \u201c"_s + name
                                 + u"\u201d is too large to be shown: it states 10000 \u00d7 10000 "
                                   u"pixels."_s);
    auto *label = view.viewport()->findChild<QLabel *>(u"imageMessage"_s);
    QVERIFY(label && label->isVisible());
    // One of the names starts with "<b>". As rich text the label would take this for markup and
    // drop it from the name shown; as plain text it shows the name as it is.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void ImageViewerViewTest::magnificationLimits()
{
    ImageViewerView view(filled({640, 480}));
    view.resize(640, 480);
    view.show();
    // More steps than the range needs, so the last ones push against the limit; the exact
    // comparison shows that the scale stops on it and does not overshoot.
    for (int i = 0; i < 50; ++i)
        view.zoomIn();
    QCOMPARE(view.magnification(), ImageViewerView::maximumMagnification);
    for (int i = 0; i < 80; ++i)
        view.zoomOut();
    QCOMPARE(view.magnification(), ImageViewerView::minimumMagnification);
    // Setting a scale directly is held to the same limit as stepping.
    view.setMagnification(100);
    QCOMPARE(view.magnification(), ImageViewerView::maximumMagnification);
    // One event with the angle of ten wheel notches, 120 each, and Ctrl held to zoom. The scale
    // has to fall to less than an eighth of the maximum, so the whole angle must count and not a
    // single step for the event.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120 * 10),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(view.magnification() < ImageViewerView::maximumMagnification / 8);
}

// Where the reader of a format is not installed (libheif, the toolkit's plug-ins for TIFF
// and WebP, all Recommends of the package), the viewer says which package to install.
// The readers are hidden under empty files in a child run's own mount namespace.
void ImageViewerViewTest::missingReaderNamesItsPackage()
{
    // Serves both runs: the first writes images under these names, and the child opens them and
    // compares the messages.
    const QList<std::pair<QString, QString>> expected{
        {u"photo.heic"_s,
         u"HEIF and AVIF images can\u2019t be shown. Install the package \u201clibheif1\u201d, "
         u"which provides libheif.so.1."_s},
        {u"scan.tiff"_s,
         u"TIFF images can\u2019t be shown. Install the package "
         u"\u201cqt6-image-formats-plugins\u201d."_s},
        {u"picture.webp"_s,
         u"WebP images can\u2019t be shown. Install the package "
         u"\u201cqt6-image-formats-plugins\u201d."_s},
    };
    // Set in the child run alone, to the directory of the images the first run has written. It
    // also keeps the child from starting a child of its own.
    const QString hiddenFor = qEnvironmentVariable("VOREL_IMAGE_READERS_HIDDEN");
    if (!hiddenFor.isEmpty()) {
        for (const auto &[name, message] : expected) {
            ImageViewerView view(QUrl::fromLocalFile(QDir(hiddenFor).filePath(name)));
            view.resize(400, 300);
            view.show();
            QSignalSpy loaded(&view, &ImageViewerView::loaded);
            QVERIFY(loaded.wait(20000));
            QCOMPARE(loaded.first().first().toBool(), false);
            QCOMPARE(view.message(), message);
            QVERIFY(view.findChild<QLabel *>(u"imageMessage"_s)->isVisible());
        }
        // The child ends here; the rest prepares and starts it.
        return;
    }
    QTemporaryDir dir;
    const QByteArray heic = Test::heicBytes({filled(QSize(8, 8))});
    if (heic.isEmpty())
        QSKIP("No HEIF encoder here");
    QFile heicFile(dir.filePath(u"photo.heic"_s));
    QVERIFY(heicFile.open(QIODevice::WriteOnly) && heicFile.write(heic) == heic.size());
    heicFile.close();
    QVERIFY(writeImage(dir, u"scan.tiff"_s, filled(QSize(8, 8)), "tiff").isValid());
    QVERIFY(writeImage(dir, u"picture.webp"_s, filled(QSize(8, 8)), "webp").isValid());
    // Each shows here, which loads its reader: the files to hide are those mapped.
    for (const auto &[name, message] : expected)
        QVERIFY2(!readImageFile(QUrl::fromLocalFile(dir.filePath(name))).isNull(),
                 qPrintable(name));
    // Lists what this process has mapped, which gives the real paths of the readers wherever the
    // system keeps them.
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // A library is mapped in several pieces, each with a line of its own, so a set is needed to
    // keep each path once.
    QSet<QString> readers;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path is the last field and the first to contain a slash, so the rest of the line
        // from there on is the file name. Lines without a slash are mappings with no file path.
        const qsizetype at = line.indexOf('/');
        if (at >= 0
            && (line.contains("/libheif.so") || line.contains("/libqtiff.so")
                || line.contains("/libqwebp.so")))
            readers.insert(QFile::decodeName(line.mid(at)));
    }
    // One library for each format; with one missing from the list, the child would still find its
    // reader and show the image.
    QCOMPARE(readers.size(), 3);
    const QString unshare = u"/usr/bin/unshare"_s;
    // A trial run with the same options: -m gives the child mounts of its own, and -r makes it
    // root within its user namespace, which mounting needs. Some systems forbid this to ordinary
    // users, hence a skip and not a failure.
    if (QProcess::execute(unshare, {u"-rm"_s, u"/bin/true"_s}) != 0)
        QSKIP("Hiding the readers needs a user namespace (unshare -rm)");
    QProcess child;
    // Both streams go into one, so the failure messages below show all that the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VOREL_IMAGE_READERS_HIDDEN"_s, dir.path());
    child.setProcessEnvironment(environment);
    // After the script, "sh" becomes $0 and this program $1; shift removes it, so the loop runs
    // over the reader files that follow. The exec puts the test in place of the shell, within the
    // same mounts, and its exit code becomes the child's. The last argument limits the run to this
    // one test, and the offscreen platform needs no display.
    QStringList arguments{u"-rm"_s,
                          u"/bin/sh"_s,
                          u"-c"_s,
                          u"program=$1; shift; for f; do mount --bind /dev/null \"$f\" || exit 1; "
                          u"done; exec \"$program\" -platform offscreen missingReaderNamesItsPackage"_s,
                          u"sh"_s,
                          QCoreApplication::applicationFilePath()};
    // Has to come last, since the script takes whatever follows the program's path as files to
    // hide.
    arguments.append(readers.values());
    child.start(unshare, arguments);
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // Exit code 0 is not enough, because a skipped test also gives it; the PASS line shows that
    // the checks were really made.
    QVERIFY2(output.contains("PASS   : ImageViewerViewTest::missingReaderNamesItsPackage"),
             output.constData());
}

QTEST_MAIN(ImageViewerViewTest)
#include "ImageViewerViewTest.moc"
#include "support/Waiting.h"
