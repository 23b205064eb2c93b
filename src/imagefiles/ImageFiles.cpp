#include "imagefiles/ImageFiles.h"

#include "imagefiles/HeifImages.h"
#include "imagefiles/HeifRotation.h"
#include "imagefiles/ImageContainer.h"
#include "platform/FileReading.h"
#include "platform/FileReplace.h"
#include "platform/LibraryFunctions.h"
#include "platform/LocalPath.h"
#include "platform/SvgConfinement.h"
#include "platform/UniqueFd.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libheif/heif.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

const QString LosslessJpegTool = QStringLiteral("/usr/bin/jpegtran");

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ImageFiles", text); }

QString shownName(const QByteArray &path) { return displayName(localFileName(path)); }

bool isHeif(const QString &mimeType)
{
    return mimeType.startsWith(QLatin1String("image/heif"))
           || mimeType.startsWith(QLatin1String("image/heic"))
           || mimeType == QLatin1String("image/avif");
}

Error readError(const QByteArray &path, const QString &detail = QString())
{
    return makeError(Error::Code::ReadUnknown,
                     tr("The image “%1” couldn’t be read.").arg(shownName(path)), detail,
                     displayPath(urlFromLocalPath(path)));
}

// libheif is opened when the first image is encoded rather than linked: it maps the
// HEVC and AV1 codecs' libraries, which no other step of a start needs. The reader
// beside it (HeifImages.cpp) opens it the same way.
#define VOREL_HEIF_ENCODER_FUNCTIONS(X)                                                            \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_get_encoder_for_format)                                                         \
    X(heif_encoder_release)                                                                        \
    X(heif_encoder_set_lossy_quality)                                                              \
    X(heif_image_create)                                                                           \
    X(heif_image_release)                                                                          \
    X(heif_image_add_plane)                                                                        \
    X(heif_image_get_plane)                                                                        \
    X(heif_context_encode_image)                                                                   \
    X(heif_context_write)

VOREL_FUNCTION_TABLE(HeifEncoderLibrary, VOREL_HEIF_ENCODER_FUNCTIONS)

// Resolved once and kept for the process; none when libheif is not installed.
const HeifEncoderLibrary *loadHeifEncoder()
{
    static const HeifEncoderLibrary *functions =
        loadLibraryFunctions<HeifEncoderLibrary>(QStringLiteral("heif"), 1);
    return functions;
}

// Only after a load that succeeded.
const HeifEncoderLibrary &heif() { return *loadHeifEncoder(); }

struct HeifContextDeleter
{
    void operator()(heif_context *c) const { heif().heif_context_free(c); }
};
struct HeifImageDeleter
{
    void operator()(heif_image *i) const { heif().heif_image_release(i); }
};
struct HeifEncoderDeleter
{
    void operator()(heif_encoder *e) const { heif().heif_encoder_release(e); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;

Result<QImage> readHeif(const QByteArray &path)
{
    const UniqueFd fd = openForReading(path);
    if (!fd)
        return Unexpected(readError(path));
    QString why;
    std::optional<QImage> image = decodeHeifImage(fd.get(), std::nullopt, &why);
    if (!image)
        return Unexpected(readError(path, why));
    return std::move(*image);
}

heif_error writeToBuffer(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

Result<QByteArray> encodeHeif(const QImage &source)
{
    const auto failed = [](const heif_error &err) {
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("The image couldn’t be encoded as HEIC."),
                                    QString::fromUtf8(err.message)));
    };
    if (!loadHeifEncoder())
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("The image couldn’t be encoded as HEIC."),
                                    tr("libheif could not be loaded.")));
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    HeifContext context(heif().heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    heif_error err = heif().heif_context_get_encoder_for_format(context.get(),
                                                                heif_compression_HEVC, &rawEncoder);
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    if (err.code != heif_error_Ok)
        return failed(err);
    heif().heif_encoder_set_lossy_quality(encoder.get(), 90);
    heif_image *rawImage = nullptr;
    err = heif().heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGBA, &rawImage);
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (err.code != heif_error_Ok)
        return failed(err);
    err = heif().heif_image_add_plane(image.get(), heif_channel_interleaved, rgba.width(),
                                      rgba.height(), 8);
    if (err.code != heif_error_Ok)
        return failed(err);
    int stride = 0;
    uint8_t *plane = heif().heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rgba.width()) * 4);
    err = heif().heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr,
                                           nullptr);
    if (err.code != heif_error_Ok)
        return failed(err);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToBuffer;
    err = heif().heif_context_write(context.get(), &writer, &bytes);
    if (err.code != heif_error_Ok)
        return failed(err);
    return bytes;
}

// The EXIF orientations as what each does to the stored picture's coordinates (y down):
// the displayed point is the matrix times the stored one.
struct Turn
{
    int xx, xy, yx, yy;
    friend bool operator==(const Turn &, const Turn &) = default;
};

constexpr std::array<Turn, 9> orientationTurns{{
    {1, 0, 0, 1},   // (unused)
    {1, 0, 0, 1},   // 1: as stored
    {-1, 0, 0, 1},  // 2: mirrored left to right
    {-1, 0, 0, -1}, // 3: upside down
    {1, 0, 0, -1},  // 4: mirrored top to bottom
    {0, 1, 1, 0},   // 5: transposed
    {0, -1, 1, 0},  // 6: turned clockwise
    {0, -1, -1, 0}, // 7: transversed
    {0, 1, -1, 0},  // 8: turned anticlockwise
}};

// The orientation that shows the picture of `orientation` turned a quarter.
int turnedOrientation(int orientation, bool clockwise)
{
    const Turn quarter = clockwise ? orientationTurns[6] : orientationTurns[8];
    const Turn &from = orientationTurns[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const Turn to{
        quarter.xx * from.xx + quarter.xy * from.yx, quarter.xx * from.xy + quarter.xy * from.yy,
        quarter.yx * from.xx + quarter.yy * from.yx, quarter.yx * from.xy + quarter.yy * from.yy};
    for (int candidate = 1; candidate <= 8; ++candidate) {
        if (orientationTurns[candidate] == to)
            return candidate;
    }
    return 1;
}

// A JPEG shown turned a quarter by its EXIF orientation alone: the stored pixels, and
// every byte from the first frame marker on, stay as they are. A missing tag (or EXIF
// block) is added. None when the EXIF block is malformed or would outgrow its segment.
std::optional<QByteArray> withOrientationTurned(const QByteArray &jpeg, bool clockwise)
{
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return std::nullopt;
    const auto read16 = [](const QByteArray &b, qsizetype at, bool big) -> quint32 {
        return big ? (uchar(b[at]) << 8) | uchar(b[at + 1])
                   : (uchar(b[at + 1]) << 8) | uchar(b[at]);
    };
    const auto read32 = [&](const QByteArray &b, qsizetype at, bool big) -> quint32 {
        return big ? (read16(b, at, true) << 16) | read16(b, at + 2, true)
                   : (read16(b, at + 2, false) << 16) | read16(b, at, false);
    };
    const auto put16 = [](QByteArray &b, qsizetype at, quint32 value, bool big) {
        b[at + (big ? 0 : 1)] = char((value >> 8) & 0xFF);
        b[at + (big ? 1 : 0)] = char(value & 0xFF);
    };
    const auto put32 = [&](QByteArray &b, qsizetype at, quint32 value, bool big) {
        put16(b, at + (big ? 0 : 2), value >> 16, big);
        put16(b, at + (big ? 2 : 0), value & 0xFFFF, big);
    };
    constexpr quint16 orientationTag = 0x0112;

    // The EXIF segment among the metadata segments before the first frame.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
            break;
        const qsizetype length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return std::nullopt;
        if (marker == 0xE1 && length >= 8 + 8 && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6))
            break;
        at += 2 + length;
    }
    const bool hasExif = at + 10 <= jpeg.size() && uchar(jpeg[at]) == 0xFF
                         && uchar(jpeg[at + 1]) == 0xE1
                         && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6);
    if (!hasExif) {
        // A block of our own right after the start: big-endian, one IFD, one entry.
        QByteArray payload("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
        payload += char(0);
        payload += char(turnedOrientation(1, clockwise));
        payload += QByteArray(6, '\0'); // value padding, no next IFD
        QByteArray segment("\xFF\xE1", 2);
        segment += char((payload.size() + 2) >> 8);
        segment += char((payload.size() + 2) & 0xFF);
        return jpeg.left(2) + segment + payload + jpeg.mid(2);
    }
    const qsizetype segmentLength = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    const qsizetype tiffStart = at + 10;
    const qsizetype segmentEnd = at + 2 + segmentLength;
    QByteArray tiff = jpeg.mid(tiffStart, segmentEnd - tiffStart);
    if (tiff.size() < 8)
        return std::nullopt;
    const bool big = tiff.startsWith("MM");
    if (!big && !tiff.startsWith("II"))
        return std::nullopt;
    const quint32 ifd = read32(tiff, 4, big);
    if (ifd < 8 || qsizetype(ifd) + 2 > tiff.size())
        return std::nullopt;
    const quint32 count = read16(tiff, ifd, big);
    const qsizetype entries = qsizetype(ifd) + 2;
    if (entries + qsizetype(count) * 12 + 4 > tiff.size())
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = entries + qsizetype(i) * 12;
        if (read16(tiff, entry, big) != orientationTag)
            continue;
        // A SHORT, stored in the entry itself: turned where it is.
        if (read16(tiff, entry + 2, big) != 3 || read32(tiff, entry + 4, big) != 1)
            return std::nullopt;
        put16(tiff, entry + 8, turnedOrientation(int(read16(tiff, entry + 8, big)), clockwise),
              big);
        return jpeg.left(tiffStart) + tiff + jpeg.mid(segmentEnd);
    }
    // No tag: a copy of the IFD with one entry more goes to the end of the block and the
    // header points to it; every other offset stays valid, nothing having moved.
    QByteArray table;
    bool added = false;
    const auto newEntry = [&] {
        QByteArray entry(12, '\0');
        put16(entry, 0, orientationTag, big);
        put16(entry, 2, 3, big);
        put32(entry, 4, 1, big);
        put16(entry, 8, quint32(turnedOrientation(1, clockwise)), big);
        return entry;
    };
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = entries + qsizetype(i) * 12;
        if (!added && read16(tiff, entry, big) > orientationTag) {
            table += newEntry(); // entries stay sorted by tag
            added = true;
        }
        table += tiff.mid(entry, 12);
    }
    if (!added)
        table += newEntry();
    if (tiff.size() % 2 != 0)
        tiff += '\0';
    const quint32 newIfd = quint32(tiff.size());
    QByteArray ifdBytes(2, '\0');
    put16(ifdBytes, 0, count + 1, big);
    ifdBytes += table;
    ifdBytes += tiff.mid(entries + qsizetype(count) * 12, 4); // the next IFD, as before
    tiff += ifdBytes;
    put32(tiff, 4, newIfd, big);
    const qsizetype newLength = 2 + 6 + tiff.size();
    if (newLength > 0xFFFF)
        return std::nullopt;
    QByteArray out = jpeg.left(at + 2);
    out += char(newLength >> 8);
    out += char(newLength & 0xFF);
    out += QByteArray("Exif\0\0", 6);
    out += tiff;
    out += jpeg.mid(segmentEnd);
    return out;
}

// Turns a JPEG's stored pixels without decoding them. The tool gets the bytes already
// read through a pipe and answers through another: it never opens the file by name,
// which may lead elsewhere by then. Null when the tool refuses (a size that is no
// whole number of blocks under -perfect) or is missing.
std::optional<QByteArray> losslessJpegRotation(const QByteArray &jpeg, bool rawClockwise)
{
    QProcess process;
    process.setProgram(LosslessJpegTool);
    process.setArguments({QStringLiteral("-copy"), QStringLiteral("all"),
                          QStringLiteral("-perfect"), QStringLiteral("-rotate"),
                          rawClockwise ? QStringLiteral("90") : QStringLiteral("270")});
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(jpeg);
    process.closeWriteChannel();
    // waitForFinished feeds the input and drains the output as it goes.
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    const QByteArray turned = process.readAllStandardOutput();
    if (!ok || turned.isEmpty())
        return std::nullopt;
    return turned;
}

// The picture as shown (turned as its orientation says) from an open device.
Result<QImage> readPicture(QIODevice &device, const QByteArray &path)
{
    QImageReader reader(&device);
    // A drawing would be read with the files it names, never looked at here.
    if (isSvgImageFormat(reader.format()))
        return Unexpected(readError(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return Unexpected(readError(path, reader.errorString()));
    return image;
}

// The picture as shown, from bytes already read.
Result<QImage> decodeImageBytes(const QByteArray &bytes, const QString &type, const QByteArray &path)
{
    if (isHeif(type)) {
        // libheif reads through a descriptor: one of memory, holding the bytes read.
        UniqueFd memory(::memfd_create("vorel-image", MFD_CLOEXEC));
        if (!memory || ::write(memory.get(), bytes.constData(), size_t(bytes.size())) != bytes.size())
            return Unexpected(readError(path));
        QString why;
        std::optional<QImage> image = decodeHeifImage(memory.get(), std::nullopt, &why);
        if (!image)
            return Unexpected(readError(path, why));
        return std::move(*image);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPicture(buffer, path);
}

// Whether a WebP file's pictures are all stored losslessly: its chunks, walked at one
// level, hold lossless image data and no lossy one.
bool isLosslessWebP(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WEBP")
        return false;
    bool lossless = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray type = bytes.mid(at, 4);
        const quint32 size = quint32(uchar(bytes[at + 4])) | quint32(uchar(bytes[at + 5])) << 8
                             | quint32(uchar(bytes[at + 6])) << 16
                             | quint32(uchar(bytes[at + 7])) << 24;
        if (type == "VP8 ")
            return false;
        if (type == "VP8L")
            lossless = true;
        if (type == "ANMF")
            return false; // an animation is never turned
        at += 8 + qsizetype(size) + (size & 1);
    }
    return lossless;
}

// Whether libheif reads the images of `bytes`: an edited file is written only then.
bool isReadableHeif(const QByteArray &bytes)
{
    UniqueFd memory(::memfd_create("vorel-image", MFD_CLOEXEC));
    if (!memory || ::write(memory.get(), bytes.constData(), size_t(bytes.size())) != bytes.size())
        return false;
    return heifFrames(memory.get()).has_value();
}

} // namespace

QString imageFileMimeType(const QByteArray &path)
{
    const UniqueFd fd = openForReading(path);
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly))
        return QString();
    return QMimeDatabase().mimeTypeForFileNameAndData(shownName(path), &file).name();
}

bool isImageFile(const QByteArray &path)
{
    const QString type = imageFileMimeType(path);
    if (type.isEmpty())
        return false;
    if (type.startsWith(QLatin1String("image/")))
        return true;
    const QStringList ancestors = QMimeDatabase().mimeTypeForName(type).allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(),
                       [](const QString &a) { return a.startsWith(QLatin1String("image/")); });
}

bool hasSeveralImages(const QByteArray &path)
{
    const QString type = imageFileMimeType(path);
    if (isHeif(type)) {
        const UniqueFd fd = openForReading(path);
        const auto images = fd ? heifFrames(fd.get()) : std::nullopt;
        return images && images->size() > 1;
    }
    const UniqueFd fd = openForReading(path);
    if (!fd)
        return false;
    if (hasContainerSignature(fd.get())) {
        // Our own reader sees an animated PNG's frames, which Qt's PNG reader does not.
        const auto container = readImageContainer(fd.get(), ContainerScan::UntilSecondFrame);
        return container && container->frameCount >= 2;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly))
        return false;
    QImageReader reader(&file);
    // A drawing is one picture, and is never parsed here with the files it names.
    if (isSvgImageFormat(reader.format()))
        return false;
    return reader.imageCount() > 1;
}

Result<QImage> readImageFile(const QByteArray &path)
{
    if (isHeif(imageFileMimeType(path)))
        return readHeif(path);
    const UniqueFd fd = openForReading(path);
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly))
        return Unexpected(errorFromErrno(errno ? errno : EIO, path, tr("read")));
    return readPicture(file, path);
}

Result<QImage> decodeImageFileBytes(const QByteArray &bytes, const QByteArray &path)
{
    return decodeImageBytes(
        bytes, QMimeDatabase().mimeTypeForFileNameAndData(shownName(path), bytes).name(), path);
}

Result<QByteArray> encodeImage(const QImage &image, const QString &mimeType)
{
    if (isHeif(mimeType))
        return encodeHeif(image);
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    QByteArray format;
    for (const QString &suffix : mime.suffixes()) {
        if (QImageWriter::supportedImageFormats().contains(suffix.toLatin1())) {
            format = suffix.toLatin1();
            break;
        }
    }
    if (format.isEmpty())
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("Images can’t be written as %1.").arg(mime.comment())));
    QImage picture = image;
    if (mimeType == QLatin1String("image/jpeg") && picture.hasAlphaChannel()) {
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
        painter.end();
        picture = flat;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (mimeType == QLatin1String("image/jpeg"))
        writer.setQuality(92);
    if (!writer.write(picture))
        return Unexpected(makeError(Error::Code::WriteUnknown, tr("The image couldn’t be encoded."),
                                    writer.errorString()));
    return bytes;
}

namespace {

Result<QByteArray> encodeLosslessWebP(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    if (!writer.write(image))
        return Unexpected(makeError(Error::Code::WriteUnknown, tr("The image couldn’t be encoded."),
                                    writer.errorString()));
    return bytes;
}

} // namespace

bool turnsWithoutLoss(const QByteArray &path)
{
    const QString type = imageFileMimeType(path);
    if (type == QLatin1String("image/jpeg"))
        return true;
    static const QStringList losslessTypes{QStringLiteral("image/png"),
                                           QStringLiteral("image/bmp"),
                                           QStringLiteral("image/tiff"),
                                           QStringLiteral("image/x-portable-bitmap"),
                                           QStringLiteral("image/x-portable-graymap"),
                                           QStringLiteral("image/x-portable-pixmap"),
                                           QStringLiteral("image/x-xbitmap"),
                                           QStringLiteral("image/x-xpixmap"),
                                           QStringLiteral("image/vnd.microsoft.icon")};
    if (losslessTypes.contains(type))
        return true;
    if (type != QLatin1String("image/webp") && !isHeif(type))
        return false;
    const Result<ReadForEditing> read = readFileForEditing(path, maximumTurnedImageBytes);
    if (!read || !read->isComplete)
        return false;
    const QByteArray &bytes = read->loaded.bytes;
    if (!isHeif(type))
        return isLosslessWebP(bytes);
    const std::optional<QByteArray> rotated = heifWithRotationTurned(bytes, true);
    return rotated && isReadableHeif(*rotated);
}

Result<TurnedImage> turnImageFile(const QByteArray &path, bool clockwise)
{
    // Read once: every step below works on these bytes, and the write checks that the
    // path still leads to the file they came from.
    Result<ReadForEditing> read = readFileForEditing(path, maximumTurnedImageBytes);
    if (!read)
        return Unexpected(read.error());
    if (!read->isComplete)
        return Unexpected(makeError(
            Error::Code::ReadUnknown,
            tr("The image “%1” couldn’t be turned: it is too large.").arg(shownName(path)),
            QString(), displayPath(urlFromLocalPath(path))));
    TurnedImage turned{std::move(read->loaded), {}};
    const QByteArray &original = turned.source.bytes;
    const QString type = QMimeDatabase().mimeTypeForFileNameAndData(shownName(path), original).name();
    if (type == QLatin1String("image/jpeg")) {
        QBuffer buffer;
        buffer.setData(original);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The stored pixels turn, the orientation tag stays: a turn commutes with the
        // tag's turns but not with its mirrorings, against which it goes the other way.
        const QImageIOHandler::Transformations t = reader.transformation();
        const bool mirrored = t.testFlag(QImageIOHandler::TransformationMirror)
                              != t.testFlag(QImageIOHandler::TransformationFlip);
        const bool rawClockwise = clockwise != mirrored;
        if (auto lossless = losslessJpegRotation(original, rawClockwise)) {
            turned.bytes = std::move(*lossless);
        } else {
            // A size that is no whole number of blocks cannot turn losslessly; re-encoding
            // would lose quality, so the picture turns by its orientation tag instead.
            std::optional<QByteArray> tagged = withOrientationTurned(original, clockwise);
            if (!tagged) {
                return Unexpected(makeError(
                    Error::Code::ReadUnknown,
                    tr("The image “%1” couldn’t be turned.").arg(shownName(path)),
                    tr("Its size needs the orientation tag turned, and its EXIF block can’t take "
                       "the change."),
                    QFile::decodeName(path)));
            }
            turned.bytes = std::move(*tagged);
        }
        return turned;
    }
    if (isHeif(type)) {
        // The primary image's rotation property turns; its coded pictures stay as they are.
        if (std::optional<QByteArray> rotated = heifWithRotationTurned(original, clockwise);
            rotated && isReadableHeif(*rotated)) {
            turned.bytes = std::move(*rotated);
            return turned;
        }
    }
    const Result<QImage> shown = decodeImageBytes(original, type, path);
    if (!shown)
        return Unexpected(shown.error());
    const QImage picture = shown->transformed(QTransform().rotate(clockwise ? 90 : -90));
    // A lossless WebP stays lossless: the writer's highest quality stores it so.
    Result<QByteArray> encoded = type == QLatin1String("image/webp") && isLosslessWebP(original)
                                     ? encodeLosslessWebP(picture)
                                     : encodeImage(picture, type);
    if (!encoded) {
        Error error = encoded.error();
        error.message = tr("The image “%1” can’t be turned: its format can’t be written.")
                            .arg(shownName(path));
        return Unexpected(error);
    }
    turned.bytes = std::move(*encoded);
    return turned;
}

Result<RotationMode> writeTurnedImage(const QByteArray &path, const TurnedImage &turned)
{
    const Result<SaveOutcome> saved = saveOverLoadedFile(path, turned.bytes, turned.source, false);
    if (!saved)
        return Unexpected(saved.error());
    if (saved->changedOnDisk) {
        // A link or folder swapped in, or a change by another program: the file there
        // now is not the one turned, and it is never written.
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("“%1” was changed or replaced while it was being turned, "
                                       "so it was left as it is.")
                                        .arg(shownName(path)),
                                    QString(), displayPath(urlFromLocalPath(path))));
    }
    // Kept its inode: rewritten where it lies, which its other hard links see.
    struct stat after;
    if (saved->stamp.isSameItem(turned.source.stamp) && ::stat(path.constData(), &after) == 0
        && itemStampFrom(after).isSameItem(saved->stamp) && after.st_nlink > 1)
        return RotationMode::InPlace;
    return RotationMode::Replaced;
}

Result<RotationMode> rotateImageFile(const QByteArray &path, bool clockwise)
{
    const Result<TurnedImage> turned = turnImageFile(path, clockwise);
    if (!turned)
        return Unexpected(turned.error());
    return writeTurnedImage(path, *turned);
}

} // namespace Vorel
