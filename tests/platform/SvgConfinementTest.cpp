/*
 * Checks which images an SVG drawing can still show once confinedSvg has tied it to one folder.
 * Each reference case lays a single image over a red square, confines the drawing, renders the
 * result and reads the middle pixel: blue means the image was drawn. The data rows use files and
 * PNG bytes made in initTestCase, which Qt Test runs before them. Compressed, oversized and
 * malformed input is covered apart from the references.
 */
#include "platform/SvgConfinement.h"

#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace Vorel {

class SvgConfinementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void references_data();
    void references();
    void compressedDrawing();
    void malformedIsRefused();

private:
    QTemporaryDir m_dir;
    // Serves both as the content of the image files and, in base64, as the data URL that needs no
    // file.
    QByteArray m_bluePng;
};

namespace {

// A 100 × 100 drawing on red with one image over all of it.
QByteArray drawing(const QByteArray &reference,
                   const QByteArray &attribute = "xlink:href",
                   const QByteArray &doctype = {})
{
    // The square comes before the image, so the image paints over it. The reference goes in
    // unescaped, which keeps "&out;" a live entity, but a single quote in it would end the
    // attribute.
    return doctype
           + "<svg xmlns='http://www.w3.org/2000/svg' "
             "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'>"
             "<rect width='100' height='100' fill='#ff0000'/>"
             "<image width='100' height='100' "
           + attribute + "='" + reference + "'/></svg>";
}

QColor centre(const QByteArray &svg)
{
    // The renderer gets the bytes without the folder they came from, so "img/blue.png" shows only
    // if the confined text no longer needs that folder.
    QSvgRenderer renderer(svg);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.pixelColor(50, 50);
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets one deflate call with Z_FINISH write everything; the surplus is
    // cut off afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

void SvgConfinementTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage blue(100, 100, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QBuffer buffer(&m_bluePng);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(blue.save(&buffer, "PNG"));
    // The drawing's folder, a blue image in it, one beside it and one elsewhere.
    QVERIFY(Test::writeFile(m_dir.filePath(u"art/img/blue.png"_s), m_bluePng));
    QVERIFY(Test::writeFile(m_dir.filePath(u"beside.png"_s), m_bluePng));
    // Opening a FIFO to read normally waits for a writer, and none ever comes here, so code that
    // simply opened it would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(u"art/pipe.png"_s)).constData(), 0600) == 0);
    // The link's own path lies inside the folder and only its target is outside, so comparing path
    // text would not tell them apart.
    QVERIFY(QFile::link(m_dir.filePath(u"beside.png"_s), m_dir.filePath(u"art/link.png"_s)));
    QVERIFY(Test::writeFile(m_dir.filePath(u"art/inner.svg"_s),
                            drawing(m_dir.filePath(u"beside.png"_s).toUtf8())));
}

void SvgConfinementTest::references_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("drawn"); // the blue image shows
    const QByteArray outside = QFile::encodeName(m_dir.filePath(u"beside.png"_s));
    QTest::newRow("below the folder") << drawing("img/blue.png") << true;
    // %62 is the letter b, so this names img/blue.png once decoded.
    QTest::newRow("percent-encoded below") << drawing("img/%62lue.png") << true;
    QTest::newRow("absolute") << drawing(outside) << false;
    QTest::newRow("file URL") << drawing("file://" + outside) << false;
    QTest::newRow("parent folder") << drawing("../beside.png") << false;
    // Starts in a folder that is allowed, then climbs: from art/img up to art, then up to the
    // folder holding beside.png.
    QTest::newRow("through a folder") << drawing("img/../../beside.png") << false;
    QTest::newRow("FIFO") << drawing("pipe.png") << false;
    QTest::newRow("link out") << drawing("link.png") << false;
    QTest::newRow("an SVG naming more") << drawing("inner.svg") << false;
    QTest::newRow("raster data URL")
        << drawing("data:image/png;base64," + m_bluePng.toBase64()) << true;
    // Base64 hides the outside path from the text search in references(), so only the pixel can
    // tell here.
    QTest::newRow("SVG data URL") << drawing("data:image/svg+xml;base64,"
                                             + drawing(outside).toBase64())
                                  << false;
    QTest::newRow("plain href outside") << drawing(outside, "href") << false;
    // The attribute holds just "&out;"; the path stands in the DOCTYPE and shows up only when the
    // entity is expanded.
    QTest::newRow("entity expanding to a reference")
        << drawing("&out;", "xlink:href", "<!DOCTYPE svg [<!ENTITY out '" + outside + "'>]>")
        << false;
}

void SvgConfinementTest::references()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, drawn);
    const auto confined = confinedSvg(svg, QFile::encodeName(m_dir.filePath(u"art"_s)));
    QVERIFY(confined);
    // Catches an outside path left in the text even if the renderer would not have drawn it.
    QVERIFY(!confined->contains("beside"));
    const QColor colour = centre(*confined);
    // Low red is needed as well as high blue, since the white background has both at 255.
    QCOMPARE(colour.blue() > 200 && colour.red() < 60, drawn);
    if (!drawn)
        QVERIFY2(colour.red() > 200, qPrintable(colour.name())); // the rest still drawn
}

void SvgConfinementTest::compressedDrawing()
{
    const auto confined =
        confinedSvg(gzipped(drawing("img/blue.png")), QFile::encodeName(m_dir.filePath(u"art"_s)));
    QVERIFY(confined);
    QVERIFY(centre(*confined).blue() > 200);
    // More than the size limit inflated is refused, not held.
    QVERIFY(!confinedSvg(gzipped(QByteArray(maximumSvgBytes + 1024, ' ')), {}));
}

// Broken XML gives no drawing at all, unlike a forbidden reference, which still gives one without
// that image.
void SvgConfinementTest::malformedIsRefused()
{
    QVERIFY(!confinedSvg("<svg><g></svg>", {}));
    QVERIFY(!confinedSvg("not XML", {}));
}

} // namespace Vorel

QTEST_MAIN(Vorel::SvgConfinementTest)
#include "SvgConfinementTest.moc"
