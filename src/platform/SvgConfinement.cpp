/*
 * Rewrites an SVG so that its href attributes point only inside the document or to embedded raster
 * images. The source is unpacked if gzipped, then copied token by token from an XML reader to a
 * writer; on the way each href is kept, replaced by a base64 data URL or dropped. Relative image
 * files are looked for below the given folder and accepted by their leading bytes. Malformed XML
 * or a broken gzip stream gives no result rather than a partial document.
 */
#include "platform/SvgConfinement.h"

#include "platform/FileReading.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <sys/stat.h>
#include <zlib.h>

namespace Vorel {

namespace {

bool isGzip(const QByteArray &data) { return data.startsWith("\x1f\x8b"); }

std::optional<QByteArray> inflated(const QByteArray &data)
{
    z_stream stream{};
    // The 16 added to the window bits makes zlib expect a gzip header and trailer instead of its
    // own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each piece of at most 64 KiB, so a small file that unpacks to a huge one
        // is stopped soon after the limit.
        if (out.size() > maximumSvgBytes) {
            status = Z_MEM_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    // Z_STREAM_END alone means the whole stream was read; a cut-off file runs out of input, which
    // inflate() reports as an error, and gives nothing.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Raster images only: an SVG given as an image would be parsed with references of its
// own that nothing here has looked at.
bool isRasterImage(const QByteArray &bytes)
{
    // In a WebP file bytes 4 to 7 hold the RIFF size, so the format name is compared from byte 8.
    return bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith("\xff\xd8\xff")
           || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")
           || (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") || bytes.startsWith("BM");
}

std::optional<QByteArray> rasterDataOf(const QString &dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(u',');
    if (comma < 0 || !dataUrl.left(comma).endsWith(QLatin1String(";base64")))
        return std::nullopt;
    QByteArray bytes = QByteArray::fromBase64(dataUrl.mid(comma + 1).toLatin1());
    // The type the URL declares is not consulted: SVG text labelled "data:image/png;base64," is
    // refused.
    if (!isRasterImage(bytes))
        return std::nullopt;
    return bytes;
}

// The bytes of the raster image `reference` names below `folder`, or none.
std::optional<QByteArray> imageBelow(const QByteArray &folder, const QString &reference)
{
    // A scheme ("file:", "http:") or an absolute path leaves the folder.
    const QUrl url(reference);
    if (reference.isEmpty() || reference.startsWith(u'/') || !url.scheme().isEmpty())
        return std::nullopt;
    // Decoded before the split, so "%2e%2e/a.png" becomes "../a.png" and is refused below like the
    // plain form. A query or fragment is not part of the path.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    QByteArray target = folder;
    for (const QByteArray &part : path.split('/')) {
        if (part == "..")
            return std::nullopt;
        if (part.isEmpty() || part == ".")
            continue;
        // With the folder "/pics", "./icons//a.png" becomes "/pics/icons/a.png".
        target += '/' + part;
    }
    if (target == folder)
        return std::nullopt;
    const UniqueFd fd = openForReading(target, LinkPolicy::refuse);
    struct stat info
    {
    };
    // The size is tested before a buffer of that size is allocated.
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size > maximumEmbeddedImageBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(fd.get(), 0, bytes.data(), bytes.size());
    if (count < 0)
        return std::nullopt;
    // A file that shrank since fstat() gives fewer bytes, and the uninitialized rest must not be
    // kept.
    bytes.truncate(count);
    if (!isRasterImage(bytes))
        return std::nullopt;
    return bytes;
}

bool isReference(QStringView qualifiedName)
{
    return qualifiedName == u"href" || qualifiedName.endsWith(u":href");
}

} // namespace

std::optional<QByteArray> confinedSvg(const QByteArray &svg, const QByteArray &folder)
{
    QByteArray source = svg;
    if (isGzip(source)) {
        auto plain = inflated(source);
        if (!plain)
            return std::nullopt;
        source = std::move(*plain);
    }
    QXmlStreamReader reader(source);
    // Names are copied as written, prefixes included: the SVG library looks attributes
    // up by their written names ("xlink:href"), whatever namespace they are in.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    out.reserve(source.size());
    QXmlStreamWriter writer(&out);
    // Bytes of the images embedded so far, data URLs included, counted before base64. Once it
    // reaches maximumSvgBytes no more files are read, while data URLs are still accepted.
    qint64 embedded = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement: {
            writer.writeStartElement(reader.qualifiedName().toString());
            const bool isImage = reader.name() == u"image";
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QString name = attribute.qualifiedName().toString();
                QString value = attribute.value().toString();
                // A value such as "#gradient" names an element of this document and is copied
                // unchanged.
                if (isReference(name) && !value.startsWith(u'#')) {
                    std::optional<QByteArray> image;
                    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                        image = rasterDataOf(value);
                    else if (isImage && embedded < maximumSvgBytes)
                        image = imageBelow(folder, value);
                    if (!image)
                        continue; // dropped: the SVG library opens nothing for it
                    embedded += image->size();
                    value = QStringLiteral("data:image/png;base64,")
                            + QString::fromLatin1(image->toBase64());
                }
                writer.writeAttribute(name, value);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        default:
            // DTD, entity references left unresolved, comments, processing instructions.
            break;
        }
    }
    // An XML error also ends the loop, so what was written up to it is discarded here.
    if (reader.hasError())
        return std::nullopt;
    return out;
}

// A prefix match, so "svgz" counts as well as "svg".
bool isSvgImageFormat(const QByteArray &format) { return format.startsWith("svg"); }

} // namespace Vorel
