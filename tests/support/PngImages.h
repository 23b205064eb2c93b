#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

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
// layout, a fault or a chunk of a test's choosing).
QByteArray bigEndian32(quint32 value);
// A chunk: its length, type, data and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);
// `bytes` deflated as image data is; empty when zlib fails.
QByteArray zlibPacked(const QByteArray &bytes);

} // namespace Vorel::Test
