#include "support/PngImages.h"

#include <zlib.h>

namespace Vorel::Test {

void appendBigEndian32(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    appendBigEndian32(out, quint32(data.size()));
    const QByteArray typed = type + data;
    out.append(typed);
    appendBigEndian32(out, quint32(::crc32(0, reinterpret_cast<const Bytef *>(typed.constData()),
                                           uInt(typed.size()))));
    return out;
}

QByteArray zlibPacked(const QByteArray &bytes)
{
    QByteArray packed(qsizetype(::compressBound(uLong(bytes.size()))), '\0');
    uLongf packedSize = uLongf(packed.size());
    if (::compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                   reinterpret_cast<const Bytef *>(bytes.constData()), uLong(bytes.size()))
        != Z_OK)
        return {};
    packed.truncate(qsizetype(packedSize));
    return packed;
}

} // namespace Vorel::Test
