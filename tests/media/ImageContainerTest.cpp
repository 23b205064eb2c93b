/*
 * Builds small PNG, GIF and WebP files byte by byte and checks how readImageContainer and
 * AnimatedImage cope with sizes, offsets and chunk lengths that lie. The helper functions assemble
 * the bytes; table rows pass them with an expected frame count to hostileContainers, which writes
 * them to a temporary file and reads that back through a descriptor. A second table tries
 * isAcceptedFrameSize alone, at its limit and with values too big to multiply. QTest runs a slot
 * once for each row of the _data slot that shares its name.
 */
#include "imagefiles/ImageContainer.h"

#include "media/AnimatedImage.h"
#include "platform/FileReading.h"
#include "support/PngImages.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorel::Test::bigEndian32;

namespace Vorel {

class ImageContainerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileContainers_data();
    void hostileContainers();
    void frameSizeLimit_data();
    void frameSizeLimit();
};

namespace {

// Lowest byte first, as GIF and WebP store numbers; PNG is the other way round. Bytes above the
// requested count are cut off: le(16383, 3) gives FF 3F 00.
QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// A chunk with a zero CRC: the container reader does not check it.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + QByteArray(type, 4) + data + bigEndian32(0);
}

QByteArray ihdr(quint32 width, quint32 height)
{
    // Depth 8, colour type 6 (RGBA), then zero for compression, filter and interlace. The explicit
    // length keeps the zero bytes, where a plain C string would end at the first.
    return pngChunk("IHDR", bigEndian32(width) + bigEndian32(height)
                                + QByteArray("\x08\x06\x00\x00\x00", 5));
}

QByteArray fctl(quint32 width, quint32 height, quint32 x, quint32 y)
{
    // Sequence number, size and offset, then a delay of 1/100 s and zero for the dispose and blend
    // modes: 26 bytes in all.
    return pngChunk("fcTL", bigEndian32(0) + bigEndian32(width) + bigEndian32(height)
                                + bigEndian32(x) + bigEndian32(y)
                                + QByteArray("\x00\x01\x00\x64\x00\x00", 6));
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray apng(quint32 width, quint32 height, const QByteArray &frames)
{
    // acTL announces one frame and 0 plays, which means endless looping. The caller's frames must
    // bring their own fcTL and data chunks.
    return pngSignature + ihdr(width, height) + pngChunk("acTL", bigEndian32(1) + bigEndian32(0))
           + frames + pngChunk("IEND", {});
}

QByteArray gif(quint16 width, quint16 height, quint16 frameWidth, quint16 frameHeight)
{
    // The screen has no colour table. The frame sits at 0, 0 with its own size, so screen and
    // frame can disagree; the last seven bytes are its flags, a two-byte LZW block, the terminator
    // and the trailer.
    return QByteArray("GIF89a") + le(width, 2) + le(height, 2) + QByteArray("\x00\x00\x00", 3)
           + QByteArray("\x2c") + le(0, 4) + le(frameWidth, 2) + le(frameHeight, 2)
           + QByteArray("\x00\x02\x02\x4c\x01\x00\x3b", 7);
}

QByteArray webp(quint32 canvasWidth, quint32 canvasHeight, quint32 frameWidth, quint32 frameHeight)
{
    // WebP stores sizes minus one in three bytes, so 16384 is written as 16383, and a size of 0
    // must not be passed. Flag 0x02 marks the file as animated.
    const QByteArray vp8x = QByteArray("VP8X") + le(10, 4) + QByteArray("\x02\x00\x00\x00", 4)
                            + le(canvasWidth - 1, 3) + le(canvasHeight - 1, 3);
    // The 16 bytes are the frame header alone: offset, size, duration and flags, with no image
    // data behind them.
    const QByteArray anmf = QByteArray("ANMF") + le(16, 4) + le(0, 3) + le(0, 3)
                            + le(frameWidth - 1, 3) + le(frameHeight - 1, 3) + le(100, 3)
                            + QByteArray(1, '\0');
    const QByteArray body = QByteArray("WEBP") + vp8x + anmf;
    // The RIFF size counts what follows it, "WEBP" included.
    return QByteArray("RIFF") + le(quint32(body.size()), 4) + body;
}

} // namespace

void ImageContainerTest::hostileContainers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("frames"); // -1: refused
    // Eight zero bytes are no zlib stream, so these rows test the container's structure, not its
    // pixels.
    const QByteArray idat = pngChunk("IDAT", QByteArray(8, '\0'));
    QTest::newRow("small animated PNG") << apng(10, 10, fctl(10, 10, 0, 0) + idat) << 1;
    // 33 bytes whose header chunk claims 2 GB.
    QTest::newRow("header chunk past the end")
        << (pngSignature + bigEndian32(0x7FFFFFF0) + QByteArray("IHDR") + QByteArray(17, '\1'))
        << -1;
    // With an intact header and image data before it, the overlong chunk does not cost the file
    // its one frame.
    QTest::newRow("chunk past the end after the header")
        << (pngSignature + ihdr(10, 10) + idat + bigEndian32(0x7FFFFFF0) + QByteArray("tEXt")
            + QByteArray(4, 'x'))
        << 1;
    QTest::newRow("animated PNG canvas over 100 MP")
        << apng(20000, 20000, fctl(10, 10, 0, 0) + idat) << -1;
    // 9,000 × 9,000 is under 100 MP, but its 324 MB canvas is past the readers' limit.
    QTest::newRow("animated PNG canvas past the allocation limit")
        << apng(9000, 9000, fctl(10, 10, 0, 0) + idat) << -1;
    // In 32 bits 0x7FFFFFFF + 10 wraps to a negative number, which would seem to fit a canvas 10
    // wide. The second, sound frame keeps the file readable.
    QTest::newRow("frame offset that overflows")
        << apng(10, 10,
                fctl(10, 10, 0x7FFFFFFF, 0x7FFFFFFF) + pngChunk("fdAT", QByteArray(12, '\0'))
                    + fctl(10, 10, 0, 0) + idat)
        << 1;
    // 5 + 10 = 15 passes the canvas width of 10. The file is still accepted, but the listed frames
    // must stay inside the canvas.
    QTest::newRow("frame beyond the canvas") << apng(10, 10, fctl(10, 10, 5, 0) + idat) << 1;
    QTest::newRow("GIF screen over 100 MP") << gif(65535, 65535, 1, 1) << -1;
    QTest::newRow("GIF frame over 100 MP") << gif(10, 10, 65535, 65535) << -1;
    QTest::newRow("small GIF") << gif(10, 10, 10, 10) << 1;
    // 16384 × 16384 is about 268 MP.
    QTest::newRow("WebP canvas over 100 MP") << webp(16384, 16384, 1, 1) << -1;
    QTest::newRow("WebP frame over 100 MP") << webp(10, 10, 16384, 16384) << -1;
    QTest::newRow("small WebP") << webp(10, 10, 10, 10) << 1;
}

void ImageContainerTest::hostileContainers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, frames);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"image"_s);
    QVERIFY(Test::writeFile(path, bytes));
    const UniqueFd fd = openForReading(QUrl::fromLocalFile(path));
    QVERIFY(fd);
    const auto container = readImageContainer(fd.get(), ContainerScan::Whole);
    if (frames < 0) {
        QVERIFY(!container);
        // The file as a whole is refused too, and decodes nothing.
        QVERIFY(!AnimatedImage::open(QUrl::fromLocalFile(path)));
        return;
    }
    QVERIFY(container);
    QCOMPARE(container->frameCount, frames);
    for (const ImageContainer::PngFrame &frame : container->pngFrames) {
        // The cast widens the sum to 64 bits, so the check itself cannot wrap on a huge offset.
        QVERIFY(frame.offset.x() + qint64(frame.size.width()) <= container->pixelSize.width());
        QVERIFY(frame.offset.y() + qint64(frame.size.height()) <= container->pixelSize.height());
    }
    // Decoding the made-up data fails or succeeds, but never reaches outside a frame.
    if (const auto image = AnimatedImage::open(QUrl::fromLocalFile(path))) {
        FrameDecoder decoder(image);
        decoder.frameImage(0);
    }
}

void ImageContainerTest::frameSizeLimit_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<bool>("accepted");
    // Exactly 100,000,000 pixels still passes: the limit is inclusive.
    QTest::newRow("100 MP") << qint64(10000) << qint64(10000) << true;
    QTest::newRow("one row more") << qint64(10000) << qint64(10001) << false;
    QTest::newRow("one pixel") << qint64(1) << qint64(1) << true;
    QTest::newRow("empty") << qint64(0) << qint64(5) << false;
    // 2^62 pixels fit in 64 bits, but at four bytes each they make 2^64, which wraps to 0.
    QTest::newRow("would overflow") << qint64(1) << (qint64(1) << 62) << false;
    // 2^40 × 2^40 is 2^80, which wraps to 0 in 64 bits and would pass a check made on the product.
    QTest::newRow("both huge") << (qint64(1) << 40) << (qint64(1) << 40) << false;
}

void ImageContainerTest::frameSizeLimit()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptedFrameSize(width, height), accepted);
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::ImageContainerTest)
#include "ImageContainerTest.moc"
