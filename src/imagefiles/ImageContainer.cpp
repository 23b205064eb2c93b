/*
 * Recognises GIF, PNG and WebP files by their first bytes, then walks their block or chunk
 * headers, decoding no pixels, to collect the canvas size, frame count and raw delays in seconds,
 * plus the PNG chunks and data ranges needed to show each frame. Both entry points wrap the
 * caller's descriptor in a `BlockReader` and ask `signatureFormat`; `readImageContainer` then
 * hands over to the reader for that format. Each reader moves one offset, `pos`, from header to
 * header, and a scan for the second frame stops once one frame can be told from several. Damage
 * partway through often keeps the frames found so far.
 */
#include "imagefiles/ImageContainer.h"

#include "platform/FileReading.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// Reads a file at offsets through one small block, so that walking a container's
// chunk headers costs few system calls and reads no more than the parts it visits.
// pread, not a memory map: a file shortened while we read must give a short read,
// not a fault.
class BlockReader final
{
public:
    explicit BlockReader(int fd)
        : m_fd(fd)
    {
        struct stat info
        {
        };
        // Anything but a regular file keeps size 0, so `holds` refuses every non-empty range in
        // it.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            m_size = info.st_size;
    }

    // The file's size when the scan began: chunk lengths are checked against it
    // before anything of their size is allocated.
    qint64 size() const { return m_size; }

    // Whether `length` bytes from `offset` lie within the file.
    bool holds(qint64 offset, qint64 length) const
    {
        // Subtracting instead of adding keeps a huge `length` from overflowing. With a size of 100
        // and an offset of 90, a length of 10 fits and 11 does not.
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }

    // All or nothing: true only when all `length` bytes were copied. A miss loads a new block
    // starting at `offset` itself, not at a multiple of the block size, so the small reads that
    // follow a header mostly hit. After a load at 0, reading 8 bytes at 16,380 would end at
    // 16,388, past the 16,384 held, and loads again from 16,380.
    bool read(qint64 offset, void *out, qint64 length)
    {
        if (offset < 0 || length < 0)
            return false;
        // A large read goes straight to the caller's buffer and leaves the block as it was.
        if (length > BlockSize)
            return readDirect(offset, static_cast<char *>(out), length);
        if (offset < m_blockStart || offset + length > m_blockStart + m_block.size()) {
            m_block.resize(BlockSize);
            const qint64 got = readAt(m_fd, offset, m_block.data(), BlockSize);
            if (got < 0) {
                // The buffer was already resized and holds no valid bytes; empty, it makes the
                // next read load again.
                m_block.clear();
                return false;
            }
            // Near the end of the file the block is shorter than `BlockSize`. Its size must say
            // so, or later reads would take leftover bytes for file content.
            m_block.resize(got);
            m_blockStart = offset;
            if (length > got)
                return false;
        }
        std::memcpy(out, m_block.constData() + (offset - m_blockStart), size_t(length));
        return true;
    }

    std::optional<quint8> byteAt(qint64 offset)
    {
        quint8 b;
        if (!read(offset, &b, 1))
            return std::nullopt;
        return b;
    }

private:
    static constexpr qint64 BlockSize = 16 * 1024;

    bool readDirect(qint64 offset, char *out, qint64 length)
    {
        // A short read counts as failure, as the file may have shrunk since `m_size` was taken.
        return readAt(m_fd, offset, out, length) == length;
    }

    // Borrowed: there is no destructor, and the caller closes it.
    int m_fd;
    qint64 m_size = 0;
    // Holds the file's bytes from `m_blockStart` on; the two change together.
    QByteArray m_block;
    qint64 m_blockStart = 0;
};

// WebP stores canvas sizes, frame sizes and durations in three bytes, lowest first: E8 03 00 is
// 1000.
quint32 le24(const uchar *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16; }

// Skips a chain of GIF data sub-blocks starting at `pos`; the offset past the
// terminator, or none when the file ends first.
std::optional<qint64> skipSubBlocks(BlockReader &file, qint64 pos)
{
    // Each sub-block is a length byte and that many bytes; a length of 0 ends the chain. For 04,
    // four bytes, 00, `pos` moves by 5 and then by 1. Every round advances, so the loop ends at
    // the end of the file at the latest.
    for (;;) {
        const auto length = file.byteAt(pos);
        if (!length)
            return std::nullopt;
        pos += 1 + *length;
        if (*length == 0)
            return pos;
    }
}

std::optional<ImageContainer> readGif(BlockReader &file, ContainerScan scan)
{
    uchar head[13];
    if (!file.read(0, head, sizeof head))
        return std::nullopt;
    ImageContainer image;
    image.format = ImageContainer::Format::Gif;
    image.pixelSize =
        QSize(qFromLittleEndian<quint16>(head + 6), qFromLittleEndian<quint16>(head + 8));
    if (qint64(image.pixelSize.width()) * image.pixelSize.height() > maximumFramePixels)
        return std::nullopt;
    // The global colour table, when flagged, follows the 13-byte header and has 2^(n+1) entries of
    // three bytes, n being the low three bits: n = 7 gives 768 bytes to skip.
    qint64 pos = sizeof head;
    if (head[10] & 0x80)
        pos += 3 * (qint64(1) << ((head[10] & 7) + 1));

    // A graphic control extension comes before the image it applies to, so its delay waits here
    // until the next image descriptor takes it. It is then cleared, so that an image without an
    // extension gets no delay rather than its predecessor's.
    std::optional<double> pendingDelay;
    for (;;) {
        const auto introducer = file.byteAt(pos);
        if (!introducer)
            break; // a truncated file keeps the frames found so far
        if (*introducer == 0x21) {
            const auto label = file.byteAt(pos + 1);
            if (!label)
                break;
            if (*label == 0xF9) {
                uchar gce[5];
                // `gce[0]` is the sub-block's length byte, so the delay sits at bytes 2 and 3, in
                // hundredths: 10 gives 0.1 s.
                if (file.read(pos + 2, gce, sizeof gce) && gce[0] >= 4)
                    pendingDelay = qFromLittleEndian<quint16>(gce + 2) / 100.0;
            }
            const auto next = skipSubBlocks(file, pos + 2);
            if (!next)
                break;
            pos = *next;
        } else if (*introducer == 0x2C) {
            uchar descriptor[10];
            if (!file.read(pos, descriptor, sizeof descriptor))
                break;
            if (qint64(qFromLittleEndian<quint16>(descriptor + 5))
                    * qFromLittleEndian<quint16>(descriptor + 7)
                > maximumFramePixels)
                return std::nullopt;
            // Counted on the descriptor alone, so an image whose data is cut off still counts. One
            // delay is added per frame, keeping `rawDelays` as long as `frameCount`.
            ++image.frameCount;
            image.rawDelays.append(pendingDelay);
            pendingDelay.reset();
            if (scan == ContainerScan::UntilSecondFrame && image.frameCount >= 2)
                break;
            pos += sizeof descriptor;
            if (descriptor[9] & 0x80)
                pos += 3 * (qint64(1) << ((descriptor[9] & 7) + 1));
            const auto next = skipSubBlocks(file, pos + 1); // past the LZW code size
            if (!next)
                break;
            pos = *next;
        } else {
            break; // the trailer, or bytes that are no GIF block
        }
    }
    if (image.frameCount == 0)
        return std::nullopt;
    return image;
}

std::optional<ImageContainer> readPng(BlockReader &file, ContainerScan scan)
{
    ImageContainer image;
    image.format = ImageContainer::Format::Png;
    qint64 pos = 8;
    bool sawHeader = false;
    bool sawImageData = false;
    bool isAnimated = false;
    qint64 stillChunks = 0; // IDAT chunks of the default image
    // Points into `image.pngFrames`, whose append may move the elements, so it is set again after
    // each append. Null means that image data met now belongs to no frame.
    ImageContainer::PngFrame *current = nullptr;
    QList<std::optional<double>> delays;

    for (;;) {
        uchar chunkHead[8];
        if (!file.read(pos, chunkHead, sizeof chunkHead))
            break;
        const qint64 length = qFromBigEndian<quint32>(chunkHead);
        const QByteArray type(reinterpret_cast<const char *>(chunkHead + 4), 4);
        const qint64 dataOffset = pos + 8;
        // Past the data and the four-byte checksum, which is not verified here. In 64 bits, a
        // 32-bit length cannot overflow the sum.
        const qint64 next = dataOffset + length + 4;
        // A chunk said to run past the end is a damaged or forged file: the scan ends
        // here, before a buffer of the stated length is made.
        if (length > 0x7FFFFFFF || !file.holds(dataOffset, length + 4)) {
            if (!sawHeader)
                return std::nullopt;
            break;
        }

        if (type == "IHDR") {
            uchar data[8];
            // Only the two sizes are read, but a whole scan copies the entire chunk below, hence
            // the upper bound on its length.
            if (length < 13 || length > 1024 || !file.read(dataOffset, data, sizeof data))
                return std::nullopt;
            image.pixelSize = QSize(int(qFromBigEndian<quint32>(data) & 0x7FFFFFFF),
                                    int(qFromBigEndian<quint32>(data + 4) & 0x7FFFFFFF));
            if (qint64(image.pixelSize.width()) * image.pixelSize.height() > maximumFramePixels)
                return std::nullopt;
            sawHeader = true;
            if (scan == ContainerScan::Whole) {
                QByteArray chunk(8 + length + 4, Qt::Uninitialized);
                if (!file.read(pos, chunk.data(), chunk.size()))
                    return std::nullopt;
                image.pngHeaderChunks.append(chunk);
            }
        } else if (!sawHeader) {
            return std::nullopt; // IHDR must come first
        } else if (type == "acTL" && !sawImageData) {
            uchar data[8];
            if (length >= 8 && file.read(dataOffset, data, sizeof data)) {
                // The animation is composited on a canvas of our own, which the image
                // readers' allocation limit would not otherwise cover.
                const qint64 canvasBytes =
                    qint64(image.pixelSize.width()) * image.pixelSize.height() * 4;
                // The limit is in megabytes, 0 meaning none. At 256, a canvas of 8192 × 8192 takes
                // exactly 268,435,456 bytes and still passes.
                if (QImageReader::allocationLimit() > 0
                    && canvasBytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
                    return std::nullopt;
                isAnimated = true;
                if (scan == ContainerScan::UntilSecondFrame) {
                    // The frame count stated in acTL settles the question, so no frame is visited;
                    // the delays are left unset.
                    image.frameCount = qFromBigEndian<quint32>(data) >= 2 ? 2 : 1;
                    image.rawDelays.resize(image.frameCount);
                    return image;
                }
            }
        } else if (type == "fcTL" && isAnimated) {
            uchar data[26];
            if (length < 26 || !file.read(dataOffset, data, sizeof data))
                break;
            ImageContainer::PngFrame frame;
            const qint64 width = qFromBigEndian<quint32>(data + 4);
            const qint64 height = qFromBigEndian<quint32>(data + 8);
            const qint64 x = qFromBigEndian<quint32>(data + 12);
            const qint64 y = qFromBigEndian<quint32>(data + 16);
            // A frame must lie inside the canvas; one that does not (or whose offset
            // plus size would overflow) is left out with its data.
            if (!isAcceptedFrameSize(width, height) || x + width > image.pixelSize.width()
                || y + height > image.pixelSize.height()) {
                current = nullptr;
                // `continue` skips the advance at the end of the loop, so it has to happen here or
                // the same chunk would be read forever.
                pos = next;
                continue;
            }
            frame.size = QSize(int(width), int(height));
            frame.offset = QPoint(int(x), int(y));
            const quint16 numerator = qFromBigEndian<quint16>(data + 20);
            const quint16 denominator = qFromBigEndian<quint16>(data + 22);
            frame.disposeOp = data[24];
            frame.blendOp = data[25];
            // A zero denominator means hundredths of a second.
            delays.append(double(numerator) / (denominator == 0 ? 100 : denominator));
            // `delays` and `pngFrames` grow together, so one index serves both when frames are
            // filtered below.
            image.pngFrames.append(frame);
            current = &image.pngFrames.last();
        } else if (type == "IDAT") {
            if (!sawImageData && scan == ContainerScan::UntilSecondFrame)
                break; // no acTL before the image data: a still PNG
            sawImageData = true;
            ++stillChunks;
            // The default image is a frame of the animation only when an fcTL came before it;
            // otherwise `current` is still null and its data is left out.
            if (current)
                current->data.append({dataOffset, length});
        } else if (type == "fdAT" && isAnimated) {
            // The first four bytes of fdAT are a sequence number, not compressed data.
            if (sawImageData && current && length >= 4)
                current->data.append({dataOffset + 4, length - 4});
        } else if (type == "IEND") {
            break;
        } else if (!sawImageData && scan == ContainerScan::Whole && type != "acTL"
                   && type != "fcTL") {
            // Palette, transparency, colour space: every frame's PNG stream needs them.
            if (length <= 16 * 1024 * 1024) {
                // Copied whole, with length, type and checksum, so it can go into another PNG
                // stream unchanged. A larger chunk is left out, but the scan goes on past it.
                QByteArray chunk(8 + length + 4, Qt::Uninitialized);
                if (!file.read(pos, chunk.data(), chunk.size()))
                    break;
                image.pngHeaderChunks.append(chunk);
            }
        }
        pos = next;
    }
    if (!sawHeader)
        return std::nullopt;

    // Frames without image data cannot be shown; a damaged animation keeps the rest.
    QList<ImageContainer::PngFrame> frames;
    QList<std::optional<double>> frameDelays;
    for (qsizetype i = 0; i < image.pngFrames.size(); ++i) {
        if (!image.pngFrames[i].data.isEmpty()) {
            frames.append(image.pngFrames[i]);
            frameDelays.append(delays[i]);
        }
    }
    if (isAnimated && !frames.isEmpty()) {
        image.pngFrames = frames;
        image.rawDelays = frameDelays;
        image.frameCount = frames.size();
    } else {
        image.pngFrames.clear();
        // Only a whole scan can demand image data: the short one stops at the first IDAT before
        // counting it, so `stillChunks` is 0 there even for a good file.
        if (stillChunks == 0 && scan == ContainerScan::Whole)
            return std::nullopt;
        image.frameCount = 1;
        image.rawDelays = {std::nullopt};
    }
    return image;
}

std::optional<ImageContainer> readWebP(BlockReader &file, ContainerScan scan)
{
    ImageContainer image;
    image.format = ImageContainer::Format::WebP;
    uchar riff[12];
    if (!file.read(0, riff, sizeof riff))
        return std::nullopt;
    // The RIFF size leaves out its own first 8 bytes. The smaller of it and the file's size bounds
    // the walk, so bytes after the container are not taken for chunks.
    const qint64 end = std::min(qint64(qFromLittleEndian<quint32>(riff + 4)) + 8, file.size());
    qint64 pos = 12;
    bool isAnimated = false;
    bool sawStill = false;
    while (pos + 8 <= end) {
        uchar chunkHead[8];
        if (!file.read(pos, chunkHead, sizeof chunkHead))
            break;
        const QByteArray type(reinterpret_cast<const char *>(chunkHead), 4);
        const qint64 length = qFromLittleEndian<quint32>(chunkHead + 4);
        const qint64 dataOffset = pos + 8;
        if (type == "VP8X") {
            uchar data[10];
            if (length < 10 || !file.read(dataOffset, data, sizeof data))
                return std::nullopt;
            isAnimated = data[0] & 0x02;
            // Sizes are stored less one: 639 means 640 pixels.
            if (!isAcceptedFrameSize(qint64(le24(data + 4)) + 1, qint64(le24(data + 7)) + 1))
                return std::nullopt;
            image.pixelSize = QSize(int(le24(data + 4) + 1), int(le24(data + 7) + 1));
            if (!isAnimated && scan == ContainerScan::UntilSecondFrame) {
                image.frameCount = 1;
                image.rawDelays = {std::nullopt};
                return image;
            }
        } else if (type == "ANMF" && isAnimated) {
            uchar data[16];
            if (length < 16 || !file.read(dataOffset, data, sizeof data))
                break;
            if (!isAcceptedFrameSize(qint64(le24(data + 6)) + 1, qint64(le24(data + 9)) + 1))
                return std::nullopt;
            ++image.frameCount;
            image.rawDelays.append(le24(data + 12) / 1000.0);
            if (scan == ContainerScan::UntilSecondFrame && image.frameCount >= 2)
                return image;
        } else if ((type == "VP8 " || type == "VP8L") && !isAnimated && !sawStill) {
            sawStill = true;
            uchar data[10];
            // Only a file without VP8X needs its size from the bitstream. The read stops at the
            // chunk's length, which may leave the end of `data` unset, so the tests below check
            // `length` before looking at the bytes.
            if (image.pixelSize.isEmpty()
                && file.read(dataOffset, data, qMin<qint64>(10, length))) {
                if (type == "VP8 " && length >= 10 && data[3] == 0x9D && data[4] == 0x01
                    && data[5] == 0x2A) {
                    // The low 14 bits are the size and the top two a scaling hint: 0x4280 gives
                    // 640.
                    image.pixelSize = QSize(qFromLittleEndian<quint16>(data + 6) & 0x3FFF,
                                            qFromLittleEndian<quint16>(data + 8) & 0x3FFF);
                } else if (type == "VP8L" && length >= 5 && data[0] == 0x2F) {
                    // Width and height, each less one, are packed in 14 bits apiece after the
                    // signature byte: 640 × 480 is 639 + (479 << 14).
                    const quint32 bits = qFromLittleEndian<quint32>(data + 1);
                    image.pixelSize =
                        QSize(int((bits & 0x3FFF) + 1), int(((bits >> 14) & 0x3FFF) + 1));
                }
            }
            if (!isAnimated)
                break;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        pos = dataOffset + length + (length & 1);
    }
    if (!isAnimated && sawStill) {
        image.frameCount = 1;
        image.rawDelays = {std::nullopt};
    }
    // Reached with no frame when the animation flag is set but no ANMF chunk was read, or when a
    // still has no image chunk.
    if (image.frameCount == 0)
        return std::nullopt;
    return image;
}

} // namespace

bool isAcceptedFrameSize(qint64 width, qint64 height)
{
    // Dividing avoids a product that could overflow 64 bits, and the test for a positive width
    // must come first. Were the limit 100, a width of 30 would allow a height of 3 (90 pixels) but
    // not 4 (120).
    return width > 0 && height > 0 && width <= maximumFramePixels
           && height <= maximumFramePixels / width;
}

namespace {

std::optional<ImageContainer::Format> signatureFormat(BlockReader &file)
{
    uchar magic[12];
    // Eight bytes settle GIF and PNG; the twelve for WebP are read only afterwards, so a shorter
    // file can still match the first two.
    if (!file.read(0, magic, 8))
        return std::nullopt;
    if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0)
        return ImageContainer::Format::Gif;
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageContainer::Format::Png;
    if (file.read(0, magic, 12) && std::memcmp(magic, "RIFF", 4) == 0
        && std::memcmp(magic + 8, "WEBP", 4) == 0)
        return ImageContainer::Format::WebP;
    return std::nullopt;
}

} // namespace

std::optional<ImageContainer> readImageContainer(int fd, ContainerScan scan)
{
    BlockReader file(fd);
    // With no signature, -1 matches no case and control falls through to the empty result.
    switch (signatureFormat(file).value_or(ImageContainer::Format(-1))) {
    case ImageContainer::Format::Gif:
        return readGif(file, scan);
    case ImageContainer::Format::Png:
        return readPng(file, scan);
    case ImageContainer::Format::WebP:
        return readWebP(file, scan);
    }
    return std::nullopt;
}

// Looks at the signature alone, so it may say true for a damaged file for which
// `readImageContainer` gives none.
bool hasContainerSignature(int fd)
{
    BlockReader file(fd);
    return signatureFormat(file).has_value();
}

} // namespace Vorel
