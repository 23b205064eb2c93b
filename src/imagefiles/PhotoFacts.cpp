/*
 * Finds the EXIF block inside an image file and turns it into a few facts: camera, date,
 * orientation and place. readExifBlock and exifBlockInBytes wrap a descriptor or a byte array in a
 * Source; blockOf then names the container from the first bytes and has the matching walker, or
 * libheif, fetch the TIFF-structured block. The caller hands that block to parseExifBlock, which
 * goes through its directories with TiffReader and readDirectory. cameraText and placeText make
 * text of the results. Damaged input ends as an empty block, a missing fact or nullopt.
 */
#include "imagefiles/PhotoFacts.h"

#include "imagefiles/HeifImages.h"
#include "platform/FileReading.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace Vorel {

namespace {

// More entries than any camera writes in one directory; a count beyond it is damage.
constexpr int maximumDirectoryEntries = 1024;
// A camera's name or a date: anything longer is not one.
constexpr qsizetype maximumTextLength = 128;
// Segments or chunks looked at before the EXIF block is given up on.
constexpr int maximumPieces = 4096;

// A tag number has its meaning only within its directory: 1 to 4 are the position in the GPS
// directory alone, so parseExifBlock compares tags under the matching Kind.
enum Tag : quint16
{
    MakeTag = 0x010F,
    ModelTag = 0x0110,
    OrientationTag = 0x0112,
    DateTimeTag = 0x0132,
    ExifDirectoryTag = 0x8769,
    GpsDirectoryTag = 0x8825,
    DateTimeOriginalTag = 0x9003,
    LatitudeRefTag = 0x0001,
    LatitudeTag = 0x0002,
    LongitudeRefTag = 0x0003,
    LongitudeTag = 0x0004,
};

enum Type : quint16
{
    ByteType = 1,
    AsciiType = 2,
    ShortType = 3,
    LongType = 4,
    RationalType = 5,
    UndefinedType = 7,
    SignedLongType = 9,
    SignedRationalType = 10,
    DirectoryType = 13,
};

// Bytes taken by one value of the type. 0 stands for a type not listed, whose length is unknown
// here, and makes readDirectory skip the entry.
qint64 typeSize(quint16 type)
{
    switch (type) {
    case ByteType:
    case AsciiType:
    case UndefinedType:
        return 1;
    case ShortType:
        return 2;
    case LongType:
    case SignedLongType:
    case DirectoryType:
        return 4;
    case RationalType:
    case SignedRationalType:
        return 8;
    default:
        return 0;
    }
}

// The block with its byte order; every read is checked against its end.
class TiffReader
{
public:
    // Keeps only a reference: the block must outlive the reader.
    explicit TiffReader(const QByteArray &block)
        : m_block(block)
    {
    }

    // Must succeed before other numbers are read, as it sets the byte order that u16 and u32
    // follow. Here too the order is set before the directory offset in bytes 4 to 7 is read.
    bool readHeader(quint32 *firstDirectory)
    {
        if (m_block.size() < 8)
            return false;
        // The length is given because the literal holds a NUL, where a plain C string would end.
        if (m_block.startsWith(QByteArray("II*\0", 4)))
            m_bigEndian = false;
        else if (m_block.startsWith(QByteArray("MM\0*", 4)))
            m_bigEndian = true;
        else
            return false;
        return u32(4, firstDirectory);
    }

    // Compares by subtraction so that no sum of offset and length can overflow. In a block of 100
    // bytes, offset 96 with length 4 fits, length 5 does not, and offset 100 with length 0 does.
    bool contains(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_block.size()
               && length <= m_block.size() - offset;
    }

    bool u16(qint64 offset, quint16 *value) const
    {
        if (!contains(offset, 2))
            return false;
        // Unsigned bytes, since a plain char from 0x80 up may be negative and would spoil the
        // combined value. Going byte by byte also lets a value start at an odd offset.
        const auto *p = reinterpret_cast<const uchar *>(m_block.constData() + offset);
        *value = m_bigEndian ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
        return true;
    }

    bool u32(qint64 offset, quint32 *value) const
    {
        if (!contains(offset, 4))
            return false;
        const auto *p = reinterpret_cast<const uchar *>(m_block.constData() + offset);
        *value = m_bigEndian
                     ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                     : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
        return true;
    }

    QByteArray bytes(qint64 offset, qint64 length) const
    {
        return contains(offset, length) ? m_block.mid(offset, length) : QByteArray();
    }

private:
    const QByteArray &m_block;
    bool m_bigEndian = false;
};

// One directory entry, its value located inside the block.
struct Entry
{
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;
    qint64 valueOffset = 0; // where the value's bytes start in the block
};

// Reads the entries of the directory at `offset`; none when its table leaves the block.
std::optional<QList<Entry>> readDirectory(const TiffReader &tiff, quint32 offset)
{
    quint16 count = 0;
    // The table is a two-byte count, then 12 bytes for each entry: tag, type, count, and a value
    // or pointer. It is checked whole here, which is why the reads in the loop can ignore their
    // results. The next-directory offset behind the table is not read.
    if (!tiff.u16(offset, &count) || count > maximumDirectoryEntries
        || !tiff.contains(qint64(offset) + 2, qint64(count) * 12))
        return std::nullopt;
    QList<Entry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 at = qint64(offset) + 2 + qint64(i) * 12;
        Entry entry;
        tiff.u16(at, &entry.tag);
        tiff.u16(at + 2, &entry.type);
        tiff.u32(at + 4, &entry.count);
        const qint64 size = typeSize(entry.type);
        if (size == 0)
            continue;
        const qint64 length = size * qint64(entry.count); // at most 8 × 4 G: no overflow
        // A value of up to four bytes lies in the entry itself; a longer one lies elsewhere and
        // the entry holds its offset. One SHORT (2 bytes) is read at `at` + 8 in either byte
        // order, while a date of 20 ASCII bytes is found through the pointer.
        if (length <= 4) {
            entry.valueOffset = at + 8;
        } else {
            quint32 pointer = 0;
            tiff.u32(at + 8, &pointer);
            entry.valueOffset = pointer;
        }
        // A value that reaches past the block is dropped, never read short.
        if (!tiff.contains(entry.valueOffset, length))
            continue;
        entries.append(entry);
    }
    return entries;
}

// An ASCII value as plain text: up to its first NUL, control characters dropped,
// blanks trimmed, length capped.
QString asciiText(const TiffReader &tiff, const Entry &entry)
{
    if (entry.type != AsciiType && entry.type != UndefinedType && entry.type != ByteType)
        return QString();
    // 512 bytes hold 128 characters even at four UTF-8 bytes each, and the cap keeps a huge count
    // from causing a huge copy.
    QByteArray raw =
        tiff.bytes(entry.valueOffset, qMin<qint64>(entry.count, maximumTextLength * 4));
    if (const qsizetype nul = raw.indexOf('\0'); nul >= 0)
        raw.truncate(nul);
    QString text = QString::fromUtf8(raw);
    text.removeIf([](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
               || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    // Runs after control characters are gone, so a line break joins its neighbours ("A\nB" becomes
    // "AB") instead of turning into a blank. An all-blank value ends up empty.
    text = text.simplified();
    if (text.size() > maximumTextLength)
        text.truncate(maximumTextLength);
    return text;
}

// The first value of a SHORT, LONG or directory entry; none for other types. readDirectory keeps
// entries with a count of 0, so the count is checked here before bytes that belong to no value are
// read.
std::optional<quint32> integerValue(const TiffReader &tiff, const Entry &entry)
{
    if (entry.count < 1)
        return std::nullopt;
    if (entry.type == ShortType) {
        quint16 value = 0;
        if (tiff.u16(entry.valueOffset, &value))
            return value;
    } else if (entry.type == LongType || entry.type == DirectoryType) {
        quint32 value = 0;
        if (tiff.u32(entry.valueOffset, &value))
            return value;
    }
    return std::nullopt;
}

// Degrees, minutes and seconds as three rationals, summed into degrees.
std::optional<double> degreesValue(const TiffReader &tiff, const Entry &entry)
{
    if (entry.type != RationalType || entry.count < 3)
        return std::nullopt;
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        quint32 numerator = 0;
        quint32 denominator = 0;
        // A zero denominator in any of the three parts drops the whole value.
        if (!tiff.u32(entry.valueOffset + i * 8, &numerator)
            || !tiff.u32(entry.valueOffset + i * 8 + 4, &denominator) || denominator == 0)
            return std::nullopt;
        parts[i] = double(numerator) / double(denominator);
    }
    // 48/1, 51/1 and 3024/100 give 48 + 0.85 + 0.0084 = 48.8584.
    const double degrees = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    if (!std::isfinite(degrees))
        return std::nullopt;
    return degrees;
}

// "YYYY:MM:DD HH:MM:SS", the only form EXIF has; none for the all-blank or
// all-zero dates cameras without a clock write.
std::optional<QDateTime> dateValue(const QString &text)
{
    if (text.size() < 19)
        return std::nullopt;
    // Anything after the 19 characters is ignored. "0000:00:00 00:00:00" has the right length, but
    // month 0 makes the result invalid.
    const QDateTime when =
        QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!when.isValid())
        return std::nullopt;
    return when;
}

// Copies at most `maximumExifBytes` of a block given whole.
QByteArray capped(const QByteArray &block)
{
    // Over the limit the result is empty, not the first part: offsets in a shortened block could
    // point past the cut.
    return block.size() > maximumExifBytes ? QByteArray() : block;
}

// A file read by offset: a descriptor or bytes in memory.
struct Source
{
    qint64 size = 0;
    std::function<QByteArray(qint64 offset, qint64 length)> read;

    // The only caller of `read`, which can therefore rely on a range inside the file. A short read
    // counts as a failure and gives an empty array, so callers test the size.
    QByteArray at(qint64 offset, qint64 length) const
    {
        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            return QByteArray();
        QByteArray bytes = read(offset, length);
        return bytes.size() == length ? bytes : QByteArray();
    }
};

// Does not check the range: the caller must make sure that four bytes follow `at`.
quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
}

// Some writers keep the "Exif\0\0" of a JPEG segment in front of the TIFF header.
QByteArray withoutExifPrefix(const QByteArray &block)
{
    static const QByteArray prefix("Exif\0\0", 6);
    return block.startsWith(prefix) ? block.mid(prefix.size()) : block;
}

// The APP1 "Exif" segment among the segments before the picture data.
QByteArray jpegExif(const Source &file)
{
    // Skips the two-byte start-of-image marker.
    qint64 at = 2;
    for (int piece = 0; piece < maximumPieces; ++piece) {
        const QByteArray head = file.at(at, 4);
        if (head.size() < 4 || uchar(head[0]) != 0xFF)
            return QByteArray();
        const uchar marker = uchar(head[1]);
        // Fill bytes before a marker.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The scan starts, or the image ends: no EXIF came before.
        if (marker == 0xDA || marker == 0xD9)
            return QByteArray();
        // Markers without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: 00 10 means 16, and the next
        // marker is 18 bytes on.
        const qint64 length = (uchar(head[2]) << 8) | uchar(head[3]);
        if (length < 2)
            return QByteArray();
        // The least that can matter is the length field, the prefix and a TIFF header. APP1 also
        // carries other data, such as XMP, so a segment without the prefix is passed over and the
        // search goes on.
        if (marker == 0xE1 && length >= 2 + 6 + 8) {
            const QByteArray payload = file.at(at + 4, length - 2);
            if (payload.startsWith(QByteArray("Exif\0\0", 6)))
                return capped(payload.mid(6));
        }
        at += 2 + length;
    }
    return QByteArray();
}

// Walks the chunks behind the 8-byte signature. IHDR, with 13 bytes of data, leads from 8 to 8 +
// 12 + 13 = 33. Past the end of the file the head comes back empty and the walk stops.
QByteArray pngExif(const Source &file)
{
    qint64 at = 8;
    for (int piece = 0; piece < maximumPieces; ++piece) {
        const QByteArray head = file.at(at, 8);
        if (head.size() < 8)
            return QByteArray();
        const qint64 length = bigEndian32(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (type == "eXIf") {
            // Checked before the read, so that a length claimed by the file cannot ask for a large
            // buffer.
            if (length > maximumExifBytes)
                return QByteArray();
            return withoutExifPrefix(file.at(at + 8, length));
        }
        if (type == "IEND")
            return QByteArray();
        at += 12 + length; // length, type, data, CRC
    }
    return QByteArray();
}

// Chunks start behind "RIFF", the size and "WEBP", 12 bytes in all. Unlike PNG, the name comes
// before the length, which is little-endian. A chunk with 5 bytes of data moves on by 8 + 5 + 1 =
// 14.
QByteArray webpExif(const Source &file)
{
    qint64 at = 12;
    for (int piece = 0; piece < maximumPieces; ++piece) {
        const QByteArray head = file.at(at, 8);
        if (head.size() < 8)
            return QByteArray();
        const qint64 length = littleEndian32(head, 4);
        if (head.left(4) == "EXIF") {
            // Leaves room for the six-byte prefix; once it is removed, `capped` applies the real
            // limit.
            if (length > maximumExifBytes + 6)
                return QByteArray();
            return capped(withoutExifPrefix(file.at(at + 8, length)));
        }
        at += 8 + length + (length & 1); // chunks are padded to an even length
    }
    return QByteArray();
}

// Needs the first 12 bytes. RIFF also holds WAV and AVI, so the name at byte 8 decides.
PhotoContainer containerOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return PhotoContainer::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return PhotoContainer::Png;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return PhotoContainer::WebP;
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return PhotoContainer::Heif;
    return PhotoContainer::None;
}

// `fd` is used only for HEIF. With `withHeif` false, a HEIF file keeps its container and gets an
// empty block.
ExifBlock blockOf(const Source &file, bool withHeif, int fd)
{
    ExifBlock block;
    block.container = containerOf(file.at(0, qMin<qint64>(file.size, 12)));
    switch (block.container) {
    case PhotoContainer::Jpeg:
        block.tiff = jpegExif(file);
        break;
    case PhotoContainer::Png:
        block.tiff = pngExif(file);
        break;
    case PhotoContainer::WebP:
        block.tiff = webpExif(file);
        break;
    case PhotoContainer::Heif:
        if (withHeif) {
            // "ftyp" alone does not prove a HEIF file, as MP4 files have it too; when heifExifData
            // returns nothing, the container is withdrawn.
            if (const auto data = heifExifData(fd, maximumExifBytes))
                block.tiff = *data;
            else
                block.container = PhotoContainer::None;
        }
        break;
    case PhotoContainer::None:
        break;
    }
    return block;
}

} // namespace

// None only for a block that is too large or lacks a TIFF header. With a good header but an
// unreadable directory, the facts keep their defaults.
std::optional<PhotoFacts> parseExifBlock(const QByteArray &block)
{
    if (block.size() > maximumExifBytes)
        return std::nullopt;
    TiffReader tiff(block);
    quint32 first = 0;
    if (!tiff.readHeader(&first))
        return std::nullopt;
    PhotoFacts facts;
    QString dateTime;
    QString dateTimeOriginal;
    QString latitudeRef;
    QString longitudeRef;
    std::optional<double> latitude;
    std::optional<double> longitude;

    // The first directory, then the Exif and GPS directories it points to: each read
    // once, in a list rather than by recursion, and none twice (a pointer back to a
    // directory already read is a loop).
    enum class Kind
    {
        Main,
        Exif,
        Gps,
    };
    QList<std::pair<Kind, quint32>> pending{{Kind::Main, first}};
    QList<quint32> visited;
    bool sawExif = false;
    bool sawGps = false;
    while (!pending.isEmpty()) {
        const auto [kind, offset] = pending.takeFirst();
        // Offsets are compared whatever their kind: if the Exif and GPS pointers are equal, only
        // the one queued first is read.
        if (visited.contains(offset))
            continue;
        visited.append(offset);
        const std::optional<QList<Entry>> entries = readDirectory(tiff, offset);
        if (!entries)
            continue;
        for (const Entry &entry : *entries) {
            switch (kind) {
            case Kind::Main:
                if (entry.tag == MakeTag) {
                    facts.make = asciiText(tiff, entry);
                } else if (entry.tag == ModelTag) {
                    facts.model = asciiText(tiff, entry);
                } else if (entry.tag == OrientationTag) {
                    const auto value = integerValue(tiff, entry);
                    facts.orientation = value && *value >= 1 && *value <= 8 ? int(*value) : 1;
                } else if (entry.tag == DateTimeTag) {
                    dateTime = asciiText(tiff, entry);
                } else if (entry.tag == ExifDirectoryTag && !sawExif) {
                    // Set before the pointer is read, so a second such entry is ignored even when
                    // the first had no usable value. This keeps the queue to three directories in
                    // all.
                    sawExif = true;
                    if (const auto pointer = integerValue(tiff, entry))
                        pending.append({Kind::Exif, *pointer});
                } else if (entry.tag == GpsDirectoryTag && !sawGps) {
                    sawGps = true;
                    if (const auto pointer = integerValue(tiff, entry))
                        pending.append({Kind::Gps, *pointer});
                }
                break;
            case Kind::Exif:
                if (entry.tag == DateTimeOriginalTag)
                    dateTimeOriginal = asciiText(tiff, entry);
                break;
            case Kind::Gps:
                // The letters and numbers may come in any order, so they are only collected here
                // and joined after the loop.
                if (entry.tag == LatitudeRefTag)
                    latitudeRef = asciiText(tiff, entry);
                else if (entry.tag == LatitudeTag)
                    latitude = degreesValue(tiff, entry);
                else if (entry.tag == LongitudeRefTag)
                    longitudeRef = asciiText(tiff, entry);
                else if (entry.tag == LongitudeTag)
                    longitude = degreesValue(tiff, entry);
                break;
            }
        }
    }

    facts.dateTaken = dateValue(dateTimeOriginal);
    // Also reached when DateTimeOriginal is present but blank or invalid.
    if (!facts.dateTaken)
        facts.dateTaken = dateValue(dateTime);
    // A place needs both halves and their hemispheres; a position off the globe is
    // damage, not a place.
    const bool knownRefs =
        (latitudeRef == QLatin1String("N") || latitudeRef == QLatin1String("S"))
        && (longitudeRef == QLatin1String("E") || longitudeRef == QLatin1String("W"));
    // Rationals are unsigned, so only upper limits need checking; 33.8688 with "S" becomes
    // -33.8688. Both halves are set together, which PhotoFacts::isEmpty relies on by testing
    // latitude alone.
    if (latitude && longitude && knownRefs && *latitude <= 90.0 && *longitude <= 180.0) {
        facts.latitude = latitudeRef == QLatin1String("S") ? -*latitude : *latitude;
        facts.longitude = longitudeRef == QLatin1String("W") ? -*longitude : *longitude;
    }
    return facts;
}

ExifBlock readExifBlock(int fd)
{
    struct stat info
    {
    };
    // Only a regular file has a size that bounds reads by offset. On failure the container is None
    // and the block empty.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    Source file;
    file.size = info.st_size;
    file.read = [fd](qint64 offset, qint64 length) {
        QByteArray bytes(length, Qt::Uninitialized);
        const qint64 got = readAt(fd, offset, bytes.data(), length);
        // The file may have shrunk since fstat; a partly filled buffer must not be passed on,
        // because its rest is uninitialized.
        return got == length ? bytes : QByteArray();
    };
    return blockOf(file, true, fd);
}

ExifBlock exifBlockInBytes(const QByteArray &bytes)
{
    Source file;
    file.size = bytes.size();
    // Captures by reference, which holds because blockOf finishes with the Source before
    // returning.
    file.read = [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); };
    return blockOf(file, false, -1);
}

QString cameraText(const PhotoFacts &facts)
{
    if (facts.model.isEmpty())
        return facts.make;
    // The make is left out when the model already begins with it, in whatever case.
    if (facts.make.isEmpty() || facts.model.startsWith(facts.make, Qt::CaseInsensitive))
        return facts.model;
    return facts.make + QLatin1Char(' ') + facts.model;
}

// The letter carries the sign, so the numbers are printed without it: -33.8688 gives "33.8688° S".
// The decimal separator follows the default locale.
QString placeText(double latitude, double longitude)
{
    const QLocale locale;
    return QStringLiteral("%1° %2, %3° %4")
        .arg(locale.toString(std::abs(latitude), 'f', 4),
             latitude < 0 ? QStringLiteral("S") : QStringLiteral("N"),
             locale.toString(std::abs(longitude), 'f', 4),
             longitude < 0 ? QStringLiteral("W") : QStringLiteral("E"));
}

} // namespace Vorel
