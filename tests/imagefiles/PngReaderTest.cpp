#include "platform/Plugins.h"
#include "support/MappedPlugins.h"
#include "support/PngImages.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::bigEndian32;
using Vorel::Test::mappedImageFormatPlugins;
using Vorel::Test::pngChunk;
using Vorel::Test::zlibPacked;

namespace {

// A picture whose every pixel differs, so a wrong row or channel shows.
QImage sample()
{
    QImage image(37, 21, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 6, y * 12, (x + y) * 4, 255 - x));
    }
    return image;
}

// `image` as a PNG file (8-bit RGBA, no filter), written here: Qt's writer would load
// every image-format plugin, asking each whether it writes the format.
QByteArray pngFile(const QImage &image)
{
    QByteArray header = bigEndian32(quint32(image.width())) + bigEndian32(quint32(image.height()));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    QByteArray rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.append('\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            rows.append(char(qRed(pixel))).append(char(qGreen(pixel)));
            rows.append(char(qBlue(pixel))).append(char(qAlpha(pixel)));
        }
    }
    const QByteArray packed = zlibPacked(rows);
    if (packed.isEmpty())
        return {};
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
           + pngChunk("IEND", {});
}

// `image` encoded in `format` by Qt's built-in writer.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

} // namespace

class PngReaderTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // As the program starts: the built reader on the library paths.
        addPluginFoldersToLibraryPaths();
    }

    // First: a PNG file read by its name maps the reader and no other plugin, and its
    // pixels and size are Qt's own reader's.
    void readsByNameAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"picture.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(pngFile(sample())) > 0);
        file.close();

        QImageReader sizes(path);
        QCOMPARE(sizes.size(), sample().size());
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), sample());
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(mappedImageFormatPlugins(), QStringList{u"libpngreader.so"_s});
    }

    // Files named .png that are not PNG files, or only part of one, read as they would
    // without the reader: by their content, or not at all.
    void otherBytesUnderTheName_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isRead");
        const QByteArray png = encoded(sample(), "png");
        QTest::newRow("a BMP file") << encoded(sample(), "bmp") << true;
        QTest::newRow("cut after the header") << png.left(40) << false;
        QTest::newRow("the signature alone") << png.left(8) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("not a picture at all\n") << false;
    }

    void otherBytesUnderTheName()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isRead);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"named.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        const QImage image = QImageReader(path).read();
        QCOMPARE(!image.isNull(), isRead);
        // A BMP file keeps no transparency.
        if (isRead)
            QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
                     sample().convertToFormat(QImage::Format_RGB32));
    }

    // Writing is Qt's own: the reader claims no writing.
    void writesAsBefore()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"written.png"_s);
        QVERIFY(sample().save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(8).startsWith("\x89PNG"));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_ARGB32), sample());
    }
};

QTEST_MAIN(PngReaderTest)
#include "PngReaderTest.moc"
