#include "imagefiles/HeifImages.h"

#include "platform/FileReading.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorel {

class HeifImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decodesThePrimaryImage();
    void statedSizeOverTheLimitIsNotDecoded_data();
    void statedSizeOverTheLimitIsNotDecoded();
    void gridLargerThanItStatesIsNotDecoded_data();
    void gridLargerThanItStatesIsNotDecoded();
    void notHeif();

private:
    QTemporaryDir m_dir;
    QByteArray m_heic;
};

namespace {

// A 64 × 48 HEIC encoded here: libheif writes one, the reader under test reads it.
QByteArray encodedHeic()
{
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(QColor(0x80, 0x80, 0x80));
    return Test::heicBytes({grey});
}

// The same file with every stated size (the "ispe" property) replaced.
QByteArray withStatedSize(QByteArray bytes, quint32 width, quint32 height)
{
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0; at = bytes.indexOf("ispe", at + 4)) {
        qToBigEndian(width, bytes.data() + at + 8);
        qToBigEndian(height, bytes.data() + at + 12);
    }
    return bytes;
}

} // namespace

void HeifImagesTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_heic = encodedHeic();
    if (m_heic.isEmpty())
        QSKIP("libheif has no HEVC encoder here");
}

void HeifImagesTest::decodesThePrimaryImage()
{
    const QString path = m_dir.filePath(u"photo.heic"_s);
    QVERIFY(Test::writeFile(path, m_heic));
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QVERIFY(fd);
    const auto images = heifTopLevelImages(fd.get());
    QVERIFY(images);
    QCOMPARE(images->size(), 1);
    QCOMPARE(images->first().size, QSize(64, 48));
    QVERIFY(images->first().isPrimary);
    const auto primary = decodeHeifImage(fd.get());
    QVERIFY(primary);
    QCOMPARE(primary->size(), QSize(64, 48));
    const auto first = decodeHeifImage(fd.get(), 0);
    QVERIFY(first);
    QCOMPARE(first->size(), QSize(64, 48));
    QString error;
    QVERIFY(!decodeHeifImage(fd.get(), 1, &error));
    QVERIFY(!error.isEmpty());
}

void HeifImagesTest::statedSizeOverTheLimitIsNotDecoded_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    // Each side within libheif's own limit of 32,768; together past 64 MP.
    QTest::newRow("20,000 square") << quint32(20000) << quint32(20000);
    QTest::newRow("wide") << quint32(32000) << quint32(3200);
    // Past 64 megapixels, the other image readers' limit.
    QTest::newRow("100 megapixels") << quint32(10000) << quint32(10000);
    QTest::newRow("just past 64 megapixels") << quint32(8193) << quint32(8192);
}

void HeifImagesTest::statedSizeOverTheLimitIsNotDecoded()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    const QString path = m_dir.filePath(u"large.heic"_s);
    QVERIFY(Test::writeFile(path, withStatedSize(m_heic, width, height)));
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QVERIFY(fd);
    const auto images = heifTopLevelImages(fd.get());
    QVERIFY(images);
    QCOMPARE(images->first().size, QSize(int(width), int(height)));
    QString error;
    QVERIFY(!decodeHeifImage(fd.get(), std::nullopt, &error));
    QCOMPARE(error, u"The image is too large."_s);
}

void HeifImagesTest::gridLargerThanItStatesIsNotDecoded_data()
{
    QTest::addColumn<QSize>("stated");
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<QSize>("decoded"); // empty: refused
    QTest::addColumn<QSize>("tiles");
    // The fuzzed file: 500 bytes whose grid fills 200 megapixels (805 MB as RGBA).
    QTest::newRow("16384 × 12288 grid stating 64 × 48")
        << QSize(64, 48) << QSize(16384, 12288) << QSize() << QSize(1, 1);
    // Within the pixel limit, yet far past what the file states.
    QTest::newRow("8192 × 6144 grid stating 64 × 48")
        << QSize(64, 48) << QSize(8192, 6144) << QSize() << QSize(1, 1);
    // 482 bytes stating and describing 100 megapixels: decoded, libheif filled all of
    // them (700 MB, seconds) around the one small tile.
    QTest::newRow("10000 × 10000 grid stating as much")
        << QSize(10000, 10000) << QSize(10000, 10000) << QSize() << QSize(1, 1);
    // The limit on each side follows the longer stated side: a wide stated image let a
    // square grid of far more pixels through, refused only once decoded. Now refused
    // before: the described size is too large.
    QTest::newRow("9000 × 9000 grid stating 16000 × 2000")
        << QSize(16000, 2000) << QSize(9000, 9000) << QSize() << QSize(1, 1);
    // Tiles put together past the grid's edge are still decoded, each of them.
    QTest::newRow("64 × 48 grid of 255 × 255 tiles")
        << QSize(64, 48) << QSize(64, 48) << QSize() << QSize(255, 255);
    QTest::newRow("grid as stated, cropping its tile")
        << QSize(60, 40) << QSize(60, 40) << QSize(60, 40) << QSize(1, 1);
}

void HeifImagesTest::gridLargerThanItStatesIsNotDecoded()
{
    QFETCH(QSize, stated);
    QFETCH(QSize, grid);
    QFETCH(QSize, decoded);
    QFETCH(QSize, tiles);
    const QByteArray bytes = Test::heicGridBytes(m_heic, stated, grid, tiles);
    QVERIFY(!bytes.isEmpty());
    const QString path = m_dir.filePath(u"grid.heic"_s);
    QVERIFY(Test::writeFile(path, bytes));
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QVERIFY(fd);
    const auto images = heifTopLevelImages(fd.get());
    QVERIFY(images && images->size() == 1);
    QCOMPARE(images->first().size, stated);
    QString error;
    const std::optional<QImage> image = decodeHeifImage(fd.get(), std::nullopt, &error);
    if (decoded.isEmpty()) {
        QVERIFY2(!image, "decoded an image larger than the file states");
        QVERIFY(!error.isEmpty());
        // What the grid describes is known too large before anything is decoded.
        if (stated.width() * qint64(stated.height()) <= maximumHeifPixels
            && (grid.width() * qint64(grid.height()) > maximumHeifPixels || tiles != QSize(1, 1)))
            QCOMPARE(error, u"The image is too large."_s);
    } else {
        QVERIFY2(image, qPrintable(error));
        QCOMPARE(image->size(), decoded);
    }
}

void HeifImagesTest::notHeif()
{
    const QString path = m_dir.filePath(u"not.heic"_s);
    QVERIFY(Test::writeFile(path, m_heic.left(40) + QByteArray(200, 'x')));
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QVERIFY(fd);
    QString error;
    QVERIFY(!decodeHeifImage(fd.get(), std::nullopt, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!heifTopLevelImages(fd.get()));
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::HeifImagesTest)
#include "HeifImagesTest.moc"
