/*
 * Opens files in an ImagePreviewView and looks at what its imageDecoded signal leaves behind. One
 * check varies the image that an SVG refers to and reads the colour at the centre; the other gives
 * the view a FIFO named like a photo. Both wait on the event loop, since the result arrives by
 * signal after the view is shown.
 */
#include "views/PreviewBuilder.h"

#include "support/SvgFixtures.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

class PreviewBuilderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void svgImagesOnlyFromTheFolder_data();
    void svgImagesOnlyFromTheFolder();
    void fifoFailsAtOnce();
};

void PreviewBuilderTest::svgImagesOnlyFromTheFolder_data()
{
    QTest::addColumn<QString>("reference"); // "%1": the test's folder
    QTest::addColumn<bool>("drawn");
    QTest::newRow("below") << u"blue.png"_s << true;
    QTest::newRow("absolute") << u"%1/outside.png"_s << false;
    QTest::newRow("parent") << u"../outside.png"_s << false;
    QTest::newRow("FIFO") << u"pipe.png"_s << false;
}

void PreviewBuilderTest::svgImagesOnlyFromTheFolder()
{
    QFETCH(QString, reference);
    QFETCH(bool, drawn);
    QTemporaryDir dir;
    const QString path = Test::writeSvgReferringTo(dir, reference);
    QVERIFY(!path.isEmpty());
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path));
    item.name = u"drawing.svg"_s;
    item.setContentType(u"image/svg+xml"_s);
    ImagePreviewView view(item);
    // The spy is attached before show(), so a signal raised from then on is recorded.
    QSignalSpy decoded(&view, &ImagePreviewView::imageDecoded);
    view.resize(100, 100);
    view.show();
    QVERIFY(decoded.wait(20'000));
    QVERIFY(!view.image().isNull());
    const QColor centre = view.image().pixelColor(view.image().rect().center());
    // The centre is blue when the referred image is drawn and red when it is left out. Two
    // comparisons rule out a third outcome: a grey of 128 would fail either way.
    QCOMPARE(centre.blue() > 200 && centre.red() < 60, drawn);
    QCOMPARE(centre.red() > 200, !drawn);
}

void PreviewBuilderTest::fifoFailsAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"photo.png"_s);
    // Opening a FIFO for reading normally blocks until something writes to it, and nothing here
    // does. A blocking open would let the wait below run out, so the signal must come with a null
    // image instead.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path));
    item.name = u"photo.png"_s;
    item.setContentType(u"image/png"_s);
    ImagePreviewView view(item);
    QSignalSpy decoded(&view, &ImagePreviewView::imageDecoded);
    view.resize(100, 100);
    view.show();
    QVERIFY(decoded.wait(20'000));
    QVERIFY(view.image().isNull());
}

} // namespace Vorel

QTEST_MAIN(Vorel::PreviewBuilderTest)
#include "PreviewBuilderTest.moc"
