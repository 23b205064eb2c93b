#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <zlib.h>

namespace Vorel::Test {

// A PNG file of one colour, as its bytes; empty when it cannot be written. Opaque
// unless `format` has an alpha channel.
inline QByteArray
solidPngOf(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// The pieces of a PNG file written by hand, for files Qt's writer does not make (a
// layout, a fault or a chunk of a test's choosing). A test that uses them links zlib.
inline void appendBigEndian32(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// A chunk: its length, type, data and checksum.
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    appendBigEndian32(out, quint32(data.size()));
    const QByteArray typed = type + data;
    out.append(typed);
    appendBigEndian32(out, quint32(::crc32(0, reinterpret_cast<const Bytef *>(typed.constData()),
                                           uInt(typed.size()))));
    return out;
}

// `bytes` deflated as image data is; empty when zlib fails.
inline QByteArray zlibPacked(const QByteArray &bytes)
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
