/*
 * Detects, reads, encodes and turns image files named by raw byte paths. The detected MIME type
 * picks the route: HEIC, HEIF and AVIF go through libheif, other formats through Qt's readers and
 * writers. A turn brings these parts together: it builds the complete new file content in memory
 * first, from stored pixels and original metadata for a JPEG and from the displayed picture
 * otherwise, and only then touches the original. The last step rewrites a file with several hard
 * links where it lies and replaces other files. The helpers share no state, and each one that
 * reads a path opens it for itself.
 */
#include "media/ImageFiles.h"

#include "media/ImageContainer.h"
#include "model/HeifImages.h"
#include "model/SvgConfinement.h"
#include "platform/FileReading.h"
#include "platform/FileReplace.h"
#include "platform/LocalPath.h"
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
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libheif/heif.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// An absolute path, so PATH is not searched. Nothing checks beforehand that the tool is there: if
// it is missing, the process fails to start and the caller re-encodes instead.
const QString LosslessJpegTool = QStringLiteral("/usr/bin/jpegtran");

QString tr(const char *text) { return QCoreApplication::translate("Vorel::ImageFiles", text); }

QString shownName(const QByteArray &path) { return displayName(localFileName(path)); }

// The prefix match also takes in longer names such as image/heic-sequence, while AVIF must match
// exactly. An empty type, as an unreadable file gives, is not HEIF.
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

// libheif objects must go back through their own release functions, so each kind has its deleter.
// A unique_ptr skips the deleter for a null pointer, which lets callers wrap a result before
// checking the error.
struct HeifContextDeleter
{
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HeifHandleDeleter
{
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter
{
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct HeifEncoderDeleter
{
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;

// The decoder is handed `why` to fill in, and its text becomes the detail of the error shown to
// the user.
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

// libheif calls this while writing the file; `userdata` is the QByteArray handed to
// heif_context_write. It appends, so output arriving in several pieces stays in order.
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
    // This format holds four bytes per pixel in R, G, B, A memory order, which is what the
    // interleaved RGBA plane below expects; the row copy relies on it.
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    HeifContext context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    heif_error err =
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    // Ownership is taken before the error check, so an encoder is released on both paths.
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    if (err.code != heif_error_Ok)
        return failed(err);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    heif_image *rawImage = nullptr;
    err = heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, &rawImage);
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (err.code != heif_error_Ok)
        return failed(err);
    err =
        heif_image_add_plane(image.get(), heif_channel_interleaved, rgba.width(), rgba.height(), 8);
    if (err.code != heif_error_Ok)
        return failed(err);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Rows are copied one at a time because libheif may pad its own: a picture 101 pixels wide has
    // 404 bytes of pixels per row, but `stride` can be larger. The widening to qsizetype keeps the
    // offset of a late row from overflowing an int.
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rgba.width()) * 4);
    err = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
    if (err.code != heif_error_Ok)
        return failed(err);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToBuffer;
    err = heif_context_write(context.get(), &writer, &bytes);
    if (err.code != heif_error_Ok)
        return failed(err);
    return bytes;
}

// The metadata segments (APPn and comments) that follow a JPEG's start marker.
QList<QByteArray> jpegMetadataSegments(const QByteArray &jpeg, qsizetype *end = nullptr)
{
    QList<QByteArray> segments;
    // The two bytes of the start marker are skipped; the caller has to pass data that begins with
    // one.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        // 0xE0 to 0xEF are APP0 to APP15 and 0xFE is a comment. The first other marker, such as a
        // quantisation table, ends the walk, so metadata placed after it is not collected.
        const bool metadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (!metadata)
            break;
        // The big-endian length counts its own two bytes but not the marker's two. FF E1 00 10
        // gives 16, so the segment takes 18 bytes and `at` moves from 2 to 20.
        const qsizetype length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // A length too small to cover itself or running past the data ends the walk; the segments
        // gathered so far are still returned.
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        segments.append(jpeg.mid(at, 2 + length));
        at += 2 + length;
    }
    // The offset of the first byte not taken as metadata, which is where withMetadataSegments
    // resumes copying.
    if (end)
        *end = at;
    return segments;
}

// `encoded` with its own metadata segments swapped for `segments`.
QByteArray withMetadataSegments(const QByteArray &encoded, const QList<QByteArray> &segments)
{
    // The result is the start marker, then `segments`, then everything after the encoder's own
    // leading metadata. With an empty list, the encoder's segments are simply dropped.
    qsizetype bodyStart = 2;
    jpegMetadataSegments(encoded, &bodyStart);
    QByteArray out = encoded.left(2);
    for (const QByteArray &segment : segments)
        out += segment;
    out += encoded.mid(bodyStart);
    return out;
}

Result<QByteArray> readWholeFile(const QByteArray &path)
{
    const UniqueFd fd = openForReading(path);
    // Declared after `fd` so that it is destroyed first: QFile opened on a descriptor does not
    // close it, and `fd` remains the owner.
    QFile file;
    // Qt can fail without setting errno, in which case EIO stands in so that the error never
    // reports success.
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly))
        return Unexpected(errorFromErrno(errno ? errno : EIO, path, tr("read")));
    return file.readAll();
}

// Turns a JPEG's stored pixels without decoding them. Null when the tool refuses
// (a size that is no whole number of blocks under -perfect) or is missing.
std::optional<QByteArray> losslessJpegRotation(const QByteArray &path, bool rawClockwise)
{
    const QByteArray folder = parentLocalPath(path);
    // The name is cut to 200 bytes to leave room for the additions: 1 for the dot, 9 for the tag
    // and 36 for the UUID make at most 246, under the usual limit of 255.
    const QByteArray temporary = joinLocalPath(
        folder, "." + localFileName(path).left(200) + ".turning-"
                    + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    QProcess process;
    process.setProgram(LosslessJpegTool);
    // Arguments pass as text; a path that does not survive the trip is re-encoded instead.
    if (!isTextSafePath(path) || !isTextSafePath(temporary))
        return std::nullopt;
    // jpegtran counts its angles clockwise, so a quarter turn the other way is asked for as 270.
    // The arguments go as a list, with no shell to interpret characters in the paths.
    process.setArguments(
        {QStringLiteral("-copy"), QStringLiteral("all"), QStringLiteral("-perfect"),
         QStringLiteral("-rotate"), rawClockwise ? QStringLiteral("90") : QStringLiteral("270"),
         QStringLiteral("-outfile"), QString::fromUtf8(temporary), QString::fromUtf8(path)});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // There is no time limit: the calling thread blocks until the tool exits. A crash and a
    // non-zero exit code both count as refusal.
    const bool ok = process.waitForStarted() && process.waitForFinished(-1)
                    && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    std::optional<QByteArray> result;
    if (ok) {
        // Empty output is treated as a refusal too, so that an image is never overwritten with
        // nothing.
        if (const Result<QByteArray> data = readWholeFile(temporary); data && !data->isEmpty())
            result = *data;
    }
    ::unlink(temporary.constData());
    return result;
}

// Writes `data` over the file at `path` where it lies, for a file with other hard
// links that a replacement would cut off. The data go to a finished copy beside it
// first; should the rewrite fail half way, the error names that copy.
Result<void> rewriteInPlace(const QByteArray &path, const QByteArray &data)
{
    const QByteArray copy = joinLocalPath(
        parentLocalPath(path),
        "." + localFileName(path).left(200) + ".turned-"
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    {
        // O_EXCL makes the open fail if the name is already taken, and mode 0600 keeps the copy
        // readable by its owner alone.
        UniqueFd fd(::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd)
            return Unexpected(errorFromErrno(errno, path, tr("save")));
        QFile file;
        // flush hands Qt's buffer to the kernel and fsync pushes it to the disk. Both must succeed
        // before the original is opened for writing, since the copy is what remains if the rewrite
        // breaks off.
        if (!file.open(fd.get(), QIODevice::WriteOnly) || file.write(data) != data.size()
            || !file.flush() || ::fsync(fd.get()) != 0) {
            // Saved before the unlink, which may change errno.
            const int err = errno ? errno : EIO;
            ::unlink(copy.constData());
            return Unexpected(errorFromErrno(err, path, tr("save")));
        }
    }
    // Opened without O_TRUNC or O_CREAT: the existing inode is written, which the other hard links
    // share, and its old bytes stay until they are overwritten. A failure here has changed nothing
    // yet, so the copy can go.
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        ::unlink(copy.constData());
        return Unexpected(errorFromErrno(err, path, tr("save")));
    }
    qsizetype done = 0;
    // pwrite may take less than it is given. If 4096 of 10000 bytes are written, the next round
    // continues at offset 4096 with the remaining 5904.
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd.get(), data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, or the loop could spin forever. The copy is
        // left in place here because the message points the user to it.
        if (n <= 0) {
            Error error = errorFromErrno(errno ? errno : EIO, path, tr("save"));
            error.message = tr("“%1” was only partly rewritten; the turned image is in “%2”.")
                                .arg(shownName(path), shownName(copy));
            return Unexpected(error);
        }
        done += n;
    }
    // Cuts off what remains of a longer old file: 4200 new bytes over 5000 old ones would leave
    // 800 stale bytes at the end. The sync comes before the copy is removed, so a complete image
    // is on disk throughout.
    if (::ftruncate(fd.get(), off_t(data.size())) != 0 || ::fsync(fd.get()) != 0) {
        Error error = errorFromErrno(errno, path, tr("save"));
        error.message = tr("“%1” was only partly rewritten; the turned image is in “%2”.")
                            .arg(shownName(path), shownName(copy));
        return Unexpected(error);
    }
    ::unlink(copy.constData());
    return {};
}

} // namespace

// Both the name and the content are weighed. An empty string means that the file could not be
// opened, which callers take as no image.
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
    // Some image formats are registered under a type outside image/ that inherits from one inside
    // it, so the ancestors are searched as well.
    const QStringList ancestors = QMimeDatabase().mimeTypeForName(type).allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(),
                       [](const QString &a) { return a.startsWith(QLatin1String("image/")); });
}

// A file that cannot be opened or parsed gives false, the same answer as a single picture.
bool hasSeveralImages(const QByteArray &path)
{
    const QString type = imageFileMimeType(path);
    if (isHeif(type)) {
        const UniqueFd fd = openForReading(path);
        const auto images = fd ? heifTopLevelImages(fd.get()) : std::nullopt;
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
    // Qt gives 0 when it cannot tell the number, which also counts as not several.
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
    QImageReader reader(&file);
    // A drawing would be read with the files it names, never looked at here.
    if (isSvgImageFormat(reader.format()))
        return Unexpected(readError(path));
    // Applies the orientation tag to the pixels, so callers get the picture as it is displayed and
    // must not apply the tag again.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return Unexpected(readError(path, reader.errorString()));
    return image;
}

Result<QByteArray> encodeImage(const QImage &image, const QString &mimeType)
{
    if (isHeif(mimeType))
        return encodeHeif(image);
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    QByteArray format;
    // Qt names its writers by short format names, so the first suffix of the MIME type that
    // matches one is used. An unknown type has no suffixes and ends as Unsupported below.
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
    // JPEG has no alpha channel, so transparent areas are laid over white first; otherwise their
    // colour would be left to the conversion.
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

Result<RotationMode> rotateImageFile(const QByteArray &requested, bool clockwise)
{
    // A link stays a link: the file it leads to turns, in its own folder.
    const QByteArray path = canonicalLocalPath(requested);
    if (path.isEmpty())
        return Unexpected(errorFromErrno(ENOENT, requested, tr("turn")));
    // The link count read here also decides at the end how the result is written.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, requested, tr("turn")));
    if (!S_ISREG(st.st_mode))
        return Unexpected(readError(requested));

    const QString type = imageFileMimeType(path);
    QByteArray data;
    if (type == QLatin1String("image/jpeg")) {
        const UniqueFd fd = openForReading(path);
        QFile file;
        if (!fd || !file.open(fd.get(), QIODevice::ReadOnly))
            return Unexpected(errorFromErrno(errno ? errno : EIO, requested, tr("read")));
        QImageReader reader(&file);
        // The stored pixels turn, the orientation tag stays: a turn commutes with the
        // tag's turns but not with its mirrorings, against which it goes the other way.
        const QImageIOHandler::Transformations t = reader.transformation();
        // Mirror and flip together make a half turn, not a mirroring, so the two flags are
        // compared for difference. A tag that only mirrors gives true; a half turn sets both and
        // gives false.
        const bool mirrored = t.testFlag(QImageIOHandler::TransformationMirror)
                              != t.testFlag(QImageIOHandler::TransformationFlip);
        // Clockwise with a mirroring tag turns the stored pixels counter-clockwise; with a tag
        // that only rotates, the direction stays as asked.
        const bool rawClockwise = clockwise != mirrored;
        if (const auto lossless = losslessJpegRotation(path, rawClockwise)) {
            data = *lossless;
        } else {
            // The whole file is kept in memory because it is needed twice: for the stored pixels
            // and for the metadata segments put back afterwards.
            const Result<QByteArray> original = readWholeFile(path);
            if (!original)
                return Unexpected(original.error());
            QBuffer buffer;
            buffer.setData(*original);
            buffer.open(QIODevice::ReadOnly);
            QImageReader storedReader(&buffer, "jpeg");
            storedReader.setAutoTransform(false); // the stored pixels, as the tag expects
            QImage stored = storedReader.read();
            if (stored.isNull())
                return Unexpected(readError(requested));
            // Qt's y axis points down, so a positive angle turns clockwise.
            stored = stored.transformed(QTransform().rotate(rawClockwise ? 90 : -90));
            const Result<QByteArray> encoded = encodeImage(stored, type);
            if (!encoded) {
                // Only the message is replaced; the code and the detail from the encoder are kept.
                Error error = encoded.error();
                error.message = tr("The image “%1” couldn’t be turned.").arg(shownName(requested));
                return Unexpected(error);
            }
            // EXIF, colour profile and comments come along unchanged.
            data = withMetadataSegments(*encoded, jpegMetadataSegments(*original));
        }
    } else {
        // This read has already applied any orientation, so the direction asked for is used as it
        // is, without the mirroring correction a JPEG needs.
        const Result<QImage> shown = readImageFile(path);
        if (!shown)
            return Unexpected(shown.error());
        const QImage turned = shown->transformed(QTransform().rotate(clockwise ? 90 : -90));
        const Result<QByteArray> encoded = encodeImage(turned, type);
        if (!encoded) {
            Error error = encoded.error();
            error.message = tr("The image “%1” can’t be turned: its format can’t be written.")
                                .arg(shownName(requested));
            return Unexpected(error);
        }
        data = *encoded;
    }

    // `data` is complete by now, so every failure up to this point has left the original
    // untouched. The returned mode tells the caller which of the two ways was taken.
    if (st.st_nlink > 1) {
        const Result<void> rewritten = rewriteInPlace(path, data);
        if (!rewritten)
            return Unexpected(rewritten.error());
        return RotationMode::InPlace;
    }
    const Result<void> replaced = replaceFileContents(path, data);
    if (!replaced)
        return Unexpected(replaced.error());
    return RotationMode::Replaced;
}

} // namespace Vorel
