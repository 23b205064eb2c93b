/*
 * Feeds EXIF blocks to parseExifBlock() and whole photo files to readExifBlock(), and compares
 * what comes out as one line of text. The block rows build TIFF data in memory, sound or damaged.
 * The container rows put the same sample in a file on disk, read its block back through a
 * descriptor and parse that. A refused block gives "none", while one that is accepted but holds
 * nothing readable gives the defaults, " |  |  | 1", and both tables rely on that difference.
 */
#include "imagefiles/PhotoFacts.h"

#include "platform/FileReading.h"
#include "support/MediaFixtures.h"
#include "support/PhotoFixtures.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::ExifField;
using Test::ExifValues;

namespace {

// The facts as one comparable line: "camera | date | place | orientation".
QString summary(const std::optional<PhotoFacts> &facts)
{
    if (!facts)
        return u"none"_s;
    return cameraText(*facts) + u" | "_s
           + (facts->dateTaken ? facts->dateTaken->toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString())
           + u" | "_s
           + (facts->latitude && facts->longitude ? placeText(*facts->latitude, *facts->longitude)
                                                  : QString())
           + u" | "_s + QString::number(facts->orientation);
}

// The damage rows reuse this line: mid(6) drops "Canon " and leaves "EOS R5 | 2024-05-01 ...",
// which is what remains when the make alone is lost.
const QString sampleSummary = u"Canon EOS R5 | 2024-05-01 18:30:15 | 48.8583° N, 2.2945° E | 6"_s;

// A block whose first directory's entry `index` is rewritten: its count and its value
// or offset field, in big-endian order.
QByteArray withEntry(QByteArray block, int index, quint32 count, quint32 valueField)
{
    // The TIFF header takes 8 bytes, the entry count 2 and each entry 12, so this holds only for a
    // block whose first directory starts at offset 8. Entry 0 starts at 10, with its count at 14
    // to 17 and its value field at 18 to 21.
    const qsizetype at = 8 + 2 + 12 * index;
    for (int i = 0; i < 4; ++i) {
        block[at + 4 + i] = char(count >> (24 - 8 * i));
        block[at + 8 + i] = char(valueField >> (24 - 8 * i));
    }
    return block;
}

} // namespace

// A photo's EXIF facts from hostile blocks and from each container that carries them.
class PhotoFactsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blocks_data();
    void blocks();
    void everyTruncationStaysInside();
    void containers_data();
    void containers();

private:
    // Shared by the container rows, which stay apart because each names its file after its own
    // tag.
    QTemporaryDir m_dir;
};

void PhotoFactsTest::blocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("expected");

    const ExifValues be(true);
    const ExifValues le(false);
    QTest::newRow("big-endian, camera, date, place, turned")
        << Test::samplePhotoExif(true) << sampleSummary;
    QTest::newRow("little-endian") << Test::samplePhotoExif(false) << sampleSummary;
    // The make is dropped when the model already starts with it, so the text is not "Canon Canon
    // EOS R6".
    QTest::newRow("model that repeats the make")
        << Test::exifBlock(be, {be.ascii(0x010F, "Canon"), be.ascii(0x0110, "Canon EOS R6")})
        << u"Canon EOS R6 |  |  | 1"_s;
    QTest::newRow("make and model")
        << Test::exifBlock(le, {le.ascii(0x010F, "NIKON CORPORATION"), le.ascii(0x0110, "D750")})
        << u"NIKON CORPORATION D750 |  |  | 1"_s;
    QTest::newRow("date from DateTime when no original")
        << Test::exifBlock(be, {be.ascii(0x0132, "2023:12:24 20:00:01")})
        << u" | 2023-12-24 20:00:01 |  | 1"_s;
    QTest::newRow("a blank clock is no date")
        << Test::exifBlock(be, {be.ascii(0x0132, "    :  :     :  :  ")}, {}) << u" |  |  | 1"_s;
    // The seconds are given in hundredths: 33 + 51/60 + 35.40/3600 is 33.8598, and 70 + 40/60 is
    // 70.6667.
    QTest::newRow("south and west")
        << Test::exifBlock(be, {}, {},
                           {be.ascii(0x0001, "S"), be.degrees(0x0002, 33, 51, 3540),
                            be.ascii(0x0003, "W"), be.degrees(0x0004, 70, 40, 0)})
        << u" |  | 33.8598° S, 70.6667° W | 1"_s;
    QTest::newRow("a place without hemispheres is none")
        << Test::exifBlock(be, {}, {}, {be.degrees(0x0002, 10, 0, 0), be.degrees(0x0004, 10, 0, 0)})
        << u" |  |  | 1"_s;
    // The control characters go and the printable rest stays: the escape byte is dropped but its
    // "[31m" remains, and the tags are kept as ordinary text.
    QTest::newRow("control characters and markup stay plain") << Test::exifBlock(
        be, {be.ascii(0x010F, "Ca\x01non\x1B[31m"), be.ascii(0x0110, "<b>X\nY</b>")})
                                                              << u"Canon[31m <b>XY</b> |  |  | 1"_s;
    QTest::newRow("a long name is cut")
        << Test::exifBlock(be, {be.ascii(0x0110, QByteArray(5000, 'M'))})
        << QString(128, u'M') + u" |  |  | 1"_s;
    QTest::newRow("orientation out of range")
        << Test::exifBlock(be, {be.shortValue(0x0112, 9)}) << u" |  |  | 1"_s;

    // Damage: every fact still read is read from inside the block.
    const QByteArray sample = Test::samplePhotoExif(true);
    // The byte after "MM\0" is '+', 43, where TIFF has '*', 42, so the header itself is refused.
    // The lengths are passed because the literals contain zero bytes.
    QTest::newRow("not TIFF") << QByteArray("MM\0+\0\0\0\x08", 8) << u"none"_s;
    QTest::newRow("first directory beyond the block")
        << QByteArray("MM\0*\xFF\xFF\xFF\xF0", 8) << u" |  |  | 1"_s;
    // 65535 entries of 12 bytes would need 786420 bytes, and only 100 follow the count.
    QTest::newRow("entry count beyond the block")
        << QByteArray("MM\0*\0\0\0\x08\xFF\xFF", 10) + QByteArray(100, '\0') << u" |  |  | 1"_s;
    QTest::newRow("make's value beyond the block")
        << withEntry(sample, 0, 6, 0xFFFFFFF0) << sampleSummary.mid(6);
    // Added in 32 bits, 80 + 0xFFFFFFFF wraps to 79, which would pass a plain check against the
    // block's size.
    QTest::newRow("make's count wraps past the end")
        << withEntry(sample, 0, 0xFFFFFFFF, 80) << sampleSummary.mid(6);
    // Both pointers hold 8, the offset of the directory they stand in, so a reader that followed
    // them without a limit would never end.
    QTest::newRow("sub-directories point back at the first") << Test::exifBlock(
        be, {be.ascii(0x010F, "Loop"), {0x8769, 4, 1, be.u32(8)}, {0x8825, 4, 1, be.u32(8)}})
                                                             << u"Loop |  |  | 1"_s;
    // The sample at the front is sound, yet the size alone gets the whole block refused.
    QTest::newRow("oversized block") << sample + QByteArray(maximumExifBytes, '\0') << u"none"_s;
    QTest::newRow("empty") << QByteArray() << u"none"_s;
}

void PhotoFactsTest::blocks()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, expected);
    QCOMPARE(summary(parseExifBlock(block)), expected);
}

void PhotoFactsTest::everyTruncationStaysInside()
{
    // Each prefix is its own allocation, so a read past its end is one the sanitizers
    // see; a prefix's facts are the whole block's or fewer, never others.
    const QByteArray whole = Test::samplePhotoExif(true);
    for (qsizetype length = 0; length < whole.size(); ++length) {
        const QByteArray prefix(whole.constData(), length);
        const auto facts = parseExifBlock(prefix);
        if (!facts)
            continue;
        // A text cut short must be dropped whole: "Can" would fail here. Likewise the orientation
        // is 6 once its entry can be read and the default 1 until then.
        QVERIFY(facts->make.isEmpty() || facts->make == u"Canon"_s);
        QVERIFY(facts->model.isEmpty() || facts->model == u"EOS R5"_s);
        QVERIFY(facts->orientation == 1 || facts->orientation == 6);
    }
}

void PhotoFactsTest::containers_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: a HEIC made here
    QTest::addColumn<int>("container");
    QTest::addColumn<QString>("expected");
    const QByteArray tiff = Test::samplePhotoExif(false);
    QTest::newRow("JPEG") << Test::jpegWithExif(tiff) << int(PhotoContainer::Jpeg) << sampleSummary;
    QTest::newRow("PNG") << Test::pngWithExif(tiff) << int(PhotoContainer::Png) << sampleSummary;
    QTest::newRow("WebP") << Test::webpWithExif(tiff) << int(PhotoContainer::WebP) << sampleSummary;
    QTest::newRow("HEIC") << QByteArray() << int(PhotoContainer::Heif) << sampleSummary;
    // Removes the EXIF segment, which follows the 2-byte start marker: 4 bytes of marker and
    // length, then the 6 bytes of "Exif\0\0". The empty block adds nothing after them.
    QTest::newRow("JPEG without EXIF") << Test::jpegWithExif(QByteArray()).remove(2, 4 + 6)
                                       << int(PhotoContainer::Jpeg) << u"none"_s;
    // The signature takes 8 bytes and the IHDR chunk 25, so offset 33 is the length field of the
    // chunk after it. The container is still recognised as PNG.
    QTest::newRow("PNG chunk length beyond the file")
        << Test::pngWithExif(tiff).replace(33, 4, QByteArray("\x7F\xFF\xFF\xFF", 4))
        << int(PhotoContainer::Png) << u"none"_s;
    QTest::newRow("text file") << QByteArray("just words") << int(PhotoContainer::None)
                               << u"none"_s;
}

void PhotoFactsTest::containers()
{
    QFETCH(QByteArray, file);
    QFETCH(int, container);
    QFETCH(QString, expected);
    QVERIFY(m_dir.isValid());
    // The name has no suffix and readExifBlock() gets only a descriptor, so the container has to
    // be told from the bytes.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (file.isEmpty()) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        if (!Test::writeHeic(path, {picture}, Test::samplePhotoExif(false)))
            QSKIP("libheif has no HEVC encoder here");
    } else {
        QVERIFY(Test::writeFile(path, file));
    }
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QVERIFY(fd);
    const ExifBlock block = readExifBlock(fd.get());
    QCOMPARE(int(block.container), container);
    QCOMPARE(summary(parseExifBlock(block.tiff)), expected);
    // The reader of bytes in memory must find the same block as the reader of the descriptor. The
    // HEIC row has no bytes in memory to give it.
    if (!file.isEmpty())
        QCOMPARE(exifBlockInBytes(file).tiff, block.tiff);
}

QTEST_GUILESS_MAIN(PhotoFactsTest)
#include "PhotoFactsTest.moc"
