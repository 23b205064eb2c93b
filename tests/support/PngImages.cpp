/*
 * Makes PNG parts as bytes: pngChunk frames data using bigEndian32, and zlibPacked deflates bytes
 * with zlib.
 */
#include "support/PngImages.h"

#include <QtEndian>
#include <zlib.h>

namespace Vorel::Test {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The checksum covers type and data, the length only the data: an empty IEND has length 0 but
    // a checksum over its four letters.
    const QByteArray typed = type + data;
    return bigEndian32(quint32(data.size())) + typed
           + bigEndian32(quint32(
               ::crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

QByteArray zlibPacked(const QByteArray &bytes)
{
    QByteArray packed(qsizetype(::compressBound(uLong(bytes.size()))), '\0');
    // Goes in as the room available, compressBound's worst case, and comes back as the bytes used.
    uLongf packedSize = uLongf(packed.size());
    if (::compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                   reinterpret_cast<const Bytef *>(bytes.constData()), uLong(bytes.size()))
        != Z_OK)
        return {};
    packed.truncate(qsizetype(packedSize));
    return packed;
}

} // namespace Vorel::Test
