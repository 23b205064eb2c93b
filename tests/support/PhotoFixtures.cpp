/*
 * Builds small EXIF blocks byte by byte and wraps them in JPEG, PNG and WebP containers.
 * ExifValues encodes field values in one byte order, exifBlock lays the fields out as directories
 * followed by their long values, and the container functions insert the finished block unchanged.
 * Offsets inside a block count from its own first byte, so the same block fits each container.
 */
#include "support/PhotoFixtures.h"

#include "support/PngImages.h"

#include <QBuffer>
#include <QImage>

namespace Vorel::Test {

namespace {

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

// A 2-byte entry count, 12 bytes an entry and the 4-byte offset of a next directory: one entry
// takes 18 bytes, six take 78.
qsizetype directorySize(qsizetype count) { return 2 + 12 * count + 4; }

} // namespace

QByteArray ExifValues::u16(quint16 value) const
{
    QByteArray bytes(2, '\0');
    bytes[m_bigEndian ? 0 : 1] = char(value >> 8);
    bytes[m_bigEndian ? 1 : 0] = char(value & 0xFF);
    return bytes;
}

QByteArray ExifValues::u32(quint32 value) const
{
    return m_bigEndian ? bigEndian32(value) : le32(value);
}

ExifField ExifValues::ascii(quint16 tag, const QByteArray &text) const
{
    // The count includes the NUL: "Canon" counts 6 and is stored outside its entry, while "N"
    // counts 2 and stays inside.
    return {tag, 2, quint32(text.size() + 1), text + '\0'};
}

ExifField ExifValues::shortValue(quint16 tag, quint16 value) const
{
    return {tag, 3, 1, u16(value)};
}

ExifField
ExifValues::degrees(quint16 tag, quint32 degrees, quint32 minutes, quint32 hundredthSeconds) const
{
    return {tag, 5, 3,
            u32(degrees) + u32(1) + u32(minutes) + u32(1) + u32(hundredthSeconds) + u32(100)};
}

QByteArray exifBlock(const ExifValues &values,
                     const QList<ExifField> &main,
                     const QList<ExifField> &exif,
                     const QList<ExifField> &gps)
{
    QList<ExifField> first = main;
    // Offsets are worked out before the directories are written, so these sums must match the loop
    // below. In the sample, two pointers bring the first directory to 6 entries: Exif starts at 8
    // + 78 = 86, GPS at 86 + 18 = 104 and the long values at 104 + 54 = 158.
    const qsizetype mainCount = main.size() + (exif.isEmpty() ? 0 : 1) + (gps.isEmpty() ? 0 : 1);
    const quint32 exifOffset = quint32(8 + directorySize(mainCount));
    const quint32 gpsOffset = exifOffset + quint32(exif.isEmpty() ? 0 : directorySize(exif.size()));
    if (!exif.isEmpty())
        first.append({0x8769, 4, 1, values.u32(exifOffset)});
    if (!gps.isEmpty())
        first.append({0x8825, 4, 1, values.u32(gpsOffset)});
    quint32 dataOffset = gpsOffset + quint32(gps.isEmpty() ? 0 : directorySize(gps.size()));

    QByteArray block = values.isBigEndian() ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    block += values.u32(8);
    QByteArray data;
    for (const QList<ExifField> *directory :
         std::initializer_list<const QList<ExifField> *>{&first, &exif, &gps}) {
        if (directory->isEmpty())
            continue;
        block += values.u16(quint16(directory->size()));
        for (const ExifField &field : *directory) {
            block += values.u16(field.tag) + values.u16(field.type) + values.u32(field.count);
            // The padding follows the value in both byte orders, so a big-endian short 6 becomes
            // 00 06 00 00.
            if (field.value.size() <= 4) {
                block += field.value + QByteArray(4 - field.value.size(), '\0');
            } else {
                block += values.u32(dataOffset + quint32(data.size()));
                data += field.value;
                // Keeps the next value on an even offset: "EOS R5" with its NUL is 7 bytes at 164,
                // so the date after it starts at 172.
                if (data.size() % 2)
                    data += '\0';
            }
        }
        block += values.u32(0);
    }
    return block + data;
}

QByteArray samplePhotoExif(bool bigEndian)
{
    const ExifValues v(bigEndian);
    return exifBlock(v,
                     {v.ascii(0x010F, "Canon"), v.ascii(0x0110, "EOS R5"), v.shortValue(0x0112, 6),
                      v.ascii(0x0132, "2024:05:02 09:00:00")},
                     {v.ascii(0x9003, "2024:05:01 18:30:15")},
                     {v.ascii(0x0001, "N"), v.degrees(0x0002, 48, 51, 3000), v.ascii(0x0003, "E"),
                      v.degrees(0x0004, 2, 17, 4020)});
}

QByteArray jpegWithExif(const QByteArray &tiff)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker; being 16-bit, it allows a
    // payload of at most 65533 bytes.
    const quint16 length = quint16(payload.size() + 2);
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    // Right after the start of image, before the encoder's own APP0.
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

QByteArray pngWithExif(const QByteArray &tiff)
{
    QByteArray header = bigEndian32(64) + bigEndian32(48) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("eXIf", tiff)
           + pngChunk("IEND", QByteArray());
}

QByteArray webpWithExif(const QByteArray &tiff)
{
    // An extended-format header, then the EXIF chunk, padded to an even size.
    QByteArray vp8x = QByteArray("VP8X", 4) + le32(10) + QByteArray("\x08\0\0\0", 4)
                      + QByteArray("\x3F\0\0\x2F\0\0", 6);
    QByteArray exif = QByteArray("EXIF", 4) + le32(quint32(tiff.size())) + tiff;
    // The chunk's own size leaves out this pad byte, while the RIFF size, taken from the whole
    // body, counts it.
    if (tiff.size() % 2)
        exif += '\0';
    const QByteArray body = QByteArray("WEBP", 4) + vp8x + exif;
    return QByteArray("RIFF", 4) + le32(quint32(body.size())) + body;
}

} // namespace Vorel::Test
